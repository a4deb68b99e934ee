"""`file-tidy review`: makes the plan as `organize` does (or reads a plan file) while a local
page shows the progress, then lets the person correct, apply and undo it in the browser."""

from __future__ import annotations

import fcntl
import os
import sys
import threading
import webbrowser
from pathlib import Path

from logger import ensure_state_dir

from lib.cli.apply_step import check_unfinished, hold_folders
from lib.cli.context import Context
from lib.cli.errors import OK, USAGE, CliError
from lib.cli.progress import Bar, Progress

LOCK_FILE = "review.lock"
IDLE_SECONDS_ENV = "FILE_TIDY_REVIEW_IDLE_SECONDS"


class _PageBar(Bar):
    """A progress bar that also tells the page: files done, rate and time left."""

    def __init__(self, state, label: str, total: int, **options) -> None:
        super().__init__(label, total, False, **options)
        self._state = state
        self._publish()

    def _publish(self) -> None:
        elapsed = max(self._clock() - self._started, 1e-9)
        rate = self.done / elapsed
        left = (self.total - self.done) / rate if rate > 0 and self.done < self.total else None
        self._state.set_progress(self.label, self.done, self.total, rate, left)

    def set_done(self, done: int) -> None:
        super().set_done(done)
        self._publish()


class _PageProgress(Progress):
    def __init__(self, state, language: str) -> None:
        super().__init__(language, on_terminal=False)
        self._state = state

    def bar(self, label: str, total: int, unit: str = "files") -> Bar:
        return _PageBar(self._state, label, total, unit=unit, language=self.language)


def _hold_review_lock(out) -> int:
    """One review per state folder: the journal's runs are the page's history."""
    path = ensure_state_dir() / LOCK_FILE
    descriptor = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(descriptor)
        raise CliError(out.t("a review is already running on this state folder ({path}); "
                             "close its page or stop it with Ctrl-C first", path=path.parent), USAGE) from None
    return descriptor


def _read_plan(ctx: Context):
    from lib.plan.model import PlanError, plan_from_json, validate_plan

    path = Path(ctx.args.plan_file).expanduser()
    try:
        text = path.read_text(encoding="utf-8")
    except (OSError, UnicodeDecodeError) as error:
        raise CliError(ctx.out.t("cannot read plan file {path}: {reason}", path=path,
                                 reason=getattr(error, "strerror", None) or error))
    try:
        plan = plan_from_json(text)
        if plan.sources is None:  # as `apply` does: the folders it takes files from are confirmed first
            from lib.cli.state_commands import sources_of_older_plan
            plan.sources = sources_of_older_plan(ctx, plan, path)
        return validate_plan(plan, on_conflict=ctx.args.on_conflict)
    except PlanError as error:
        raise CliError(ctx.out.t("plan file {path} was refused, nothing was changed: {error}", path=path,
                                 error=error))


def _idle_seconds(environ) -> float:
    try:
        return max(1.0, float(environ.get(IDLE_SECONDS_ENV, "")))
    except ValueError:
        return 30.0


def _has_desktop(environ) -> bool:
    """Without a display, `webbrowser` falls back to a text browser in this very terminal,
    which cannot run the page: the address is printed instead."""
    return sys.platform in ("darwin", "win32") or bool(environ.get("DISPLAY") or environ.get("WAYLAND_DISPLAY"))


def review_command(ctx: Context) -> int:
    from lib.cli.jobs import organize_inputs, organize_plan

    args, out = ctx.args, ctx.out
    language = ctx.settings["language"]
    if args.plan_file:
        plan, inputs = _read_plan(ctx), None
        touched = [*plan.sources, *([plan.output] if plan.output else [])]
    else:
        plan, inputs = None, organize_inputs(ctx)
        touched = [str(path) for path in inputs.sources] + [str(inputs.output)]
    try:
        return _review(ctx, plan, inputs, touched, organize_plan)
    finally:
        if inputs is not None:
            inputs.session.close()


def _review(ctx: Context, plan, inputs, touched: list[str], organize_plan) -> int:
    from lib.review.server import ReviewServer
    from lib.review.state import ReviewState

    args, out = ctx.args, ctx.out
    language = ctx.settings["language"]
    lock = _hold_review_lock(out)
    try:
        # The page may apply the plan: no other run may change these folders meanwhile.
        hold_folders(out, ctx.locks, touched)
        check_unfinished(out, touched)
        state = ReviewState(on_conflict=args.on_conflict, language=language)
        server = ReviewServer(state, language, idle_seconds=_idle_seconds(ctx.environ))
        if plan is not None:
            state.set_plan(plan)
        else:
            planning_ctx = Context(args, ctx.settings, ctx.environ, out, _PageProgress(state, language), ctx.locks)
            threading.Thread(target=_make_plan, args=(planning_ctx, inputs, state, organize_plan),
                             name="review-planning", daemon=True).start()
        # On stdout, where only known keys are masked: the address's one-time token is the user's to use.
        address = server.opening_address
        opened = not args.no_browser and _has_desktop(ctx.environ) and webbrowser.open(address)
        if not out.is_text:
            out.document({"type": "review", "address": address, "opened": bool(opened)})
        elif opened:
            out.say("the review page is open in your browser; if not, open: {address}", address=address)
        else:
            out.say("open this address in your browser: {address}", address=address)
        out.note("the review stops when its page has been closed for a while, or with Ctrl-C")
        try:
            server.serve()
        except KeyboardInterrupt:
            worker = state.worker
            if worker is not None and worker.is_alive():
                out.note("waiting for the apply or undo under way to finish (Ctrl-C again stops at once; "
                         "file-tidy recover then completes it)")
                worker.join()
            out.note("review stopped")
        return OK
    finally:
        os.close(lock)


def _make_plan(ctx: Context, inputs, state, organize_plan) -> None:
    try:
        plan, _, _ = organize_plan(ctx, inputs)
    except CliError as error:
        state.fail(str(error))
        return
    except Exception as error:  # an engine failure: the page says why, the server keeps running
        state.fail(f"{type(error).__name__}: {error}")
        return
    state.set_plan(plan)
