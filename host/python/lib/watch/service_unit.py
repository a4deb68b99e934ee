"""A systemd user unit that runs the watcher, for `file-tidy watch --print-service`."""

from __future__ import annotations

from typing import Sequence


def _quoted(word: str) -> str:
    """One word of an ExecStart line: in double quotes, with the characters systemd treats
    specially escaped (a % starts a specifier, a $ a variable)."""
    escaped = word.replace("\\", "\\\\").replace('"', '\\"').replace("%", "%%").replace("$", "$$")
    return f'"{escaped}"'


def service_unit(command: Sequence[str], folder: str) -> str:
    exec_start = " ".join(_quoted(word) for word in command)
    return f"""\
# ~/.config/systemd/user/file-tidy-watch.service
# then: systemctl --user daemon-reload && systemctl --user enable --now file-tidy-watch
[Unit]
Description=file-tidy: sort new files in {folder.replace('%', '%%')}

[Service]
Type=simple
ExecStart={exec_start}
# Ctrl-C's signal: the batch being applied is finished first.
KillSignal=SIGINT
SuccessExitStatus=130
TimeoutStopSec=120
Restart=on-failure
RestartSec=30

[Install]
WantedBy=default.target
"""
