"""What every command handler gets: its arguments, the settings, the environment, where its
words go, how its progress is shown, and the folder locks it holds."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any, Mapping

from lib.cli.config import Settings
from lib.cli.output import Output
from lib.cli.progress import Progress
from lib.folder_locks import FolderLocks


@dataclass
class Context:
    args: Any
    settings: Settings
    environ: Mapping[str, str]
    out: Output
    progress: Progress
    locks: FolderLocks = field(default_factory=FolderLocks)  # the folders this command may change
