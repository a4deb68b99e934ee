"""The plan modules moved into lib.plan; their earlier names still import, as the very same
module objects (one state, one set of names to patch)."""

import importlib

import pytest


@pytest.mark.parametrize("earlier, current", [
    ("lib.tidy_plan", "lib.plan.model"), ("lib.tidy_journal", "lib.plan.journal"),
    ("lib.tidy_moves", "lib.plan.disk_steps"), ("lib.cli.plan_view", "lib.plan.view"),
    ("lib.cli.checks", "lib.cli.given_paths"),
])
def test_an_earlier_name_gives_the_module_itself(earlier, current):
    assert importlib.import_module(earlier) is importlib.import_module(current)


def test_names_imported_from_an_earlier_module_are_the_current_ones():
    from lib.plan.journal import Journal
    from lib.plan.journal import Journal as earlier_journal
    from lib import tidy_moves

    assert earlier_journal is Journal and tidy_moves.__name__ == "lib.plan.disk_steps"
