"""Web pages give the text a reader sees, in the encoding the page was saved in."""

import pytest

from lib.engine.content_extractor import ContentExtractor, ExtractorConfig


def page_text(tmp_path, data: bytes, max_chars=2000):
    path = tmp_path / "page.html"
    path.write_bytes(data)
    return ContentExtractor(ExtractorConfig()).extract(str(path), max_chars=max_chars)


HTML_CASES = [
    ("entities",
     "<p>Fish &amp; chips &hellip; caf&eacute;&nbsp;bar &#x4E2D;&#25991; &lt;b&gt; &euro;5</p>".encode(),
     "Fish & chips … café\xa0bar 中文 <b> €5"),
    ("attribute_holding_a_bracket",
     b'<div title="a > b" data-x=\'<p>\'>visible</div><img alt="x>y" src=a.png>after',
     "visible\nafter"),
    ("hidden_content",
     b"<head><title>Report</title><style>p{color:red}</style><script>if (a<b) x='</p>'</script></head>"
     b"<body><template><p>not shown</p></template><noscript>nojs</noscript><!-- a comment -->"
     b"<p>shown</p></body>",
     "Report\nshown"),
    ("blocks_and_cells",
     b"<h1>Title</h1>Intro <b>bold</b> text<ul><li>one</li><li>two</li></ul>"
     b"<table><tr><td>a</td><td>b</td></tr><tr><th>c</th><td>d</td></tr></table>line<br>break",
     "Title\nIntro bold text\none\ntwo\na\tb\nc\td\nline\nbreak"),
    ("markup_white_space_and_pre",
     b"<p>one\n   two</p><pre>keep\n  this</pre>",
     "one two\nkeep\nthis"),
    ("meta_charset",
     '<html><head><meta charset="gbk"><title>报告</title></head><body><p>会议纪要</p></body></html>'.encode("gbk"),
     "报告\n会议纪要"),
    ("http_equiv_charset",
     '<html><head><meta http-equiv="Content-Type" content="text/html; charset=shift_jis">'
     '</head><body><p>議事録です</p></body></html>'.encode("shift_jis"),
     "議事録です"),
    ("undeclared_legacy_encoding",
     "<p>Протокол собрания. Бюджет на следующий месяц утверждён, отделы готовят отчёты.</p>".encode("cp1251"),
     "Протокол собрания. Бюджет на следующий месяц утверждён, отделы готовят отчёты."),
    ("byte_order_mark", "\ufeff<p>Grüße</p>".encode("utf-16"), "Grüße"),
    ("broken_markup", b"<p>open <b>never closed <div>inner</p> tail &bogus; </", "open never closed\ninner tail &bogus;"),
]


@pytest.mark.parametrize("data,expected", [c[1:] for c in HTML_CASES], ids=[c[0] for c in HTML_CASES])
def test_visible_text_of_pages(tmp_path, data, expected):
    result = page_text(tmp_path, data)
    assert not result.error
    assert result.method == "html"
    assert result.text == expected


def test_deeply_nested_and_endless_pages_are_bounded(tmp_path):
    deep = page_text(tmp_path, b"<div>" * 200_000 + b"deep text" + b"</div>" * 200_000)
    assert deep.error or "deep text" in deep.text
    long = page_text(tmp_path, b"<p>word</p>" * 500_000, max_chars=100)
    assert long.truncated and len(long.text) <= 100


def test_pages_without_text_report_an_error(tmp_path):
    assert page_text(tmp_path, b"<html><script>only()</script></html>").error
    assert page_text(tmp_path, b"\x00\x01binary\x00" * 100).error
