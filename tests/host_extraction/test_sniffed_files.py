"""Files whose name says nothing of their kind are read by what their content is."""

import pytest

import sample_files
from lib.engine.content_extractor import ContentExtractor, ExtractorConfig

SNIFFED_CASES = [
    # (file name, bytes, expected method, text that must come out)
    ("README", b"# Project\n\nHow to build the tool.\n", "text", "How to build the tool."),
    ("LICENSE", b"MIT License\n\nCopyright (c) 2024 A. Person\n", "text", "MIT License"),
    ("Makefile", b"all:\n\tcc -o tool tool.c\n", "text", "cc -o tool tool.c"),
    ("notes.2023", "会議の議事録です。来月の予算について話し合いました。".encode("shift_jis"), "text",
     "来月の予算"),
    ("saved.bin", sample_files.text_pdf([["Invoice 2024-117"]]), "pdf", "Invoice 2024-117"),
    ("index", b"<!DOCTYPE html><html><body><p>Hello &amp; welcome</p></body></html>", "html", "Hello & welcome"),
    ("scan.dat", sample_files.RECEIPT_PNG.read_bytes(), "ocr", ""),
]


@pytest.mark.parametrize("name,data,method,expected", SNIFFED_CASES, ids=[c[0] for c in SNIFFED_CASES])
def test_kind_is_sniffed_from_content(tmp_path, name, data, method, expected):
    path = tmp_path / name
    path.write_bytes(data)
    result = ContentExtractor(ExtractorConfig()).extract(str(path), max_chars=500)
    assert not result.error, result.error
    assert result.method == method
    assert expected in result.text


def test_sniffed_office_document(tmp_path):
    path = tmp_path / "letter"
    sample_files.docx(path, ["Dear tenant,", "rent rises in May."])
    result = ContentExtractor(ExtractorConfig()).extract(str(path), max_chars=500)
    assert (result.method, result.text) == ("docx", "Dear tenant,\nrent rises in May.")


@pytest.mark.parametrize("name,data", [
    ("program", b"\x7fELF\x02\x01\x01" + bytes(200)),
    ("archive.bin", b"PK\x05\x06" + bytes(18)),
    ("sound.dat", b"ID3\x03\x00\x00\x00\x00\x00\x00" + bytes(300)),
])
def test_content_of_other_kinds_is_not_read(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data)
    result = ContentExtractor(ExtractorConfig()).extract(str(path), max_chars=500)
    assert result.error and result.method == "filename"


def test_classifier_leaves_unreadable_files_of_no_known_kind_alone_and_names_common_kinds(tmp_path, monkeypatch):
    from lib.engine.classifier import ClassifyConfig, FileClassifier

    monkeypatch.setenv("FILE_TIDY_NO_CACHE", "1")
    asked = []

    class Factory:
        def call_with_retry(self, messages, max_retries, timeout, **shape):
            asked.append(messages[-1].content)
            return '{"category": "Documentation", "confidence": 0.9}'

    (tmp_path / "program").write_bytes(b"\x7fELF\x02\x01\x01" + bytes(200))
    (tmp_path / "blob.xyz").write_bytes(b"\x00\x01\x02")
    (tmp_path / "README").write_text("# Tool\n\nHow to build the tool.\n")
    (tmp_path / "inputrc.arrows").write_text('"\\e[A": history-search-backward\n')
    (tmp_path / "DejaVuSans.ttf").write_bytes(b"\x00\x01\x00\x00\x00\x12" + bytes(300))
    classifier = FileClassifier(Factory(), ContentExtractor(ExtractorConfig()), ClassifyConfig(language="English"))
    for name in ("program", "blob.xyz"):
        unread = classifier.classify(str(tmp_path / name))
        assert unread.category == "" and "unsupported kind" in unread.reason
    for name in ("README", "inputrc.arrows", "DejaVuSans.ttf"):
        assert classifier.classify(str(tmp_path / name)).category == "Documentation"
    assert len(asked) == 3 and "How to build the tool." in asked[0] and "history-search-backward" in asked[1]
    assert "DejaVuSans.ttf" in asked[2] and ".ttf" in asked[2]  # asked about by its name and kind
