"""The command line: subcommands, their options, and `file-tidy FOLDER` as the short form
of `file-tidy organize FOLDER`."""

from __future__ import annotations

import argparse
from importlib import metadata
from typing import Sequence

from lib.cli.config import IMAGE_RECOGNITION, LANGUAGES
from lib.cli.errors import EXIT_CODES_HELP
from lib.cli.output import FORMATS
from lib.cli.providers import PROVIDER_NAMES, PROVIDERS_HELP

COMMANDS = ("organize", "folders", "review", "rename", "refine", "providers", "apply", "undo", "recover", "history",
            "config", "cache", "completion", "man", "watch")
_EPILOG = f"{PROVIDERS_HELP}.\n{EXIT_CODES_HELP}.\nThe settings file is $XDG_CONFIG_HOME/file-tidy/config.toml."


def version() -> str:
    try:
        return metadata.version("file-tidy")
    except metadata.PackageNotFoundError:
        return "unknown"


def _common_options() -> argparse.ArgumentParser:
    """Options every subcommand takes; None marks "not given" so that the config file can fill it."""
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--config", metavar="PATH",
                        help="settings file (default: $XDG_CONFIG_HOME/file-tidy/config.toml)")
    common.add_argument("--format", choices=FORMATS, default="text", help="text for people; json or jsonl for scripts")
    common.add_argument("--language", choices=LANGUAGES, help="language of categories, names and messages")
    common.add_argument("--provider", choices=PROVIDER_NAMES, help="model service (default: builtin)")
    common.add_argument("--api-base", dest="api_base", metavar="URL", help="base address of the model service")
    common.add_argument("--model", help="model name")
    common.add_argument("--key-file", dest="key_file", metavar="PATH", help="file holding the key (mode 600)")
    common.add_argument("--workers", "--threads", dest="workers", type=int, metavar="N",
                        help="parallel model requests (default: the engine's choice per provider)")
    common.add_argument("--image-recognition", dest="image_recognition", choices=IMAGE_RECOGNITION,
                        help="how pictures are read: local OCR (default) or a vision model (online: the chosen "
                        "provider's; moonshot or doubao: MOONSHOT_API_KEY or ARK_API_KEY)")
    common.add_argument("--no-cache", dest="no_cache", action="store_true",
                        help="read every file and ask the model afresh, ignoring the content cache")
    common.add_argument("-y", "--yes", action="store_true", help="apply without asking (needed without a terminal)")
    common.add_argument("-v", "--verbose", action="store_true", help="show the engine's log on stderr")
    return common


def _plan_options(parser: argparse.ArgumentParser, *, placing: bool) -> None:
    parser.add_argument("--dry-run", action="store_true", help="show the plan as a table, change nothing")
    parser.add_argument("--why", action="store_true",
                        help="show under each row of the plan why the item goes there (the model's deciding evidence)")
    parser.add_argument("--plan-out", metavar="PLAN.json", help="write the plan to a file (edit it, then `apply` it)")
    parser.add_argument("--on-conflict", choices=("rename", "skip"), default="rename",
                        help="a taken target name: pick a free name (default) or skip the item; never overwrite")
    parser.add_argument("--estimate", action="store_true", help="show the requests and tokens a run needs, then stop")
    parser.add_argument("--rule", help="your own rule in free words, e.g. 'by project'")
    if placing:
        parser.add_argument("--output", help="where the category folders go (default: FOLDER_tidied beside FOLDER)")
        parser.add_argument("--move", action="store_true", help="move instead of copy")


def _sorting_options(parser: argparse.ArgumentParser) -> None:
    """How organize sorts files; `review` takes the same."""
    parser.add_argument("--rename", action="store_true", help="also give the placed files descriptive names")
    parser.add_argument("--recursive", action="store_true",
                        help="enter sub-folders that are not projects or bundles (without it, a sub-folder of files "
                             "of one kind is placed whole, one of mixed content left alone)")
    parser.add_argument("--max-categories", type=int, default=8, help="most categories to keep (default 8)")
    parser.add_argument("--no-aggregate", action="store_true", help="keep the model's categories unmerged")
    parser.add_argument("--reuse-existing", action="store_true", help="prefer category folders already in OUTPUT")
    parser.add_argument("--resume", action="store_true", help="reuse what an interrupted run already classified")
    parser.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                        help="classify the files on the workers of this Dask cluster (default: "
                             "$DASK_SCHEDULER_ADDRESS; needs file-tidy[cluster])")
    parser.add_argument("--path-map", dest="path_map", action="append", metavar="LOCAL=REMOTE",
                        help="the workers see the folder LOCAL as REMOTE (a share mounted elsewhere); repeatable")


def build_parser() -> argparse.ArgumentParser:
    common = _common_options()
    parser = argparse.ArgumentParser(
        prog="file-tidy", formatter_class=argparse.RawDescriptionHelpFormatter, epilog=_EPILOG,
        description="Tidy folders with a language model: sort files and whole folders into categories, give "
        "files descriptive names, and undo any run.\n`file-tidy FOLDER` is short for `file-tidy organize FOLDER`.")
    parser.add_argument("--version", action="version", version=f"file-tidy {version()}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")

    def command(name: str, text: str) -> argparse.ArgumentParser:
        return commands.add_parser(name, parents=[common], help=text, description=text, epilog=_EPILOG,
                                   formatter_class=argparse.RawDescriptionHelpFormatter)

    organize = command("organize", "sort the files of folders into category folders")
    organize.add_argument("folders", nargs="+", metavar="FOLDER")
    _plan_options(organize, placing=True)
    _sorting_options(organize)

    folders = command("folders", "sort whole sub-folders as units into category folders")
    folders.add_argument("folders", nargs="+", metavar="FOLDER")
    _plan_options(folders, placing=True)

    review = command("review", "make a plan as organize does, then see, correct, apply and undo it in the browser")
    review.add_argument("folders", nargs="*", metavar="FOLDER")
    review.add_argument("--plan", dest="plan_file", metavar="PLAN.json", help="review this plan file instead")
    review.add_argument("--no-browser", action="store_true", help="print the page's address instead of opening it")
    review.add_argument("--on-conflict", choices=("rename", "skip"), default="rename",
                        help="a taken target name: pick a free name (default) or skip the item; never overwrite")
    review.add_argument("--rule", help="your own rule in free words, e.g. 'by project'")
    review.add_argument("--output", help="where the category folders go (default: FOLDER_tidied beside FOLDER)")
    review.add_argument("--move", action="store_true", help="move instead of copy")
    _sorting_options(review)

    rename = command("rename", "give files descriptive names in place")
    rename.add_argument("paths", nargs="+", metavar="PATH", help="files, or folders whose files are renamed")
    _plan_options(rename, placing=False)

    refine = command("refine", "show what the model makes of a sorting rule")
    refine.add_argument("rule_text", metavar="RULE")
    refine.add_argument("--try", dest="try_folder", metavar="FOLDER", help="classify up to 20 files of FOLDER with it")

    providers = command("providers", "list the providers and test each configured connection")
    providers.add_argument("--no-test", action="store_true", help="list only, make no request")

    apply = command("apply", "validate and apply a plan file written by --plan-out")
    apply.add_argument("plan_file", metavar="PLAN.json")
    apply.add_argument("--on-conflict", choices=("rename", "skip"), default="rename")

    undo = command("undo", "restore the tree as it was before a run (default: the newest)")
    undo.add_argument("run", nargs="?", metavar="RUN")

    recover = command("recover", "finish or roll back a run that was interrupted")
    recover.add_argument("run", nargs="?", metavar="RUN")
    action = recover.add_mutually_exclusive_group(required=True)
    action.add_argument("--finish", action="store_true", help="carry out the rest of the run")
    action.add_argument("--roll-back", action="store_true", help="undo what the run did so far")

    history = command("history", "list the runs, newest first")
    history.add_argument("--limit", type=int, default=20)

    config = command("config", "show the effective settings (keys masked)")
    config.add_argument("action", choices=("show",))

    watch = command("watch", "sort new files of a folder as they arrive, batch by batch (each batch a run "
                    "that `undo` takes back)")
    watch.add_argument("folder", nargs="?", metavar="FOLDER")
    watch.add_argument("--output", help="where the category folders go (default: FOLDER_tidied beside FOLDER)")
    watch.add_argument("--move", action="store_true", help="move instead of copy")
    watch.add_argument("--rename", action="store_true", help="also give the placed files descriptive names")
    watch.add_argument("--rule", help="your own rule in free words, e.g. 'by project'")
    watch.add_argument("--on-conflict", choices=("rename", "skip"), default="rename",
                       help="a taken target name: pick a free name (default) or skip the file; never overwrite")
    watch.add_argument("--max-categories", type=int, default=8, help="most categories to keep per batch (default 8)")
    watch.add_argument("--no-aggregate", action="store_true", help="keep the model's categories unmerged")
    watch.add_argument("--reuse-existing", action="store_true", help="prefer category folders already in OUTPUT")
    watch.add_argument("--once", action="store_true", help="sort what is ready now, then stop (for cron)")
    watch.add_argument("--batch-size", type=int, default=20, metavar="N", help="most files per run (default 20)")
    watch.add_argument("--quiet-seconds", type=float, default=5.0, metavar="S",
                       help="where the system cannot tell that a file's writer is done: how long its size and "
                            "time must stay the same (default 5)")
    watch.add_argument("--print-service", action="store_true",
                       help="print a systemd user unit that runs this watcher, and stop")
    watch.set_defaults(resume=False)

    cache = command("cache", "remove the content cache (texts and answers kept from earlier runs)")
    cache.add_argument("action", choices=("clear",))

    completion = command("completion", "print the shell completion script for bash, zsh or fish")
    completion.add_argument("shell", choices=("bash", "zsh", "fish"), metavar="SHELL", help="bash, zsh or fish")
    command("man", "print the manual page (file-tidy man | man -l -)")
    return parser


def with_default_command(argv: Sequence[str]) -> list[str]:
    argv = list(argv)
    if argv and argv[0] not in COMMANDS and argv[0] not in ("-h", "--help", "--version"):
        return ["organize", *argv]
    return argv


def parse_arguments(argv: Sequence[str]) -> argparse.Namespace:
    parser = build_parser()
    argv = with_default_command(argv)
    if not argv:
        parser.print_help()
        raise SystemExit(2)
    args = parser.parse_args(argv)
    if getattr(args, "max_categories", 1) < 1:
        parser.error("--max-categories must be at least 1")
    if getattr(args, "batch_size", 1) < 1:
        parser.error("--batch-size must be at least 1")
    if getattr(args, "quiet_seconds", 1.0) < 0:
        parser.error("--quiet-seconds must not be negative")
    if args.command == "review" and bool(args.folders) == bool(args.plan_file):
        parser.error("review takes either FOLDER... or --plan PLAN.json")
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    return args
