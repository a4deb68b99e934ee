"""The CLI's pure parts: provider options, the scan of a folder, plan operations from the
engine's maps, and the progress count."""

from pathlib import Path

import pytest

from lib.cli.config import Settings, SETTINGS
from lib.cli.planning import component, file_operations, folder_operations
from lib.cli.progress import Bar
from lib.cli.providers import BUILTIN_API_BASE, driver_options
from lib.cli.scan import IN_PROGRESS, LINK, SUB_FOLDER, TOO_DEEP, bundle_kind, collect_files, set_kind


def settings(**values):
    merged = {name: default for name, (_, default) in SETTINGS.items()} | values
    return Settings(merged, {name: "default" for name in merged})


@pytest.mark.parametrize(
    "provider, environ, expected",
    [
        ("builtin", {}, {"onlinemodel": "local", "localapiserver": BUILTIN_API_BASE, "islocal": True}),
        ("openai", {"OPENAI_API_KEY": " sk-test-openai-000\n", "OPENAI_MODEL": "gpt-4o"},
         {"onlinemodel": "chatgpt", "chatgptkey": "sk-test-openai-000", "chatgptmodel": "gpt-4o", "islocal": False}),
        ("deepseek", {"DEEPSEEK_API_KEY": "ds-000", "MOONSHOT_API_KEY": "ms-000", "ARK_API_KEY": "ark-000"},
         {"onlinemodel": "deepseek", "deepseekkey": "ds-000", "moonshotkey": "ms-000", "doubaokey": "ark-000"}),
        ("qwen", {"QWEN_API_KEY": "qw-000"}, {"onlinemodel": "qwen", "qwenkey": "qw-000"}),
        ("local", {"FILE_TIDY_LOCAL_API_BASE": "http://127.0.0.1:8080/v1", "FILE_TIDY_LOCAL_MODEL": "llama3"},
         {"onlinemodel": "local", "localapiserver": "http://127.0.0.1:8080/v1", "localmodel": "llama3",
          "islocal": True}),
    ],
)
def test_options_for_each_provider(provider, environ, expected):
    options = driver_options(settings(provider=provider), environ)
    assert {key: options.get(key) for key in expected} == expected


def test_a_key_with_a_control_character_is_refused_before_anything_is_sent():
    from lib.cli.errors import CliError

    with pytest.raises(CliError, match="control character"):
        driver_options(settings(provider="openai"), {"OPENAI_API_KEY": "sk-abc\r\nX-Injected: yes"})


def test_the_scan_leaves_hidden_links_and_mixed_sub_folders_and_keeps_projects_and_sets_whole(tmp_path):
    for name in ("a.txt", "LICENSE", "Sans.ttf", "MPL-2.0", "film.part"):
        (tmp_path / name).write_text("a")
    (tmp_path / ".hidden.txt").write_text("h")
    (tmp_path / "link.txt").symlink_to(tmp_path / "a.txt")
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "b.txt").write_text("b")
    (tmp_path / "sub" / "b.mp3").write_text("b")
    (tmp_path / "thesis").mkdir()
    for name in ("chapter1.txt", "chapter2.md"):
        (tmp_path / "thesis" / name).write_text("c")
    (tmp_path / "repo" / ".git").mkdir(parents=True)
    (tmp_path / "out").mkdir()
    flat = collect_files([tmp_path], False, tmp_path / "out")
    assert flat.files == [str(tmp_path / name) for name in ("LICENSE", "MPL-2.0", "Sans.ttf", "a.txt")]
    assert flat.bundles == [(str(tmp_path / "repo"), ".git"), (str(tmp_path / "thesis"), "set of documents")]
    reasons = {Path(entry["path"]).name: entry["reason"] for entry in flat.left_alone}
    assert reasons["link.txt"] == LINK and reasons["sub"] == SUB_FOLDER and reasons["film.part"] == IN_PROGRESS
    assert set(reasons) == {".hidden.txt", "link.txt", "sub", "out", "film.part"}
    deep = tmp_path / "sub"
    for level in range(40):
        deep = deep / f"l{level}"
    deep.mkdir(parents=True)
    (deep / "far.txt").write_text("far")
    recursive = collect_files([tmp_path], True, tmp_path / "out")
    assert {str(tmp_path / "sub" / "b.txt"), str(tmp_path / "thesis" / "chapter1.txt")} <= set(recursive.files)
    assert str(deep / "far.txt") not in recursive.files
    assert any(entry["reason"] == TOO_DEEP for entry in recursive.left_alone)


@pytest.mark.parametrize("entries, kind", [
    (["Makefile", "main.c"], "Makefile"), (["package.json"], "package.json"), (["index.html", "style.css"],
     "index.html"), (["a.jpg", "b.JPG", "c.png", "notes.txt"], "photo set"), (["a.jpg", "b.txt", "c.txt"], ""),
    # a web manual in another language, a LaTeX thesis, pictures of the older kinds
    (["index.zh-cn.html", "intro.zh-cn.html", "logo.png"], "index.zh-cn.html"),
    (["thesis.tex", "refs.bib", "figure1.pdf", "chapter2.tex"], "refs.bib"), (["main.tex", "fig.png"], "main.tex"),
    (["python.png", "python.jpg", "python.ppm"], "photo set"), (["indexing.html", "b.txt"], ""),
])
def test_bundle_kinds(tmp_path, entries, kind):
    for name in entries:
        (tmp_path / name).write_text("x")
    assert bundle_kind(str(tmp_path)) == kind


@pytest.mark.parametrize("entries, kind", [
    (["main.py", "sensor.py", "README.md"], "set of code"), (["a.mp3", "b.flac", "LICENSE"], "set of audio"),
    (["ch1.txt", "ch2.pdf", "notes.md"], "set of documents"), (["a.csv", "b.xlsx"], "set of data"),
    (["only.txt"], ""), (["a.txt", "b.mp3"], ""), (["a.txt", "b.txt", "deeper/"], ""), (["a.txt", "b.xyz"], ""),
    (["README", "LICENSE"], ""), (["chage.1", "chfn.1", "newgrp.1"], "set of documents"),
])
def test_set_kinds_of_plain_folders(tmp_path, entries, kind):
    for name in entries:
        if name.endswith("/"):
            (tmp_path / name).mkdir()
        else:
            (tmp_path / name).write_text("x")
    assert set_kind(str(tmp_path)) == kind


def test_model_texts_become_one_component_and_only_listed_files_are_planned(tmp_path):
    organized = {
        "categories": {
            "../Escape": {"files": [{"file_path": "/in/a.txt", "file": "a.txt", "confidence": 0.7}]},
            "Docs": {"files": [{"file_path": "/in/a.txt"}, {"file_path": "/in/b.txt"}, {"file_path": "/etc/passwd"}]},
            "Notes": {"files": [{"file_path": "/in/c.txt"}]},
        },
        "unclassified": [],
    }
    listed = ["/in/a.txt", "/in/b.txt", "/in/c.txt"]
    operations = file_operations(organized, listed, tmp_path, True, {"/in/c.txt": "meeting/notes.txt"})
    assert [(operation.source, operation.target) for operation in operations] == [
        ("/in/a.txt", str(tmp_path / ".._Escape" / "a.txt")),
        ("/in/b.txt", str(tmp_path / "Docs" / "b.txt")),
        ("/in/c.txt", str(tmp_path / "Notes" / "meeting_notes.txt")),
    ]
    assert operations[0].kind == "move" and operations[0].confidence == 0.7 and operations[0].mends
    assert component("..", "Other") == ("Other", ["name '..' -> 'Other'"])


def test_folders_go_under_their_subcategory_unless_it_is_general_or_their_own_name(tmp_path):
    def entry(path):
        return {"folder_path": path, "folder_name": path.rsplit("/", 1)[1], "confidence": 0.8}

    organized = {"categories": {"Code": {"subcategories": {
        "general": {"folders": [entry("/w/tool")]}, "Web": {"folders": [entry("/w/site")]},
        "APP": {"folders": [entry("/w/app")]}}}}, "unclassified": []}
    organized["categories"]["Images"] = {"subcategories": {"Images": {"folders": [entry("/w/新建文件夹")]}}}
    operations = folder_operations(organized, ["/w/tool", "/w/site", "/w/app", "/w/新建文件夹"], tmp_path, False)
    assert sorted(operation.target for operation in operations) == sorted(
        [str(tmp_path / "Code" / "tool"), str(tmp_path / "Code" / "Web" / "site"), str(tmp_path / "Code" / "app"),
         str(tmp_path / "Images" / "新建文件夹")])  # never Images/Images/新建文件夹
    assert all(operation.is_folder and operation.kind == "copy" for operation in operations)


def test_the_count_never_goes_back_and_status_lines_come_at_most_every_few_seconds():
    now = [0.0]
    lines = []
    bar = Bar("organize", 10, False, clock=lambda: now[0], write=lines.append)
    shown = []
    for value, moment in [(10, 1.0), (50, 6.0), (20, 7.0), (95, 8.0)]:
        now[0] = moment
        bar.percent(value)
        shown.append(bar.done)
    assert shown == [1, 5, 5, 10]
    # 1.0 s: too soon after the start; 8.0 s: too soon after the line at 6.0 s
    assert len(lines) == 1 and lines[0].startswith("organize: 5/10 files, 0.8 files/s, about ")
    bar.close()
    assert lines[-1].startswith("organize: 10/10 files")

    # a bar whose last status line already showed it complete does not repeat it on close
    lines.clear()
    bar = Bar("try", 4, False, clock=lambda: now[0], write=lines.append)
    now[0] += 10
    bar.set_done(4)
    bar.close()
    assert lines == ["try: 4/4 files, 0.4 files/s"]


@pytest.mark.parametrize("subcategory, steps", [
    ("general", ["Code", "proj"]), ("General", ["Code", "proj"]), ("", ["Code", "proj"]),
    ("PROJ", ["Code", "proj"]), ("Web", ["Code", "Web", "proj"]),
])
def test_the_command_line_and_the_folder_mover_place_a_folder_alike(tmp_path, subcategory, steps):
    from lib.ai import move_or_copy_folders

    source = tmp_path / "src" / "proj"
    source.mkdir(parents=True)
    (source / "main.py").write_text("print(1)\n")
    output = tmp_path / "out"
    organized = {"categories": {"Code": {"subcategories": {subcategory: {"folders": [
        {"folder_path": str(source), "folder_name": "proj", "confidence": 0.9}]}}}}, "unclassified": []}

    planned = folder_operations(organized, [str(source)], output, False)
    moved = move_or_copy_folders(organized_folders=organized, output_base_dir=str(output), is_copy=True)

    assert [operation.target for operation in planned] == [str(output.joinpath(*steps))]
    assert [result["target"] for result in moved["results"]] == [str(output.joinpath(*steps))]


@pytest.mark.parametrize("original, proposed, kept", [
    ("DejaVuSans.ttf", "File-DejaVuSans.ttf", "DejaVuSans.ttf"),  # the renamer's fallback for an unread file
    ("python.png", "PNG-python.png", "python.png"),
    ("scan_0001.tiff", "scan-File.tiff", "scan_0001.tiff"),
    ("README.Debian", "README.debian", "README.Debian"),  # only the extension's case changed
    ("abs.decTest", "Decimal-Testcases.dectest", "Decimal-Testcases.decTest"),
    ("msg_07.txt", "Here-is-your-dingus-fish.txt", "Here-is-your-dingus-fish.txt"),
])
def test_a_file_keeps_its_name_unless_a_better_one_was_found(original, proposed, kept):
    from lib.cli.engine_run import kept_unless_better

    assert kept_unless_better({f"/in/{original}": proposed}, "English") == {f"/in/{original}": kept}


def test_folders_placed_whole_count_under_the_category_cap(tmp_path):
    from lib.cli.planning import within_category_cap
    from lib.plan.model import Operation

    def operation(category, name, is_folder=False):
        return Operation(kind="copy", source=f"/in/{name}", target=str(tmp_path / category / name),
                         is_folder=is_folder, category=category)

    operations = [operation("Code & Software", "a.py"), operation("Code & Software", "b.txt"),
                  operation("Documents", "manual", True), operation("Images", "holiday", True)]
    asked = []

    def merge(names, limit):
        asked.append((names, limit))
        return {name: "Everything" for name in names}

    capped = within_category_cap(operations, tmp_path, 1, merge)
    assert asked == [(["Code & Software", "Documents", "Images"], 1)]
    assert {Path(o.target).relative_to(tmp_path).parts[0] for o in capped} == {"Everything"}
    assert [Path(o.target).name for o in capped] == ["a.py", "b.txt", "manual", "holiday"]
    assert within_category_cap(operations, tmp_path, 3, merge) == operations and len(asked) == 1
