"""Where the tool's words go: results on stdout (text, json or jsonl), messages on stderr.

Every line passes the logger's redaction first, so a key this run knows (or a piece of it)
never reaches the screen. Messages on stderr are also masked by pattern; result lines (file
names) only lose the known keys, so that a file called `sk-learn-notes.txt` stays readable.
Text lines show control, bidi and invisible characters as escapes (`logger.visible`); JSON
documents stay exact: the same characters are written there as JSON escapes.
"""

from __future__ import annotations

import json
import os
import sys
import threading
from typing import Any

from logger import redact, visible, visible_json

from lib.cli.messages import translate

FORMATS = ("text", "json", "jsonl")
PROGRAM_ENV = "FILE_TIDY_PROGRAM"


def program_name() -> str:
    return os.environ.get(PROGRAM_ENV, "").strip() or "file-tidy"


class Output:
    def __init__(self, format: str = "text", language: str = "English") -> None:
        self.format = format
        self.language = language
        self._lock = threading.Lock()

    @property
    def is_text(self) -> bool:
        return self.format == "text"

    def t(self, english: str, **values: Any) -> str:
        """The message in the user's language, with its values filled in; {program} is the
        command the person started (`scripts/tidy` sets FILE_TIDY_PROGRAM to its own path)."""
        return translate(english, self.language).format(program=program_name(), **values)

    def line(self, text: str = "") -> None:
        """A result line (text format only)."""
        if self.is_text:
            self._write(sys.stdout, visible(redact(text, by_pattern=False)))

    def say(self, english: str, **values: Any) -> None:
        """A translated result line (text format only)."""
        self.line(self.t(english, **values))

    def note(self, english: str, **values: Any) -> None:
        """A translated message on stderr, in every format."""
        self._write(sys.stderr, visible(redact(self.t(english, **values))))

    def error(self, message: str) -> None:
        prefix = translate("error: ", self.language)
        self._write(sys.stderr, visible(redact(prefix + message)))

    def document(self, value: Any) -> None:
        """The whole result as one JSON document (json) or one object per line (jsonl: a list is
        written item by item)."""
        if self.format == "json":
            self._write(sys.stdout, visible_json(redact(json.dumps(value, ensure_ascii=False, indent=2),
                                                        by_pattern=False)))
        elif self.format == "jsonl":
            for item in value if isinstance(value, list) else [value]:
                self._write(sys.stdout, visible_json(redact(json.dumps(item, ensure_ascii=False), by_pattern=False)))

    def _write(self, stream, text: str) -> None:
        with self._lock:
            print(text, file=stream, flush=True)
