"""The driver's native core: status queries and listings answered for whole lists, with the
file system's own bytes, and its refusals of wrong kinds."""
import os
import pathlib

import pytest

from lib.engine.pipeline_driver import _core


@pytest.fixture
def tree(tmp_path):
    (tmp_path / "a.txt").write_text("x")
    (tmp_path / "sub").mkdir()
    (tmp_path / "link-to-file").symlink_to(tmp_path / "a.txt")
    (tmp_path / "link-to-sub").symlink_to(tmp_path / "sub")
    (tmp_path / "broken").symlink_to(tmp_path / "nowhere")
    return tmp_path


def test_status_queries_answer_a_whole_list_in_order(tree):
    names = ["a.txt", "sub", "link-to-file", "link-to-sub", "broken", "missing"]
    paths = [str(tree / name) for name in names]
    assert _core.regular_files(paths) == [True, False, True, False, False, False]
    assert _core.folder_kinds(paths) == ["file", "folder", "file", "folder", "missing", "missing"]
    assert _core.regular_files([]) == [] and _core.folder_kinds([]) == []


@pytest.mark.parametrize("make_path, exists", [
    (lambda tree: os.fsencode(tree / "a.txt"), True),
    (lambda tree: pathlib.Path(tree / "a.txt"), True),
    (lambda tree: str(tree / "a.txt") + "\0", False),
    (lambda tree: str(tree / "a\ud800.txt"), False),  # no form in the file system's encoding
])
def test_path_values_are_taken_as_the_file_system_takes_them(tree, make_path, exists):
    assert _core.regular_files([make_path(tree)]) == [exists]


def test_names_that_are_not_valid_utf8_are_found(tmp_path):
    raw = os.fsencode(tmp_path) + b"/caf\xe9.txt"
    with open(raw, "w"):
        pass
    assert _core.regular_files([os.fsdecode(raw), raw]) == [True, True]


@pytest.mark.parametrize("call, message", [
    (lambda: _core.regular_files(("a",)), "regular_files() argument 'paths' must be list, not tuple"),
    (lambda: _core.folder_kinds(["a", 3]),
     "folder_kinds() argument 'paths' item 1 must be str, bytes or os.PathLike, not int"),
    (lambda: _core.regular_files(None), "regular_files() argument 'paths' must be list, not NoneType"),
    (lambda: _core.last_component(b"a/b"), "last_component() argument 'path' must be str, not bytes"),
    (lambda: _core.suffix_of(None), "suffix_of() argument 'name' must be str, not NoneType"),
])
def test_wrong_kinds_are_refused_naming_the_argument(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_existing_category_names_are_the_visible_folders_in_listing_order(tree):
    (tree / ".hidden").mkdir()
    (tree / "合同").mkdir()
    raw = os.fsencode(tree) + b"/caf\xe9"
    os.mkdir(raw)
    expected = [name for name in os.listdir(tree)
                if name in ("sub", "link-to-sub", "合同", os.fsdecode(b"caf\xe9"))]
    assert _core.existing_category_names(str(tree)) == expected
    assert _core.existing_category_names(pathlib.Path(tree)) == expected


def test_existing_category_names_without_a_listing_to_judge(tree):
    assert _core.existing_category_names(str(tree / "missing")) is None
    assert _core.existing_category_names(str(tree / "a.txt")) is None
    assert _core.existing_category_names(None) is None
    # bytes names cannot be told hidden or not once a folder is among them
    assert _core.existing_category_names(os.fsencode(tree)) is None
    only_files = tree / "only-files"
    only_files.mkdir()
    (only_files / "x.txt").write_text("x")
    assert _core.existing_category_names(os.fsencode(only_files)) == []
    # names listed through a descriptor cannot be joined to it
    descriptor = os.open(tree, os.O_RDONLY)
    try:
        assert _core.existing_category_names(descriptor) is None
    finally:
        os.close(descriptor)


@pytest.mark.parametrize("function, text, expected", [
    (_core.last_component, "C:\\docs/报告\udcff.pdf", "报告\udcff.pdf"),
    (_core.parent_path, "C:\\docs", "C:\\"),
    (_core.parent_path, "bare.txt", ""),
    (_core.suffix_of, "archive.tar.GZ", ".GZ"),
    (_core.suffix_of, ".bashrc", ""),
])
def test_text_rules_keep_every_character(function, text, expected):
    assert function(text) == expected
