import os
import pathlib
import sys

import pytest

import fake_host


@pytest.fixture
def tree(tmp_path):
    """A real folder of files: a few supported, some not, and a sub-folder."""
    for name in ["report.pdf", "REPORT2.PDF", "notes.txt", "archive.tar.gz", "script.py",
                 "README", ".gitignore", "dotted.", "~$lock.docx", "图片.jpg"]:
        (tmp_path / name).write_text("x")
    (tmp_path / "folder.pdf").mkdir()
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "inner.md").write_text("x")
    return tmp_path


def infos(pairs):
    return [{"file_path": path, "file": name} for path, name in pairs]


def test_filter_keeps_existing_supported_files_in_input_order(make_driver, tree):
    p = lambda name: str(tree / name)  # noqa: E731
    items = [
        p("notes.txt"),
        p("script.py"),                       # unsupported suffix
        p("REPORT2.PDF"),                     # upper-case suffix, kept as given
        p("README"), p(".gitignore"), p("dotted."),  # no suffix
        p("archive.tar.gz"),                  # judged by its last suffix
        p("folder.pdf"),                      # a folder
        p("missing.pdf"),                     # not on disk
        p("~$lock.docx"),                     # temporary names are the organise run's concern
        p("图片.jpg"),
        p("notes.txt"),                       # given twice, kept twice
        "", None, 7, b"/tmp/x.pdf", ["x.pdf"],
    ]
    files, total = make_driver()._filter_files(items)

    assert files == infos([(p("notes.txt"), "notes.txt"), (p("REPORT2.PDF"), "REPORT2.PDF"),
                           (p("archive.tar.gz"), "archive.tar.gz"),
                           (p("~$lock.docx"), "~$lock.docx"), (p("图片.jpg"), "图片.jpg"),
                           (p("notes.txt"), "notes.txt")])
    assert total == len(files) == 6


def test_filter_reads_maps_by_file_path_then_original_path(make_driver, tree):
    report, notes = str(tree / "report.pdf"), str(tree / "notes.txt")
    items = [
        {"file_path": report, "original_path": notes},
        {"original_path": notes},
        {"file": "report.pdf"},               # neither key: skipped
        {"file_path": None, "original_path": notes},  # present but no path: skipped
        {"file_path": str(tree / "sub" / "inner.md")},
    ]
    files, total = make_driver().filterfiles(items)
    assert files == infos([(report, "report.pdf"), (notes, "notes.txt"),
                           (str(tree / "sub" / "inner.md"), "inner.md")])
    assert total == 3


def test_filter_keeps_path_values_unchanged(make_driver, tree):
    path = tree / "report.pdf"
    [info], total = make_driver()._filter_files([path, pathlib.PurePath(tree / "missing.txt")])
    assert info["file_path"] is path and info["file"] == "report.pdf" and total == 1


def test_filter_asks_the_host_for_its_extensions_at_every_call(make_driver, tree, monkeypatch):
    driver = make_driver()
    items = [str(tree / "script.py"), str(tree / "README"), str(tree / "report.pdf")]
    assert driver._filter_files(items)[1] == 1

    monkeypatch.setattr(fake_host.constant, "supported_extensions", [".py", ""])
    assert [f["file"] for f in driver._filter_files(items)[0]] == ["script.py", "README"]

    monkeypatch.setattr(fake_host.constant, "supported_extensions", (".PDF",))
    assert driver._filter_files(items) == ([], 0)  # the suffix is lowered, not the collection


def test_filter_asks_the_host_once_per_distinct_suffix_of_a_call(make_driver, tree, monkeypatch):
    asked = []

    class CountingSuffixes:
        def __contains__(self, suffix):
            asked.append(suffix)
            return suffix in (".pdf", ".txt")

    monkeypatch.setattr(fake_host.constant, "supported_extensions", CountingSuffixes())
    items = [str(tree / name) for name in ["report.pdf", "REPORT2.PDF", "notes.txt", "report.pdf", "script.py"]]
    files, total = make_driver()._filter_files(items)
    assert [f["file"] for f in files] == ["report.pdf", "REPORT2.PDF", "notes.txt", "report.pdf"] and total == 4
    assert sorted(asked) == [".pdf", ".pdf", ".py", ".txt"]  # ".pdf" and ".PDF" are distinct suffixes


def test_filter_without_the_constants_module_fails(make_driver, tree, monkeypatch):
    monkeypatch.setitem(sys.modules, "lib.constant", None)
    with pytest.raises(ImportError):
        make_driver()._filter_files([str(tree / "report.pdf")])


@pytest.mark.parametrize("operation", ["_filter_files", "filterfiles", "_scan_folders",
                                       "scan_folders"])
def test_empty_input_gives_an_empty_list_and_zero(make_driver, operation):
    assert getattr(make_driver(), operation)([]) == ([], 0)
    assert getattr(make_driver(), operation)(()) == ([], 0)


def folders(pairs):
    return [{"folder_path": path, "folder_name": name} for path, name in pairs]


@pytest.mark.parametrize("order", ["folder first", "file first"])
def test_scan_takes_a_folder_and_a_file_inside_it_once(make_driver, tree, order):
    sub, inner = str(tree / "sub"), str(tree / "sub" / "inner.md")
    items = [sub, inner] if order == "folder first" else [inner, sub]
    assert make_driver()._scan_folders([str(tree / "missing"), *items]) == (
        folders([(sub, "sub")]), 1)


def test_scan_contributes_parents_of_files_and_skips_the_rest(make_driver, tree):
    items = [str(tree / "report.pdf"), str(tree / "notes.txt"), str(tree / "sub"),
             str(tree / "nothing-here"), str(tree / "sub") + os.sep, None, 3]
    result, total = make_driver().scan_folders(items)
    assert result == folders([(str(tree), tree.name), (str(tree / "sub"), "sub"),
                              (str(tree / "sub") + os.sep, "")])
    assert total == 3


def test_scan_keeps_a_folder_path_value_unchanged(make_driver, tree):
    sub = tree / "sub"
    [info], _ = make_driver()._scan_folders([sub, str(sub)])
    assert info["folder_path"] is sub and info["folder_name"] == "sub"


def test_scan_skips_a_bare_file_name_with_an_empty_parent(make_driver, tree, monkeypatch):
    monkeypatch.chdir(tree)
    assert make_driver()._scan_folders(["report.pdf", "sub"]) == (folders([("sub", "sub")]), 1)


def test_names_that_are_not_valid_utf8_survive_unchanged(make_driver, tmp_path):
    folder = os.fsencode(tmp_path) + b"/d\xe9j\xe0"
    os.mkdir(folder)
    with open(folder + b"/r\xe9sum\xe9.txt", "w") as handle:
        handle.write("x")
    file_text = os.fsdecode(folder + b"/r\xe9sum\xe9.txt")

    [info], _ = make_driver()._filter_files([file_text])
    assert info == {"file_path": file_text, "file": os.fsdecode(b"r\xe9sum\xe9.txt")}
    [folder_info], _ = make_driver()._scan_folders([file_text])
    assert folder_info == {"folder_path": os.fsdecode(folder), "folder_name": os.fsdecode(b"d\xe9j\xe0")}
