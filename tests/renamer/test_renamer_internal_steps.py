"""The internal steps are reachable by their parameter names; their rules are covered
case by case in the C++ suite, so these check the Python edge: names, kinds, settings."""
import pytest

from conftest import make_renamer


def test_steps_by_parameter_name(renamer):
    config = renamer.RenameConfig(language="English", custom_prompt="date and size")
    made, _, _ = make_renamer(config=config)
    assert made._clean_filename(response="文件名：《报告》.PDF", original_stem="old",
                                file_ext=".pdf") == "《报告》"
    assert made._apply_date_postprocess(new_name="Budget", original_stem="2024-01-15_x",
                                        metadata={}) == "2024-01-15-Budget"
    assert made._generate_from_filename(stem="scan_0001", ext=".pdf") == "scan-PDF"
    assert made._build_enhanced_prompt(
        file_path="C:\\a\\b.PDF",
        metadata={"modified": "2024-05-06 07:08:09", "size_mb": 0.25},
    ) == "date and size\n\n[File metadata: Modified date=2024-05-06, File size=0.25MB]"


@pytest.mark.parametrize("language, expected", [
    ("English", "scan-PDF"), ("english", "scan-PDF文档"), ("Chinese", "scan-PDF文档"),
])
def test_fallback_reads_the_language_setting(renamer, language, expected):
    made, _, _ = make_renamer(config=renamer.RenameConfig(language=language))
    assert made._generate_from_filename("scan_0001", ".pdf") == expected


@pytest.mark.parametrize("metadata, expected", [
    (None, "size please"),
    ({}, "size please"),
    ({"size_mb": 3}, "size please\n\n[文件元数据: 文件大小=3MB]"),
    ({"size_mb": "3.5"}, "size please\n\n[文件元数据: 文件大小=3.5MB]"),
    ({"other": 1}, "size please\n\n[文件元数据: 文件大小=0MB]"),
])
def test_enhanced_prompt_size_text_forms(renamer, metadata, expected):
    made, _, _ = make_renamer(config=renamer.RenameConfig(custom_prompt="size please"))
    assert made._build_enhanced_prompt("a.pdf", metadata) == expected


def test_enhanced_prompt_is_empty_without_a_rule(renamer):
    for rule in (None, ""):
        made, _, _ = make_renamer(config=renamer.RenameConfig(custom_prompt=rule))
        assert made._build_enhanced_prompt("a.pdf", {"modified": "2024-01-01 00:00"}) == ""


@pytest.mark.parametrize("call, parameter", [
    (lambda r: r._clean_filename(b"x", "s", ".pdf"), "response"),
    (lambda r: r._clean_filename("x", None, ".pdf"), "original_stem"),
    (lambda r: r._clean_filename("x", "s", 1), "file_ext"),
    (lambda r: r._apply_date_postprocess("x", "s", []), "metadata"),
    (lambda r: r._generate_from_filename("s", b".pdf"), "ext"),
    (lambda r: r._build_enhanced_prompt(b"a.pdf", None), "file_path"),
    (lambda r: r.rename(b"a.pdf"), "file_path"),
    (lambda r: r.rename("a.pdf", [("k", "v")]), "metadata"),
])
def test_wrong_kinds_name_the_parameter(call, parameter):
    made, extractor, _ = make_renamer()
    with pytest.raises(TypeError) as caught:
        call(made)
    assert str(caught.value).startswith(parameter + " must be")
    assert extractor.calls == []
