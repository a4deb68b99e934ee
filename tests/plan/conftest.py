import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))


@pytest.fixture
def journal(state_dir):
    from lib.plan.journal import Journal

    opened = Journal()
    yield opened
    opened.close()
