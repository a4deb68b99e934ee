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
import signal
import sys
import threading
from typing import Mapping, Sequence

from logger import LOG_LEVEL_ENV, logger, open_log_file

from lib.cli.arguments import parse_arguments
from lib.cli.config import SETTINGS, resolve_settings
from lib.cli.errors import INTERRUPTED, OK, SOME_FAILED, CliError
from lib.cli.output import Output
from lib.cli.progress import Progress
from lib.cli.providers import PROVIDER_NAMES
from lib.content_cache import NO_CACHE_ENV


def _route_log(verbose: bool, environ: Mapping[str, str]) -> None:
    """The tool's log goes to its file; stderr shows it only with -v (or FILE_TIDY_LOG_LEVEL),
    since the command's own lines already say what a person needs. The engine modules' own
    loggers ("lib.engine.ai_client" retries) join the same handlers instead of Python's
    bare last-resort output."""
    level = logging.INFO if verbose else None
    if level is None and environ.get(LOG_LEVEL_ENV):
        level = logging.getLevelName(environ[LOG_LEVEL_ENV].upper())
    for handler in logger.handlers:
        if isinstance(handler, logging.StreamHandler) and not isinstance(handler, logging.FileHandler):
            handler.setLevel(level if isinstance(level, int) else logging.CRITICAL + 1)
    engine_log = logging.getLogger("lib")
    engine_log.propagate = False
    engine_log.setLevel(logging.INFO)
    for handler in logger.handlers:
        if handler not in engine_log.handlers:
            engine_log.addHandler(handler)


def main(argv: Sequence[str] | None = None, environ: Mapping[str, str] | None = None) -> int:
    environ = os.environ if environ is None else environ
    if argv is None:  # the whole process is this command
        _stop_on_interrupt()
    try:
        args = parse_arguments(sys.argv[1:] if argv is None else argv)
    except SystemExit as exit:  # --help, --version, or a usage error argparse has already shown
        return exit.code if isinstance(exit.code, int) else 2
    out = Output(args.format, args.language or "English")
    try:
        given = {name: getattr(args, name, None) for name in SETTINGS}
        settings = resolve_settings(given, args.config, environ, PROVIDER_NAMES)
        out.language = settings["language"]
        open_log_file()
        _route_log(args.verbose, environ)
        if args.no_cache:  # read by the content cache wherever it is opened
            os.environ[NO_CACHE_ENV] = "1"
        from lib.cli.commands import HANDLERS
        from lib.cli.context import Context

        context = Context(args, settings, environ, out, Progress(settings["language"]))
        try:
            code = HANDLERS[args.command](context)
        finally:
            context.locks.close()
    except CliError as error:
        out.error(str(error))
        code = error.code
    except BrokenPipeError:  # the reader of our output went away (`file-tidy history | head -1`)
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        code = OK
    except KeyboardInterrupt:
        out.note("interrupted; what was already applied is journaled (see {program} history, {program} undo)")
        code = INTERRUPTED
    except Exception as error:  # an engine failure: say why, without a traceback full of paths
        out.error(f"{type(error).__name__}: {error}")
        code = SOME_FAILED
    if argv is None:  # the whole process is this command
        _end_process_if_workers_linger(code)
    return code


def _stop_on_interrupt() -> None:
    """SIGINT always interrupts a run. A shell starting a command in the background without
    job control hands it SIGINT ignored, and Python then leaves it so: such a run went on to
    the end after `kill -INT`, its workers still taking files."""
    signal.signal(signal.SIGINT, signal.default_int_handler)


# How long the way out may wait for the checkpoint's queued records and the content cache's
# held rows (a database that another process keeps locked would otherwise hold it for the
# connection's busy time-out).
_CHECKPOINT_FLUSH_SECONDS = 5.0


def _end_process_if_workers_linger(code: int) -> None:
    """After Ctrl-C, or an item that overran its time limit, worker threads may still be
    inside native model or extraction calls. Finalising the interpreter under them
    crashes it, so the process ends at once, with its output, logs and queued checkpoint
    records flushed; every journaled step is already complete on disk."""
    if threading.active_count() <= 1:
        return
    # A second Ctrl-C while the records are written ends the process at once.
    signal.signal(signal.SIGINT, lambda *_: os._exit(code))
    checkpoint = sys.modules.get("lib.task_checkpoint")
    cache = sys.modules.get("lib.content_cache")
    # The checkpoint's records, so that --resume redoes only the files in flight, and the
    # content cache's last batch of rows, which atexit would have written.
    flushes = [flush for flush in (checkpoint and checkpoint.task_checkpoint.flush, cache and cache.flush_all) if flush]
    if flushes:
        flusher = threading.Thread(target=_flush_quietly, args=(flushes,), daemon=True)
        flusher.start()
        flusher.join(_CHECKPOINT_FLUSH_SECONDS)
    logging.shutdown()
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except (OSError, ValueError):
            pass
    os._exit(code)


def _flush_quietly(flushes) -> None:
    for flush in flushes:
        try:
            flush()
        except Exception:  # a checkpoint or cache that cannot be written only costs a longer resume
            pass


if __name__ == "__main__":
    sys.exit(main())
