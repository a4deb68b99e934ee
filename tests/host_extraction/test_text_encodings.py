"""Legacy-encoded text files come out as the characters their author typed."""

import pytest

import charset_samples
from lib.engine.content_extractor import ContentExtractor, ExtractorConfig

JAPANESE = "会議の議事録です。来月の予算について話し合いました。"
TRADITIONAL = "會議記錄：下個月的預算已經通過，請各部門準備報告。"
KOREAN = "회의록입니다. 다음 달 예산이 통과되었습니다. 각 부서는 보고서를 준비하십시오."
SIMPLIFIED = "会议纪要：下个月的预算已经通过，请各部门准备报告。"
RUSSIAN = "Протокол собрания. Бюджет на следующий месяц утверждён, отделы готовят отчёты."

ENCODED_SAMPLES = [
    ("shift_jis", JAPANESE), ("euc_jp", JAPANESE), ("big5", TRADITIONAL), ("euc_kr", KOREAN),
    ("gbk", SIMPLIFIED), ("gb18030", SIMPLIFIED + "𠀀"), ("cp1251", RUSSIAN), ("koi8_r", RUSSIAN),
    ("cp1252", "Résumé – “naïve” café, 50 € à payer, s’il vous plaît."),
    ("latin-1", "Grüße aus München, garçon à côté de l'hôtel."),
]


@pytest.mark.parametrize("encoding,text", ENCODED_SAMPLES, ids=[s[0] for s in ENCODED_SAMPLES])
def test_legacy_encodings_are_detected(tmp_path, encoding, text):
    path = tmp_path / "minutes.txt"
    path.write_bytes(("\n".join([text] * 3)).encode(encoding))
    result = ContentExtractor(ExtractorConfig()).extract(str(path), max_chars=2000)
    assert not result.error
    assert result.text == "\n".join([text] * 3)


@pytest.mark.parametrize("data,expected", [
    # Two words are too few for the detector: GB18030 is kept for Chinese as before,
    # and bytes that are no GB18030 read as Windows-1252.
    ("报告".encode("gb18030"), "报告"),
    ("Prix: 5 € net".encode("cp1252"), "Prix: 5 € net"),
    (b"caf\xe9 \x81", "café \x81"),  # 0x81 is undefined in Windows-1252: plain Latin-1
])
def test_short_texts_fall_back_to_chinese_then_western(tmp_path, data, expected):
    path = tmp_path / "short.txt"
    path.write_bytes(data)
    assert ContentExtractor(ExtractorConfig()).extract(str(path), max_chars=100).text == expected


# Published translations in legacy code pages (charset_samples.py): Cyrillic, Greek,
# Hebrew, Arabic, Turkish, Central European, Baltic, Thai, Vietnamese, Japanese, Chinese,
# Korean and Western text, each a few hundred characters long.
LEGACY_SAMPLES = list(charset_samples.samples())


@pytest.mark.parametrize("label,text,data", LEGACY_SAMPLES, ids=[s[0] for s in LEGACY_SAMPLES])
def test_published_text_in_legacy_code_pages_reads_back_exactly(tmp_path, label, text, data):
    path = tmp_path / "notes.txt"
    path.write_bytes(data)
    result = ContentExtractor(ExtractorConfig()).extract(str(path), max_chars=10 * len(text))
    assert not result.error
    assert result.text == text


def test_the_legacy_sample_set_covers_a_dozen_code_pages():
    # The set is built from the system's translations; too few of them would leave the
    # detection untested rather than failing it.
    assert len({label.split("-", 1)[1] for label, _, _ in LEGACY_SAMPLES}) >= 12
