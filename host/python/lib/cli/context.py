"""What every command handler gets: its arguments, the settings, the environment, where its
words go and how its progress is shown."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Mapping

from lib.cli.config import Settings
from lib.cli.output import Output
from lib.cli.progress import Progress


@dataclass
class Context:
    args: Any
    settings: Settings
    environ: Mapping[str, str]
    out: Output
    progress: Progress
