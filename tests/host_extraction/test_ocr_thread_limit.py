"""Tesseract's OpenMP threads are limited to one per recognition, since the extractor's
callers bring their own threads. libgomp reads the limit once, when it is loaded with
the module, so each case runs in a fresh interpreter."""

import ctypes.util
import os
import subprocess
import sys

import pytest

CHILD = """
import ctypes, os
import lib.engine.content_extractor
print(os.environ["OMP_THREAD_LIMIT"], ctypes.CDLL("libgomp.so.1").omp_get_thread_limit())
"""


@pytest.mark.skipif(not ctypes.util.find_library("gomp"), reason="Tesseract built without OpenMP")
@pytest.mark.parametrize("user_value,expected", [(None, "1 1"), ("3", "3 3")])
def test_openmp_limit_is_set_before_the_ocr_library_loads(user_value, expected):
    environ = {name: value for name, value in os.environ.items() if name != "OMP_THREAD_LIMIT"}
    if user_value is not None:
        environ["OMP_THREAD_LIMIT"] = user_value
    completed = subprocess.run([sys.executable, "-c", CHILD], env=environ, capture_output=True,
                               text=True, timeout=60)
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout.split() == expected.split()
