"""Legacy-encoded text samples made of real, published prose: the translations that
Debian's packages install as gettext catalogues (/usr/share/locale/<lang>/LC_MESSAGES).

Each sample is a few hundred characters of one language's translated messages, encoded
with one legacy code page. Only messages that the code page can hold are used, so the
sample decodes back to exactly the text that went in.
"""

from __future__ import annotations

import gettext
import re
from pathlib import Path

LOCALE_ROOT = Path("/usr/share/locale")

# (language folder, Python codec); the codec names what a reader must recognise.
ENCODINGS = [
    ("ru", "cp1251"), ("ru", "koi8_r"), ("ru", "iso8859_5"), ("ru", "cp866"), ("ru", "mac_cyrillic"),
    ("bg", "cp1251"), ("uk", "koi8_u"),
    ("el", "cp1253"), ("el", "iso8859_7"),
    ("he", "cp1255"), ("he", "iso8859_8"),
    ("ar", "cp1256"), ("ar", "iso8859_6"),
    ("tr", "cp1254"), ("tr", "iso8859_9"),
    ("pl", "cp1250"), ("cs", "iso8859_2"), ("hu", "cp1250"),
    ("lt", "cp1257"), ("th", "tis_620"), ("vi", "cp1258"),
    ("ja", "shift_jis"), ("ja", "euc_jp"), ("ja", "iso2022_jp"),
    ("zh_CN", "gb18030"), ("zh_TW", "big5"), ("ko", "euc_kr"),
    ("fr", "cp1252"), ("de", "iso8859_15"),
]

_PRINTF = re.compile(r"%[-#0 +'I]*\d*(?:\.\d+)?[hlLqjzt]*[diouxXeEfFgGaAcspn%]|&|_|\\[nt]")


def _messages(language: str):
    """Translated messages of the language's catalogues, longest packages first, each
    message cleaned of format directives and accelerator marks."""
    folder = LOCALE_ROOT / language / "LC_MESSAGES"
    catalogues = sorted(folder.glob("*.mo"), key=lambda p: (-p.stat().st_size, p.name))
    for catalogue in catalogues:
        try:
            with catalogue.open("rb") as handle:
                translations = gettext.GNUTranslations(handle)
        except Exception:  # a catalogue that gettext cannot parse adds nothing
            continue
        for original, translated in sorted(translations._catalog.items(), key=lambda kv: str(kv[0])):
            if not original or not isinstance(translated, str):
                continue
            text = " ".join(_PRINTF.sub("", translated).split())
            # Messages of a few words carry little of a language's statistics.
            if len(text) >= 25 and sum(ch.isalpha() and not ch.isascii() for ch in text) >= 5:
                yield text


def sample_text(language: str, codec: str, length: int = 600) -> str | None:
    """About length characters of the language's messages that the codec can encode,
    one per line; None when the system has too few of them."""
    lines, size = [], 0
    for message in _messages(language):
        try:
            message.encode(codec)
        except UnicodeEncodeError:
            continue
        lines.append(message)
        size += len(message) + 1
        if size >= length:
            return "\n".join(lines)
    return None


def samples(length: int = 600):
    """(label, text, encoded bytes) for every encoding the system has text for."""
    for language, codec in ENCODINGS:
        text = sample_text(language, codec, length)
        if text is not None:
            yield f"{language}-{codec}", text, text.encode(codec)
