"""Corrections as the review session turns them into a validated plan (no browser)."""

import os

import pytest
from conftest import make_plan


@pytest.fixture
def session(tree, state_dir):
    from lib.review.state import ReviewState

    state = ReviewState()
    state.set_plan(make_plan(*tree))
    return state


def items(state):
    return {os.path.basename(item["source"]): item for item in state.view()["items"]}


def test_two_items_moved_under_one_name_get_free_names(session, tree):
    from lib.plan.model import Operation

    source, output = tree
    (source / "other").mkdir()
    (source / "other" / "receipt.txt").write_text("another receipt\n", encoding="utf-8")
    plan = make_plan(source, output)
    plan.operations.append(Operation(kind="move", source=str(source / "other" / "receipt.txt"),
                                     target=str(output / "Elsewhere" / "receipt.txt")))
    session.set_plan(plan)
    session.move([1, len(plan.operations) - 1], "Work")
    names = sorted(item["name"] for item in session.view()["items"]
                   if item["folder"] == "Work" and item["name"].startswith("receipt"))
    assert names == ["receipt (2).txt", "receipt.txt"]


def test_renaming_a_folder_onto_another_merges_them_and_a_checked_name_is_not_kept(session):
    session.rename_folder("Code", "Work")
    assert [entry for entry in session.view()["folders"] if entry["folder"] == "Work"][0]["count"] == 3
    assert not any(entry["folder"] == "Code" for entry in session.view()["folders"])
    checked = session.check_name(0, "new/name?.txt")
    assert checked["name"] == "new_name_.txt" and checked["mends"]
    assert items(session)["invoice-2024-001.txt"]["name"] == "invoice-2024-001.txt"


@pytest.mark.parametrize("call", [
    lambda state: state.move([99], "Work"),
    lambda state: state.move([True], "Work"),
    lambda state: state.move([0], "  "),
    lambda state: state.rename_folder("Nowhere", "Work"),
    lambda state: state.rename_item(0, 42),
    lambda state: state.exclude("0", True),
])
def test_corrections_that_do_not_fit_the_plan_are_refused_and_change_nothing(session, call):
    from lib.review.state import EditRefused

    before = session.view()
    with pytest.raises(EditRefused):
        call(session)
    assert session.view() == before


def test_a_rename_plan_renames_in_place_and_refuses_moves(tree, state_dir):
    from lib.review.state import EditRefused, ReviewState
    from lib.plan.model import Operation, new_plan, validate_plan

    source, _ = tree
    plan = validate_plan(new_plan("rename", None, [
        Operation(kind="rename", source=str(source / "notes.md"), target=str(source / "Meeting notes.md"))]))
    state = ReviewState()
    state.set_plan(plan)
    state.rename_item(0, "../Apollo kickoff.md")
    assert state.view()["items"][0]["name"] == "_Apollo kickoff.md"  # one name in the same folder
    assert state.view()["items"][0]["folder"] == str(source)
    with pytest.raises(EditRefused):
        state.move([0], "Elsewhere")
