"""The driver suite runs against fake host modules, installed before the engine loads."""
import os
import subprocess
import sys
import textwrap

import pytest

import fake_host

fake_host.install()

import lib.engine.pipeline_driver as pipeline_driver  # noqa: E402  (after the fakes)


@pytest.fixture(autouse=True)
def host():
    """The controller of the fake host, with every answer and record reset."""
    fake_host.HOST.reset()
    yield fake_host.HOST


@pytest.fixture
def make_driver():
    """PipelineDriver over a fresh option dictionary built from the named options."""

    def make(**options):
        return pipeline_driver.PipelineDriver(dict(options))

    return make


@pytest.fixture
def builtin_model():
    """Makes the host's built-in model loaded; a test may change its file path."""
    fake_host.local_model_state.loaded = True
    fake_host.local_model_state.path = "C:\\models\\qwen2.5-7b.gguf"
    return fake_host.local_model_state


def run_in_child(code, timeout=60, skip=()):
    """Runs `code` in a fresh interpreter with the fakes installed (all but `skip`), for
    load-time behaviour and for threaded runs that could hang. Returns the finished process."""
    prelude = textwrap.dedent(f"""
        import sys
        sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
        import fake_host
        fake_host.install(skip={tuple(skip)!r})
    """)
    return subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code)],
                          capture_output=True, text=True, timeout=timeout)
