from dataclasses import dataclass

import pytest

import renamer_fakes
from conftest import FakeClient, FakeExtractor, make_renamer

TEXT = "Enough content for the model to read."


def rename(renamer, path, text=TEXT, answer="Model name", metadata=None, **config):
    made, extractor, client = make_renamer(text=text, answer=answer,
                                           config=renamer.RenameConfig(**config))
    return made.rename(path, metadata), extractor, client


def test_success_result_from_the_model_answer(renamer, forge):
    result, _, _ = rename(renamer, "C:\\scans\\scan_001.PDF", answer="Quarterly report.PDF")
    assert (result.original_path, result.original_name, result.new_name, result.status) == (
        "C:\\scans\\scan_001.PDF", "scan_001.PDF", "Quarterly_report.pdf", "success")
    assert result.error == ""  # the record's own default: the renamer does not give it


def test_exact_calls_to_extractor_templates_and_model(renamer, forge):
    metadata = {"created": "2024-03-01 10:22:05", "created_date": "2024-03-01"}
    made, extractor, client = make_renamer(
        text=TEXT, config=renamer.RenameConfig(language="English", max_chars=777,
                                               custom_prompt="creation date first"))
    made.rename("/data/Photo.JPG", metadata)

    assert extractor.calls == [(("/data/Photo.JPG",), {"max_chars": 777})]
    assert forge.calls == [{
        "language": "English", "content": TEXT, "filename": "Photo", "file_extension": ".jpg",
        "custom_prompt": "creation date first\n\n[File metadata: Created date=2024-03-01]",
        "metadata": metadata, "is_image": True,
    }]
    [(args, kwargs)] = client.calls
    assert kwargs == {"max_retries": 2, "timeout": 60}
    [messages] = args
    assert [type(m) for m in messages] == [renamer.SystemMessage, renamer.HumanMessage]
    assert [m.content for m in messages] == ["SYSTEM Photo", "USER " + TEXT]


@pytest.mark.parametrize("metadata", [None, {}])
def test_absent_and_empty_metadata_behave_the_same(renamer, forge, metadata):
    result, _, _ = rename(renamer, "a/notes", metadata=metadata, custom_prompt="date, type, size")
    assert result.new_name == "Model_name"  # no extension: nothing appended
    [call] = forge.calls
    assert (call["metadata"], call["custom_prompt"], call["file_extension"], call["is_image"]) == (
        {}, "date, type, size", "", False)


@pytest.mark.parametrize("content, asks_model", [
    ("123456789", False),
    ("1234567890", True),
    ("  \n123456789\t ", False),
    ("\u3000一二三四五六七八九\u3000", False),  # ideographic spaces do not count
    ("一二三四五六七八九十", True),              # ten code points, thirty bytes
    ("", False),
])
def test_too_little_content_gives_the_fallback_name(renamer, forge, content, asks_model):
    result, _, client = rename(renamer, "d/scan_0001.pdf", text=content)
    assert bool(client.calls) == asks_model
    assert result.status == "success"
    assert result.new_name == ("Model_name.pdf" if asks_model else "scan-PDF文档.pdf")
    if asks_model:
        assert forge.calls[0]["content"] == content  # sent unstripped


@pytest.mark.parametrize("rule, length, sent", [
    (None, 1600, 1500),
    ("", 1600, 1500),
    ("my rule", 1600, 1600),
    ("my rule", 3100, 3000),
    (None, 1500, 1500),
    (None, 100_000, 1500),  # long enough that the cut runs without the GIL
])
@pytest.mark.parametrize("unit", ["a", "报", "😀"])
def test_content_limit_counts_code_points(renamer, forge, rule, length, sent, unit):
    rename(renamer, "x.pdf", text=unit * length, custom_prompt=rule)
    assert forge.calls[0]["content"] == unit * sent


@pytest.mark.parametrize("text, keep, expected", [
    ("short", True, "scan-PDF文档.pdf"),
    ("short", False, "scan-PDF文档"),
    (TEXT, True, "Model_name.pdf"),
    (TEXT, False, "Model_name"),
])
def test_keep_extension_on_both_paths(renamer, forge, text, keep, expected):
    result, _, _ = rename(renamer, "d/scan_0001.PDF", text=text, keep_extension=keep)
    assert (result.status, result.new_name) == ("success", expected)


def test_extractor_error_gives_a_fallback_success(renamer, forge):
    made, _, client = make_renamer(extractor=FakeExtractor(text=TEXT, error="unreadable"),
                                   config=renamer.RenameConfig(language="English"))
    result = made.rename("r/report.docx")
    assert (result.status, result.new_name) == ("success", "DOCX-report.docx")
    assert client.calls == [] and forge.calls == []


@pytest.mark.parametrize("path, answer, expected", [
    ("2024-01-15_minutes.xlsx", "Budget review", "2024-01-15-Budget_review.xlsx"),
    ("20240115_scan.pdf", "Budget review", "20240115-Budget_review.pdf"),
    ("2024-01-15_minutes.pdf", "20231201_Budget", "20231201_Budget.pdf"),
    ("notes.txt", "No change", "notes.txt"),
    ("notes.txt", "???", "notes.txt"),
    ("notes.txt", "x" * 70_000, "x" * 200 + ".txt"),  # cleaned without the GIL
])
def test_model_path_cleans_and_carries_the_date(renamer, forge, path, answer, expected):
    result, _, _ = rename(renamer, path, answer=answer)
    assert (result.status, result.new_name) == ("success", expected)


def test_date_is_not_carried_on_the_fallback_path(renamer, forge):
    result, _, _ = rename(renamer, "2024-01-15_minutes.pdf", text="tiny")
    assert result.new_name == "PDF文档-2024-01-15_minutes.pdf"


def test_names_that_were_not_valid_utf8_on_disk_pass_through(renamer, forge):
    path = "dir/\udcff报告.pdf"  # a lone surrogate, as os.fsdecode makes for a bad byte
    result, _, _ = rename(renamer, path, answer="Summary")
    assert (result.original_name, result.new_name, result.status) == (
        "\udcff报告.pdf", "Summary.pdf", "success")
    assert forge.calls[0]["filename"] == "\udcff报告"
    fallback, _, _ = rename(renamer, path, text="")
    assert fallback.new_name == "PDF文档-\udcff报告.pdf"


def test_rename_goes_through_the_internal_steps(renamer, forge, monkeypatch):
    seen = []
    for step in ("_build_enhanced_prompt", "_clean_filename", "_apply_date_postprocess",
                 "_generate_from_filename"):
        def spy(self, *args, _step=step, _original=getattr(renamer.FileRenamer, step)):
            seen.append((_step, args))
            return _original(self, *args)
        monkeypatch.setattr(renamer.FileRenamer, step, spy)
    metadata = {"size_mb": 1}

    result, _, _ = rename(renamer, "d/2024-01-15_minutes.pdf", answer="Budget review",
                          metadata=metadata)
    assert result.new_name == "2024-01-15-Budget_review.pdf"
    assert seen == [
        ("_build_enhanced_prompt", ("d/2024-01-15_minutes.pdf", metadata)),
        ("_clean_filename", ("Budget review", "2024-01-15_minutes", ".pdf")),
        ("_apply_date_postprocess", ("Budget_review", "2024-01-15_minutes", metadata)),
    ]

    seen.clear()
    result, _, _ = rename(renamer, "d/2024-01-15_minutes.pdf", text="tiny")
    assert result.new_name == "PDF文档-2024-01-15_minutes.pdf"
    assert seen == [("_generate_from_filename", ("2024-01-15_minutes", ".pdf"))]


def test_module_names_rebound_by_the_host_are_used(renamer, forge, monkeypatch):
    @dataclass
    class Message:
        content: str

    class System(Message):
        pass

    class Human(Message):
        pass

    @dataclass
    class Result:
        original_path: str
        original_name: str
        new_name: str
        status: str
        error: str = "none"

    logger = renamer_fakes.RecordingLogger()
    for name, value in [("logger", logger), ("SystemMessage", System), ("HumanMessage", Human),
                        ("RenameResult", Result)]:
        monkeypatch.setattr(renamer, name, value)

    made, _, client = make_renamer(text=TEXT)
    result = made.rename("a.pdf")
    assert (type(result), result.new_name, result.error) == (Result, "Model_name.pdf", "none")
    assert [type(m) for m in client.calls[0][0][0]] == [System, Human]

    made, _, _ = make_renamer(client=FakeClient(raises=TimeoutError("timed out")))
    failed = made.rename("a.pdf")
    assert (type(failed), failed.status) == (Result, "error")
    assert logger.lines == [("error", "[Renamer] 重命名失败 a.pdf: TimeoutError: timed out")]
