"""The host's shared logger: `from logger import logger`.

Writes to stderr and to a rotating file in the user's state folder. Every record
passes a redaction filter first, so API keys and tokens never reach a log in the
clear, whatever the caller put into the message.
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


def register_secret(value: object) -> None:
    """Masks this exact text wherever it appears later, whatever its format."""
    if isinstance(value, str) and len(value.strip()) >= 4:
        with _known_secrets_lock:
            _known_secrets.add(value.strip())


def redact(text: object, by_pattern: bool = True) -> str:
    """The text with every registered secret and every URL's user-info masked, and with
    `by_pattern` every text that looks like a key, token or password too."""
    result = text if isinstance(text, str) else str(text)
    with _known_secrets_lock:
        secrets = sorted(_known_secrets, key=len, reverse=True)
    for secret in secrets:
        result = result.replace(secret, _MASK)
    result = _URL_USER_INFO.sub(r"\g<scheme>" + _MASK + "@", result)
    if by_pattern:
        for pattern, replacement in _SECRET_PATTERNS:
            result = pattern.sub(replacement, result)
    return result


class RedactingFilter(logging.Filter):
    """Formats the message once, masks secrets in it and in any traceback text."""

    def filter(self, record: logging.LogRecord) -> bool:
        if getattr(record, "_file_tidy_redacted", False):
            return True
        try:
            message = record.getMessage()
        except Exception:  # a broken format string must not lose the record
            message = f"{record.msg!r} {record.args!r}"
        record.msg = redact(message)
        record.args = None
        if record.exc_info and not record.exc_text:
            record.exc_text = logging.Formatter().formatException(record.exc_info)
        if record.exc_text:
            record.exc_text = redact(record.exc_text)
        if record.stack_info:
            record.stack_info = redact(record.stack_info)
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
