import pytest

import lib.engine.template_forge as template_forge


@pytest.fixture
def forge():
    return template_forge.TemplateForge
