import pytest

from lib.ai import move_or_copy_folders, safe_component


def make_folder(root, name, files=("a.txt",)):
    folder = root / name
    folder.mkdir(parents=True)
    for file_name in files:
        (folder / file_name).write_text(f"{name}/{file_name}")
    return folder


def folders_map(*entries):
    categories = {}
    for category, subcategory, folder in entries:
        sub = categories.setdefault(category, {"subcategories": {}})["subcategories"]
        sub.setdefault(subcategory, {"folders": []})["folders"].append(
            {"folder_path": str(folder), "folder_name": folder.name, "confidence": 0.9})
    return {"categories": categories, "unclassified": []}


@pytest.mark.parametrize("is_copy", [False, True])
def test_folders_land_under_category_and_subcategory_without_overwriting(tmp_path, is_copy):
    source_root, output = tmp_path / "src", tmp_path / "out"
    first = make_folder(source_root / "one", "Reports", ["q1.txt"])
    second = make_folder(source_root / "two", "Reports", ["q2.txt"])
    occupied = make_folder(output / "Work", "Reports", ["keep.txt"])
    progress = []
    summary = move_or_copy_folders(
        organized_folders=folders_map(("Work", "general", first), ("Work", "general", second)),
        output_base_dir=str(output), is_copy=is_copy, progress_callback=progress.append)
    assert (summary["total"], summary["succeeded"], summary["failed"]) == (2, 2, 0)
    assert summary["operation"] == ("copy" if is_copy else "move")
    target = output / "Work"  # the subcategory "general" adds no folder step
    assert (occupied / "keep.txt").read_text() == "Reports/keep.txt"
    assert (target / "Reports (2)" / "q1.txt").read_text() == "Reports/q1.txt"
    assert (target / "Reports (3)" / "q2.txt").read_text() == "Reports/q2.txt"
    assert first.exists() == is_copy and second.exists() == is_copy
    assert progress == [50, 100]


def test_refuses_a_target_inside_the_source_and_reports_missing_sources(tmp_path):
    source = make_folder(tmp_path, "Projects", ["plan.md"])
    missing = tmp_path / "gone"
    summary = move_or_copy_folders(
        organized_folders=folders_map(("Work", "Code", source), ("Work", "Code", missing)),
        output_base_dir=str(source / "sorted"), is_copy=False, progress_callback=None)
    assert (summary["succeeded"], summary["failed"]) == (0, 2)
    assert "inside the source" in summary["results"][0]["error"]
    assert "not found" in summary["results"][1]["error"]
    assert (source / "plan.md").exists() and not (source / "sorted").exists()


def test_model_named_categories_cannot_escape_the_output_folder(tmp_path):
    source = make_folder(tmp_path / "src", "Notes")
    output = tmp_path / "out"
    summary = move_or_copy_folders(
        organized_folders=folders_map(("../../escape", "/abs", source)), output_base_dir=str(output), is_copy=True)
    target = summary["results"][0]["target"]
    assert summary["succeeded"] == 1 and target.startswith(str(output))
    assert not (tmp_path / "escape").exists()


def test_a_subcategory_named_after_the_folder_adds_no_level(tmp_path):
    source = make_folder(tmp_path / "src", "Tax 2023", ["return.pdf"])
    summary = move_or_copy_folders(organized_folders=folders_map(("Finance", "tax 2023", source)),
                                   output_base_dir=str(tmp_path / "out"), is_copy=False)
    assert summary["results"][0]["target"] == str(tmp_path / "out" / "Finance" / "Tax 2023")
    assert (tmp_path / "out" / "Finance" / "Tax 2023" / "return.pdf").exists()


def test_empty_map_reports_full_progress():
    progress = []
    summary = move_or_copy_folders(organized_folders={"categories": {}, "unclassified": []},
                                   output_base_dir="/nonexistent", is_copy=True, progress_callback=progress.append)
    assert summary["total"] == 0 and progress == [100]


@pytest.mark.parametrize(
    "name, expected",
    [("Work Files", "Work Files"), ("a/b\\c", "a_b_c"), ("..", "Unnamed"), ("  .hidden  ", "hidden"),
     ("CON", "_CON"), ('what?*:"<>|', "what_______"), ("x" * 300, "x" * 120), (None, "Unnamed")],
)
def test_safe_component(name, expected):
    assert safe_component(name) == expected


def test_folder_moves_are_journaled_and_a_folder_inside_the_output_fails_alone(tmp_path, state_dir):
    from lib.plan.journal import Journal

    output = tmp_path / "out"
    outside = make_folder(tmp_path / "src", "Notes", ["n.txt"])
    inside = make_folder(output / "Old", "Inbox", ["i.txt"])
    summary = move_or_copy_folders(organized_folders=folders_map(("Docs", "general", outside), ("Docs", "general", inside)),
                                   output_base_dir=str(output), is_copy=False)
    assert [result["status"] for result in summary["results"]] == ["success", "error"]
    assert "inside the output" in summary["results"][1]["error"]
    with Journal() as journal:
        assert journal.history()[0].job == "folders"
        journal.undo()
    assert (outside / "n.txt").exists() and not (output / "Docs").exists() and (inside / "i.txt").exists()
