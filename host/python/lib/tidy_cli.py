"""file-tidy: tidies folders with a language model.

    file-tidy FOLDER                     short for `file-tidy organize FOLDER`
    file-tidy organize|folders|rename|refine|providers|apply|undo|recover|history|config ...

Every change on disk goes through one validated plan, applied through the journal after
the user agreed, and can be undone. Keys come from the environment or a key file only and
are never shown. `file-tidy --help` lists the exit codes.
"""

from __future__ import annotations

import logging
import os
import sys
import threading
from typing import Mapping, Sequence

from logger import logger, open_log_file

from lib.cli.arguments import parse_arguments
from lib.cli.config import SETTINGS, resolve_settings
from lib.cli.errors import INTERRUPTED, OK, SOME_FAILED, CliError
from lib.cli.output import Output
from lib.cli.progress import Progress
from lib.cli.providers import PROVIDER_NAMES
from lib.content_cache import NO_CACHE_ENV


def _show_verbose_log() -> None:
    for handler in logger.handlers:
        if isinstance(handler, logging.StreamHandler) and not isinstance(handler, logging.FileHandler):
            handler.setLevel(logging.INFO)


def main(argv: Sequence[str] | None = None, environ: Mapping[str, str] | None = None) -> int:
    environ = os.environ if environ is None else environ
    try:
        args = parse_arguments(sys.argv[1:] if argv is None else argv)
    except SystemExit as exit:  # --help, --version, or a usage error argparse has already shown
        return exit.code if isinstance(exit.code, int) else 2
    out = Output(args.format, args.language or "English")
    try:
        given = {name: getattr(args, name, None) for name in SETTINGS}
        given["rule"] = getattr(args, "rule", None)
        given["output"] = getattr(args, "output", None)
        settings = resolve_settings(given, args.config, environ, PROVIDER_NAMES)
        out.language = settings["language"]
        open_log_file()
        if args.verbose:
            _show_verbose_log()
        if args.no_cache:  # read by the content cache wherever it is opened
            os.environ[NO_CACHE_ENV] = "1"
        from lib.cli.commands import HANDLERS
        from lib.cli.context import Context

        code = HANDLERS[args.command](Context(args, settings, environ, out, Progress(settings["language"])))
    except CliError as error:
        out.error(str(error))
        code = error.code
    except BrokenPipeError:  # the reader of our output went away (`file-tidy history | head -1`)
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        code = OK
    except KeyboardInterrupt:
        out.note("interrupted; what was already applied is journaled (see file-tidy history, file-tidy undo)")
        code = INTERRUPTED
    except Exception as error:  # an engine failure: say why, without a traceback full of paths
        out.error(f"{type(error).__name__}: {error}")
        code = SOME_FAILED
    if argv is None:  # the whole process is this command
        _end_process_if_workers_linger(code)
    return code


def _end_process_if_workers_linger(code: int) -> None:
    """After Ctrl-C, or an item that overran its time limit, worker threads may still be
    inside native model or extraction calls. Finalising the interpreter under them
    crashes it, so the process ends at once, with its output, logs and queued checkpoint
    records flushed; every journaled step is already complete on disk."""
    if threading.active_count() <= 1:
        return
    checkpoint = sys.modules.get("lib.task_checkpoint")
    if checkpoint is not None:  # so that --resume redoes only the files in flight
        try:
            checkpoint.task_checkpoint.flush()
        except Exception:  # a checkpoint that cannot be written only costs a longer resume
            pass
    logging.shutdown()
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except (OSError, ValueError):
            pass
    os._exit(code)


if __name__ == "__main__":
    sys.exit(main())
