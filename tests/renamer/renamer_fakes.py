"""Small stand-ins for the host modules the renamer binds and calls.

`install()` puts them into sys.modules under the host's names; it must run before
`lib.engine.renamer` is imported, because the renamer binds its host names once per process.
"""
import sys
import threading
import types
from dataclasses import dataclass


class RecordingLogger:
    def __init__(self):
        self._lock = threading.Lock()
        self.lines = []

    def _write(self, level, text):
        with self._lock:
            self.lines.append((level, text))

    def info(self, text):
        self._write("info", text)

    def warning(self, text):
        self._write("warning", text)

    def error(self, text):
        self._write("error", text)

    def clear(self):
        with self._lock:
            self.lines.clear()


@dataclass
class RenameResult:
    original_path: str
    original_name: str
    new_name: str
    status: str
    error: str = ""


class AIClientFactory:
    """Only the declared kind of the renamer's first parameter."""


class RecordingTemplateForge:
    """Records every `rename` call and answers with a recognisable prompt pair."""

    calls = []
    answer = None  # when set: a callable(**kwargs) giving the result

    @staticmethod
    def rename(**kwargs):
        RecordingTemplateForge.calls.append(kwargs)
        if RecordingTemplateForge.answer is not None:
            return RecordingTemplateForge.answer(**kwargs)
        return ("SYSTEM " + kwargs["filename"], "USER " + kwargs["content"])


def module(name, **attributes):
    mod = types.ModuleType(name)
    mod.__dict__.update(attributes)
    return mod


def install(logger=True, ai_client=True, result_accumulator=True, template_forge=True):
    """Installs the chosen fakes; a False leaves that module unimportable."""
    import lib.engine  # the real package, so only the leaf modules are faked

    fakes = {
        "logger": logger and module("logger", logger=RecordingLogger()),
        "lib.engine.ai_client": ai_client and module("lib.engine.ai_client",
                                                     AIClientFactory=AIClientFactory),
        "lib.engine.result_accumulator": result_accumulator
        and module("lib.engine.result_accumulator", RenameResult=RenameResult),
        "lib.engine.template_forge": template_forge
        and module("lib.engine.template_forge", TemplateForge=RecordingTemplateForge),
    }
    for name, fake in fakes.items():
        sys.modules[name] = fake if fake else None  # None makes the import fail
    return fakes
