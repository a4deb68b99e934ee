"""file-tidy: sorts the files of a folder into category folders with a language model.

    file-tidy FOLDER [--output DIR] [--move] [--dry-run] [--provider NAME] [--rule TEXT]
                     [--language English|Chinese] [--rename]

Files are copied (or moved with --move) into OUTPUT/<category>/; nothing is ever
overwritten, a taken name gets a suffix " (2)", " (3)", ... Files the model could not
place stay where they are. API keys are read from the environment and never printed.
"""

from __future__ import annotations

import argparse
import errno
import logging
import os
import shutil
import sys
import threading
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Mapping, Sequence

from lib.ai import candidate_names, free_path, is_inside, safe_component
from lib.engine.result_accumulator import files_of
from logger import logger, redact, register_secret

BUILTIN_API_BASE = "builtin://local"

# provider -> (onlinemodel selector, option prefix, key variables, base-address variable, model variable)
_ONLINE_PROVIDERS = {
    "openai": ("chatgpt", "chatgpt", ("OPENAI_API_KEY",), "OPENAI_BASE_URL", "OPENAI_MODEL"),
    "deepseek": ("deepseek", "deepseek", ("DEEPSEEK_API_KEY",), "DEEPSEEK_BASE_URL", "DEEPSEEK_MODEL"),
    "qwen": ("qwen", "qwen", ("DASHSCOPE_API_KEY", "QWEN_API_KEY"), "QWEN_BASE_URL", "QWEN_MODEL"),
}
# Keys of the vision services the content extractor may use for images.
_VISION_KEYS = {"moonshotkey": "MOONSHOT_API_KEY", "doubaokey": "ARK_API_KEY"}

_print_lock = threading.Lock()


def _say(text: str, stream=None) -> None:
    """Prints one line. Messages (stderr) are masked by pattern as well; plan and summary
    lines (stdout) only lose the keys this run knows, so that file names stay readable."""
    to_stderr = stream is sys.stderr
    with _print_lock:
        print(redact(text, by_pattern=to_stderr), file=stream or sys.stdout, flush=True)


# -- signal objects the driver emits on (from any thread) --------------------------------


class ErrorSignal:
    def __init__(self) -> None:
        self.messages: list[str] = []

    def emit(self, message: Any = "", *rest: Any) -> None:
        self.messages.append(str(message))
        _say(f"error: {message}", sys.stderr)


class ProgressSignal:
    def __init__(self, label: str) -> None:
        self.label = label
        self.last: Any = None

    def emit(self, value: Any = None, *rest: Any) -> None:
        if value == self.last:
            return
        self.last = value
        _say(f"[{self.label}] {value}%", sys.stderr)


class _Emitter:
    def __init__(self, handler) -> None:
        self._handler = handler

    def emit(self, *args: Any) -> None:
        self._handler(*args)


class StatusSignal:
    """The rename job's signal bundle: `status_changed(path, [False, text])` and `thread_finished()`."""

    def __init__(self) -> None:
        self.status_changed = _Emitter(self._status)
        self.thread_finished = _Emitter(lambda *args: None)

    @staticmethod
    def _status(path: Any = "", status: Any = None, *rest: Any) -> None:
        text = status[1] if isinstance(status, (list, tuple)) and len(status) > 1 else status
        _say(f"[rename] {os.path.basename(str(path))}: {text}", sys.stderr)


# -- options -----------------------------------------------------------------------------


def build_options(args: argparse.Namespace, environ: Mapping[str, str], files: list[str], output: Path) -> dict:
    """The option dictionary of the driver for this command line."""
    options: dict[str, Any] = {
        "filelist": list(files),
        "savepath": str(output),
        "language": args.language,
        "params": {"custom_prompt": args.rule or ""},
        "enable_aggregation": not args.no_aggregate,
        "max_categories": args.max_categories,
        "basenow": bool(args.reuse_existing),
        "_resume_checkpoint": bool(args.resume),
    }
    if args.provider in _ONLINE_PROVIDERS:
        selector, prefix, key_names, base_name, model_name = _ONLINE_PROVIDERS[args.provider]
        options["onlinemodel"] = selector
        options["islocal"] = False
        options[f"{prefix}key"] = next((environ[name] for name in key_names if environ.get(name)), "")
        base = args.api_base or environ.get(base_name)
        if base:
            options[f"{prefix}url"] = base
        model = args.model or environ.get(model_name)
        if model:
            options[f"{prefix}model"] = model
        for option, variable in _VISION_KEYS.items():
            if environ.get(variable):
                options[option] = environ[variable]
    else:
        options["onlinemodel"] = "local"
        options["islocal"] = True
        if args.provider == "builtin":
            options.update(localapiserver=BUILTIN_API_BASE, localapikey="", localmodel="")
        else:
            options["localapiserver"] = args.api_base or environ.get("FILE_TIDY_LOCAL_API_BASE", "")
            options["localmodel"] = args.model or environ.get("FILE_TIDY_LOCAL_MODEL", "")
            options["localapikey"] = environ.get("FILE_TIDY_LOCAL_API_KEY", "")
            options["thread_count"] = str(args.threads)
    for name, value in options.items():
        if name.endswith("key"):
            register_secret(value)
    return options


def missing_key_variable(args: argparse.Namespace, environ: Mapping[str, str]) -> str | None:
    if args.provider not in _ONLINE_PROVIDERS:
        return None
    key_names = _ONLINE_PROVIDERS[args.provider][2]
    return None if any(environ.get(name) for name in key_names) else key_names[0]


# -- files -------------------------------------------------------------------------------


def collect_files(folder: Path, recursive: bool, skip: Path | None) -> list[str]:
    """Regular files of the folder (not hidden, not links), in name order."""
    found: list[str] = []
    for current, dirnames, filenames in os.walk(folder):
        current_path = Path(current)
        dirnames[:] = sorted(
            name
            for name in dirnames
            if recursive and not name.startswith(".") and not (skip is not None and is_inside(current_path / name, skip))
        )
        for name in sorted(filenames):
            path = current_path / name
            if not name.startswith(".") and not path.is_symlink() and path.is_file():
                found.append(str(path))
    return found


@dataclass
class Placement:
    source: str
    category: str
    folder: Path
    name: str


def plan_placements(organized: Any, output: Path, allowed: set[str], new_names: Mapping[str, Any]) -> list[Placement]:
    """One placement per classified file that this run listed; each file at most once."""
    placements: list[Placement] = []
    taken: set[str] = set()
    categories = organized.get("categories", {}) if isinstance(organized, dict) else {}
    for category, entry in (categories or {}).items():
        folder_name = safe_component(category, "Other")
        for record in files_of(entry):
            source = str(record.get("file_path", ""))
            if source not in allowed or source in taken:
                continue
            taken.add(source)
            original = os.path.basename(source)
            proposed = new_names.get(source)
            name = safe_component(proposed, original) if isinstance(proposed, str) and proposed.strip() else original
            placements.append(Placement(source, str(category), output / folder_name, name))
    return placements


def simulate_targets(placements: list[Placement]) -> list[Path]:
    """The paths the placements would get, with the same no-overwrite naming as `place_file`."""
    reserved: set[Path] = set()
    targets = []
    for placement in placements:
        target = free_path(placement.folder, placement.name, reserved)
        reserved.add(target)
        targets.append(target)
    return targets


def _copy_exclusive(source: Path, target: Path) -> None:
    """Copies to `target`, which must not exist yet (checked atomically by the create)."""
    with open(source, "rb") as reader, open(target, "xb") as writer:
        try:
            shutil.copyfileobj(reader, writer, 1 << 20)
        except BaseException:
            writer.close()
            target.unlink(missing_ok=True)
            raise
    shutil.copystat(source, target)


def place_file(source: str | Path, folder: Path, name: str, move: bool) -> Path:
    """Copies or moves one file into `folder` under the first free form of `name`."""
    source = Path(source)
    folder.mkdir(parents=True, exist_ok=True)
    for candidate in candidate_names(name):
        target = folder / candidate
        if move:
            try:
                os.link(source, target)  # fails instead of replacing an existing name
            except FileExistsError:
                continue
            except OSError as error:
                if error.errno not in (errno.EXDEV, errno.EPERM, errno.EOPNOTSUPP, errno.ENOTSUP, errno.EMLINK):
                    raise
                try:
                    _copy_exclusive(source, target)
                except FileExistsError:
                    continue
            source.unlink()
            return target
        try:
            _copy_exclusive(source, target)
        except FileExistsError:
            continue
        return target
    raise AssertionError("unreachable")


# -- command line ------------------------------------------------------------------------


def parse_arguments(argv: Sequence[str] | None) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="file-tidy", description="Sort the files of a folder into category folders with a language model."
    )
    parser.add_argument("folder", help="the folder whose files are sorted")
    parser.add_argument("--output", help="where the category folders go (default: FOLDER_tidied beside FOLDER)")
    parser.add_argument("--move", action="store_true", help="move the files instead of copying them")
    parser.add_argument("--dry-run", action="store_true", help="show the plan, change nothing")
    parser.add_argument(
        "--provider", choices=["builtin", "openai", "deepseek", "qwen", "local"], default="builtin",
        help="model service (default: the built-in offline model); keys come from OPENAI_API_KEY, "
        "DEEPSEEK_API_KEY, DASHSCOPE_API_KEY or FILE_TIDY_LOCAL_API_KEY",
    )
    parser.add_argument("--api-base", help="base address of the model service (local server or online override)")
    parser.add_argument("--model", help="model name")
    parser.add_argument("--rule", help="your own sorting rule in free words, e.g. 'by project'")
    parser.add_argument("--language", choices=["English", "Chinese"], default="English")
    parser.add_argument("--rename", action="store_true", help="also give the placed files descriptive names")
    parser.add_argument("--recursive", action="store_true", help="include files in subfolders")
    parser.add_argument("--max-categories", type=int, default=8, help="most categories to keep (default 8)")
    parser.add_argument("--no-aggregate", action="store_true", help="keep the model's categories unmerged")
    parser.add_argument("--reuse-existing", action="store_true", help="prefer category folders already in OUTPUT")
    parser.add_argument("--resume", action="store_true", help="continue an interrupted run")
    parser.add_argument("--threads", type=int, default=4, help="parallel requests to a local model server")
    parser.add_argument("-v", "--verbose", action="store_true", help="show the engine's log on stderr")
    args = parser.parse_args(argv)
    if args.max_categories < 1:
        parser.error("--max-categories must be at least 1")
    return args


def _show_verbose_log() -> None:
    for handler in logger.handlers:
        if isinstance(handler, logging.StreamHandler) and not isinstance(handler, logging.FileHandler):
            handler.setLevel(logging.INFO)


def main(argv: Sequence[str] | None = None, environ: Mapping[str, str] | None = None) -> int:
    args = parse_arguments(argv)
    try:
        code = run(args, os.environ if environ is None else environ)
    except KeyboardInterrupt:
        _say("interrupted; files already placed stay where they are", sys.stderr)
        code = 130
    except Exception as error:  # the engine failed: say why, without a traceback full of paths and keys
        _say(f"error: {type(error).__name__}: {error}", sys.stderr)
        code = 1
    if argv is None:  # the whole process is this command
        _end_process_if_workers_linger(code)
    return code


def _end_process_if_workers_linger(code: int) -> None:
    """After Ctrl-C, or an item that overran its time limit, worker threads may still be
    inside native model or extraction calls. Finalising the interpreter under them
    crashes it, so the process ends at once, with its output and logs flushed; every
    placed file and checkpoint record is already complete on disk."""
    if threading.active_count() <= 1:
        return
    logging.shutdown()
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except (OSError, ValueError):
            pass
    os._exit(code)


def run(args: argparse.Namespace, environ: Mapping[str, str]) -> int:
    if args.verbose:
        _show_verbose_log()

    folder = Path(args.folder).expanduser()
    if not folder.is_dir():
        _say(f"error: {folder} is not a folder", sys.stderr)
        return 2
    folder = folder.resolve()
    output = Path(args.output).expanduser().resolve() if args.output else folder.with_name(folder.name + "_tidied")
    missing = missing_key_variable(args, environ)
    if missing:
        _say(f"error: set {missing} to use the {args.provider} provider", sys.stderr)
        return 2
    if args.provider == "local" and not (args.api_base or environ.get("FILE_TIDY_LOCAL_API_BASE")):
        # Without an address the engine would quietly fall back to the built-in model.
        _say("error: give --api-base (or set FILE_TIDY_LOCAL_API_BASE) to use your own model server", sys.stderr)
        return 2

    files = collect_files(folder, args.recursive, output)
    from lib.engine.pipeline_driver import PipelineDriver

    options = build_options(args, environ, files, output)
    driver = PipelineDriver(options)
    if not driver.init(ErrorSignal()):
        _say("error: the model is not usable; nothing was changed", sys.stderr)
        return 2

    to_process, count = driver.filterfiles(files)
    options["filelist"] = [info["file_path"] for info in to_process]
    kept = set(options["filelist"])
    skipped = [path for path in files if path not in kept]
    if count == 0:
        _say(f"No supported files in {folder} ({len(skipped)} other files left alone).")
        return 0

    organized = driver.organize(ProgressSignal("organize"))
    new_names: Mapping[str, Any] = {}
    if args.rename:
        classified = _classified_paths(organized)
        to_rename = [source for source in options["filelist"] if source in classified]
        new_names = driver.rename(to_rename, StatusSignal()) if to_rename else {}

    placements = plan_placements(organized, output, kept, new_names or {})
    placed_sources = {placement.source for placement in placements}
    unclassified = [source for source in options["filelist"] if source not in placed_sources]
    verb = "move" if args.move else "copy"

    if args.dry_run:
        _say(f"Plan ({verb}, nothing changed): {len(placements)} files into {output}")
        for placement, target in zip(placements, simulate_targets(placements)):
            _say(f"  {placement.source} -> {target}")
        _report_left_alone(organized, unclassified, skipped)
        return 0

    failures = 0
    per_category: dict[str, int] = {}
    for placement in placements:
        try:
            place_file(placement.source, placement.folder, placement.name, args.move)
            per_category[placement.folder.name] = per_category.get(placement.folder.name, 0) + 1
        except OSError as error:
            failures += 1
            _say(f"error: could not {verb} {placement.source}: {error}", sys.stderr)
    done = len(placements) - failures
    _say(f"{'Moved' if args.move else 'Copied'} {done} files from {folder} into {output}:")
    for name, number in sorted(per_category.items()):
        _say(f"  {name}/: {number}")
    _report_left_alone(organized, unclassified, skipped)
    return 1 if failures else 0


def _classified_paths(organized: Any) -> set:
    categories = organized.get("categories", {}) if isinstance(organized, dict) else {}
    return {record.get("file_path") for entry in (categories or {}).values() for record in files_of(entry)}


def _report_left_alone(organized: Any, unclassified: list[str], skipped: list[str]) -> None:
    if unclassified:
        reasons = {
            record.get("file_path"): record.get("reason", "")
            for record in files_of(organized.get("unclassified", []) if isinstance(organized, dict) else [])
        }
        _say(f"Left in place, not classified: {len(unclassified)}")
        for source in unclassified:
            reason = reasons.get(source) or ""
            _say(f"  {source}" + (f" ({reason})" if reason else ""))
    if skipped:
        _say(f"Left in place, unsupported type: {len(skipped)}")
        for source in skipped:
            _say(f"  {source}")


if __name__ == "__main__":
    sys.exit(main())
