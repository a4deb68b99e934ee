import os
import subprocess
import sys
import textwrap
import threading
from types import SimpleNamespace

import pytest

import renamer_fakes

FAKES = renamer_fakes.install()
HOST_LOGGER = FAKES["logger"].logger

import lib.engine.renamer as renamer_module  # noqa: E402  (after the fakes, on purpose)


class FakeExtractor:
    def __init__(self, text="", error="", raises=None):
        self.text, self.error, self.raises = text, error, raises
        self.calls = []

    def extract(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        if self.raises is not None:
            raise self.raises
        return SimpleNamespace(error=self.error, text=self.text)


class FakeClient:
    def __init__(self, answer="Model name", raises=None):
        self.answer, self.raises = answer, raises
        self.calls = []
        self._lock = threading.Lock()

    def call_with_retry(self, *args, **kwargs):
        with self._lock:
            self.calls.append((args, kwargs))
        if self.raises is not None:
            raise self.raises
        return self.answer(args[0]) if callable(self.answer) else self.answer


@pytest.fixture
def renamer():
    return renamer_module


@pytest.fixture
def host_log():
    HOST_LOGGER.clear()
    yield HOST_LOGGER
    HOST_LOGGER.clear()


@pytest.fixture
def forge():
    forge = renamer_fakes.RecordingTemplateForge
    forge.calls.clear()
    forge.answer = None
    yield forge
    forge.calls.clear()
    forge.answer = None


def make_renamer(text="Enough content for the model.", answer="Model name", config=None,
                 extractor=None, client=None):
    extractor = extractor or FakeExtractor(text=text)
    client = client or FakeClient(answer=answer)
    config = config or renamer_module.RenameConfig()
    return renamer_module.FileRenamer(client, extractor, config), extractor, client


def run_child(script, timeout=60):
    """Runs a script in a fresh interpreter (load-time behaviour, threads that could hang)."""
    here = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ)
    # Absolute entries: the child runs in this folder, the parent may not.
    inherited = [os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    env["PYTHONPATH"] = os.pathsep.join([here] + inherited)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True,
                          text=True, timeout=timeout, env=env, cwd=here)
