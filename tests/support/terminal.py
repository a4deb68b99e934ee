"""A command run on a pseudo-terminal, as a person at a terminal would see and answer it."""

from __future__ import annotations

import fcntl
import os
import pty
import select
import struct
import subprocess
import termios
import time
from typing import Callable, Mapping, Sequence



def run_on_pty(command: Sequence[str], env: Mapping[str, str], answers=(), *, size=(24, 120),
               timeout: float = 120) -> tuple[int, bytes]:
    """Runs `command` with a pseudo-terminal of `size` (lines, columns) as stdin, stdout and
    stderr, typing each answer (bytes, or a callable returning them) when its question
    appears; returns (exit code, everything the terminal received). Each question is
    answered once: the question marks already answered are blanked as NUL bytes."""
    answers = list(answers)
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], size[1], 0, 0))
    child = subprocess.Popen(list(command), stdin=slave, stdout=slave, stderr=slave, env=dict(env), close_fds=True)
    os.close(slave)
    received, deadline = b"", time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the child closed its side
                break
            if not chunk:
                break
            received += chunk
            if answers and answers[0][0] in received:
                reply = answers.pop(0)[1]
                os.write(master, reply() if callable(reply) else reply)
                received = received.replace(b"?", b"\x00")
        elif child.poll() is not None:
            break
    os.close(master)
    return child.wait(timeout=30), received.replace(b"\x00", b"?")
