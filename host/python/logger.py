"""The host's shared logger: `from logger import logger`.

Writes to stderr and to a rotating file in the user's state folder. Every record
passes a redaction filter first, so API keys and tokens (and pieces of them) never reach
a log in the clear, whatever the caller put into the message, and control characters in
file names or server answers are written as escapes (`visible`).
"""

from __future__ import annotations

import logging
import logging.handlers
import os
import re
import stat
import sys
import threading
from pathlib import Path

LOGGER_NAME = "file_tidy"
LOG_FILE_NAME = "file-tidy.log"
STATE_DIR_ENV = "FILE_TIDY_STATE_DIR"
LOG_LEVEL_ENV = "FILE_TIDY_LOG_LEVEL"

_MASK = "***"

# Patterns that find secrets in free text; each keeps a recognisable prefix and masks the rest.
_SECRET_PATTERNS = [
    (re.compile(r"\bsk-[A-Za-z0-9_\-]{6,}"), "sk-" + _MASK),
    (re.compile(r"\b(Bearer|Basic|Token)\s+[A-Za-z0-9._~+/=\-]{6,}", re.IGNORECASE), r"\1 " + _MASK),
    (
        re.compile(
            r"""(?P<name>\b[\w\-]*(?:key|token|secret|password|passwd|密钥)[\w\-]*)"""
            r"""(?P<sep>["']?\s*[=:]\s*["']?)(?P<value>[^\s"',;&}\]]+)""",
            re.IGNORECASE,
        ),
        r"\g<name>\g<sep>" + _MASK,
    ),
]

# The user-info of a URL ("http://user:pass@host/v1"): masked whole, whatever it holds.
_URL_USER_INFO = re.compile(r"(?P<scheme>\b[A-Za-z][A-Za-z0-9+.\-]*://)[^/?#\s]*@")

_known_secrets: set[str] = set()
_known_secrets_lock = threading.Lock()
# A run of this many characters of a secret is treated as the secret: a server that echoes a
# key cut short or only its tail must not get that piece shown or stored.
SECRET_PIECE = 8
# Every SECRET_PIECE-character piece of every registered secret, rebuilt on registration,
# and the secrets longest first (those shorter than a piece are matched whole).
_secret_pieces: frozenset[str] = frozenset()
_whole_secrets: tuple[str, ...] = ()


def register_secret(value: object) -> None:
    """Masks this text, and any run of SECRET_PIECE or more of its characters, wherever it
    appears later, whatever its format."""
    global _secret_pieces, _whole_secrets
    if isinstance(value, str) and len(value.strip()) >= 4:
        secret = value.strip()
        with _known_secrets_lock:
            if secret in _known_secrets:
                return
            _known_secrets.add(secret)
            _whole_secrets = tuple(sorted(_known_secrets, key=len, reverse=True))
            _secret_pieces = _secret_pieces | {secret[at:at + SECRET_PIECE]
                                               for at in range(len(secret) - SECRET_PIECE + 1)}


def _without_secret_pieces(text: str, pieces: frozenset[str]) -> str:
    """`text` with each run made of overlapping secret pieces replaced by one mask. A run shared
    with a secret of SECRET_PIECE or more characters is exactly such a union of pieces."""
    covered_until = -1
    runs: list[list[int]] = []
    for at in range(len(text) - SECRET_PIECE + 1):
        if text[at:at + SECRET_PIECE] in pieces:
            if at <= covered_until and runs:
                runs[-1][1] = at + SECRET_PIECE
            else:
                runs.append([at, at + SECRET_PIECE])
            covered_until = at + SECRET_PIECE
    if not runs:
        return text
    kept, start = [], 0
    for begin, end in runs:
        kept.append(text[start:begin])
        kept.append(_MASK)
        start = end
    kept.append(text[start:])
    return "".join(kept)


def redact(text: object, by_pattern: bool = True) -> str:
    """The text with every registered secret (and every run of SECRET_PIECE of its characters)
    and every URL's user-info masked, and with `by_pattern` every text that looks like a key,
    token or password too."""
    result = text if isinstance(text, str) else str(text)
    secrets, pieces = _whole_secrets, _secret_pieces
    for secret in secrets:
        if secret in result:
            result = result.replace(secret, _MASK)
    if pieces and len(result) >= SECRET_PIECE:
        result = _without_secret_pieces(result, pieces)
    result = _URL_USER_INFO.sub(r"\g<scheme>" + _MASK + "@", result)
    if by_pattern:
        for pattern, replacement in _SECRET_PATTERNS:
            result = pattern.sub(replacement, result)
    return result


# What a terminal would act on or hide instead of showing: C0 and C1 controls, DEL, line and
# paragraph separators, bidi overrides and isolates, direction marks, zero-width and other
# format characters, and lone surrogates (bytes of a file name that are not UTF-8).
_INVISIBLE_CLASS = (
    "\x7f-\x9f\xad\u0600-\u0605\u061c\u06dd\u070f\u0890\u0891\u08e2\u180e"
    "\u200b-\u200f\u2028-\u202e\u2060-\u2064\u2066-\u206f\ufeff\ufff9-\ufffb"
    "\U000110bd\U000110cd\U00013430-\U0001343f\U0001bca0-\U0001bca3\U0001d173-\U0001d17a"
    "\U000e0001\U000e0020-\U000e007f\ud800-\udfff")
_UNSHOWABLE = re.compile(f"[\x00-\x1f{_INVISIBLE_CLASS}]")
# `json.dumps` escapes C0 controls itself; the rest of its whitespace is the layout.
_UNSHOWABLE_IN_JSON = re.compile(f"[{_INVISIBLE_CLASS}]")
_C_ESCAPES = {"\a": "\\a", "\b": "\\b", "\t": "\\t", "\n": "\\n", "\v": "\\v", "\f": "\\f",
              "\r": "\\r", "\x1b": "\\e"}


def _escape(found: re.Match) -> str:
    char = found.group()
    if char in _C_ESCAPES:
        return _C_ESCAPES[char]
    code = ord(char)
    if 0xDC80 <= code <= 0xDCFF:  # a byte that is not UTF-8, as Python decodes file names
        return f"\\x{code - 0xDC00:02x}"
    if code <= 0xFF:
        return f"\\x{code:02x}"
    return f"\\u{code:04x}" if code <= 0xFFFF else f"\\U{code:08x}"


def visible(text: object) -> str:
    """The text as it may go to a terminal or a log: every control, bidi or invisible
    formatting character is written as an escape (`\\e`, `\\x9b`, `\\u202e`), as `ls` and
    `git` quote names, so that a file name or a server's message cannot move the cursor,
    retitle the window or reorder what is shown. Everything else is kept as it is."""
    result = text if isinstance(text, str) else str(text)
    return _UNSHOWABLE.sub(_escape, result)


def _json_escape(found: re.Match) -> str:
    code = ord(found.group())
    if code > 0xFFFF:  # as a surrogate pair, the way JSON writes characters beyond the BMP
        code -= 0x10000
        return f"\\u{0xD800 + (code >> 10):04x}\\u{0xDC00 + (code & 0x3FF):04x}"
    return f"\\u{code:04x}"


def visible_json(text: str) -> str:
    """A JSON document (as `json.dumps` writes it) with the same characters `visible` quotes
    written as JSON escapes: what it decodes to stays exact, and a terminal shows it safely.
    Such characters can only stand inside JSON strings, where an escape means the same."""
    return _UNSHOWABLE_IN_JSON.sub(_json_escape, text)


def _visible_lines(text: str) -> str:
    return "\n".join(visible(line) for line in text.split("\n"))


class RedactingFilter(logging.Filter):
    """Formats the message once, masks secrets in it and in any traceback text, and quotes
    the characters a terminal would act on (one record stays one line)."""

    def filter(self, record: logging.LogRecord) -> bool:
        if getattr(record, "_file_tidy_redacted", False):
            return True
        try:
            message = record.getMessage()
        except Exception:  # a broken format string must not lose the record
            message = f"{record.msg!r} {record.args!r}"
        record.msg = visible(redact(message))
        record.args = None
        if record.exc_info and not record.exc_text:
            record.exc_text = logging.Formatter().formatException(record.exc_info)
        if record.exc_text:
            record.exc_text = _visible_lines(redact(record.exc_text))
        if record.stack_info:
            record.stack_info = _visible_lines(redact(record.stack_info))
        record._file_tidy_redacted = True
        return True


def state_dir() -> Path:
    """The folder for the tool's logs and resumable state (created on demand by callers)."""
    override = os.environ.get(STATE_DIR_ENV)
    if override:
        return Path(override)
    base = os.environ.get("XDG_STATE_HOME") or os.path.join(os.path.expanduser("~"), ".local", "state")
    return Path(base) / "file-tidy"


def ensure_state_dir() -> Path:
    folder = state_dir()
    folder.mkdir(parents=True, exist_ok=True, mode=0o700)
    return folder


def _open_private(path: str, flags: int) -> int:
    """Opens the log readable by its owner alone, also a log left readable by an older run."""
    descriptor = os.open(path, flags, 0o600)
    if stat.S_ISREG(os.fstat(descriptor).st_mode):
        os.fchmod(descriptor, 0o600)
    return descriptor


class PrivateLogFile(logging.handlers.RotatingFileHandler):
    """The rotating log file, created 0600. When it cannot be written (a full disk), says so
    once on stderr and goes on, instead of a traceback for every record."""

    _failure_told = False

    def _open(self):
        return open(self.baseFilename, self.mode, encoding=self.encoding, errors=self.errors, opener=_open_private)

    def handleError(self, record: logging.LogRecord) -> None:
        if self._failure_told:
            return
        self._failure_told = True
        error = sys.exc_info()[1]
        reason = error.strerror if isinstance(error, OSError) and error.strerror else type(error).__name__
        try:
            sys.stderr.write(f"file-tidy: cannot write the log {self.baseFilename} ({reason}); going on without it\n")
            sys.stderr.flush()
        except (OSError, ValueError):
            pass


def _stderr_level() -> int:
    name = os.environ.get(LOG_LEVEL_ENV, "WARNING").upper()
    level = logging.getLevelName(name)
    return level if isinstance(level, int) else logging.WARNING


# The log file is opened when the program starts (`open_log_file`), not at import: importing
# this module creates no folder and writes no file.
_FORMATTER = logging.Formatter("%(asctime)s %(levelname)s [%(threadName)s] %(message)s")
_REDACTING = RedactingFilter()


def _build_logger() -> logging.Logger:
    log = logging.getLogger(LOGGER_NAME)
    log.setLevel(logging.INFO)
    log.addFilter(_REDACTING)
    console = logging.StreamHandler(sys.stderr)
    console.setLevel(_stderr_level())
    console.setFormatter(_FORMATTER)
    console.addFilter(_REDACTING)
    log.addHandler(console)
    return log


_file_lock = threading.Lock()


def open_log_file() -> Path | None:
    """Writes the shared logger's records to the rotating log file of the state folder too,
    from now on. The program calls it once when it starts (importing this module opens no
    file and creates no folder); a later call adds nothing. The file's path, or None when no
    state folder can be written (a read-only home): stderr alone still works then."""
    with _file_lock:
        for handler in logger.handlers:
            if isinstance(handler, PrivateLogFile):
                return Path(handler.baseFilename)
        try:
            log_path = ensure_state_dir() / LOG_FILE_NAME
            to_file = PrivateLogFile(log_path, maxBytes=1_000_000, backupCount=3, encoding="utf-8")
        except OSError:
            return None
        to_file.setLevel(logging.INFO)
        to_file.setFormatter(_FORMATTER)
        to_file.addFilter(_REDACTING)
        logger.addHandler(to_file)
        return log_path


logger = _build_logger()
