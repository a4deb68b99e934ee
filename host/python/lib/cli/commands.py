"""Subcommand name -> handler."""

from __future__ import annotations

from lib.cli.info_commands import cache_command, config_command, providers_command, refine_command
from lib.cli.jobs import folders_command, organize_command, rename_command
from lib.cli.review_command import review_command
from lib.cli.shell_docs import completion_command, manual_command
from lib.cli.watch_command import watch_command
from lib.cli.state_commands import apply_command, history_command, recover_command, undo_command

HANDLERS = {
    "organize": organize_command,
    "folders": folders_command,
    "review": review_command,
    "rename": rename_command,
    "refine": refine_command,
    "providers": providers_command,
    "apply": apply_command,
    "undo": undo_command,
    "recover": recover_command,
    "history": history_command,
    "config": config_command,
    "cache": cache_command,
    "completion": completion_command,
    "man": manual_command,
    "watch": watch_command,
}
