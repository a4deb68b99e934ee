"""Shell completion scripts and the manual page, both generated from the command-line
parser itself, so they can never disagree with what the command takes.

    file-tidy completion bash > ~/.local/share/bash-completion/completions/file-tidy
    file-tidy completion zsh  > ~/.zfunc/_file-tidy
    file-tidy completion fish > ~/.config/fish/completions/file-tidy.fish
    file-tidy man | man -l -
"""

from __future__ import annotations

import argparse
import datetime
import sys

from lib.cli.context import Context
from lib.cli.errors import OK

SHELLS = ("bash", "zsh", "fish")


def _parser() -> argparse.ArgumentParser:
    from lib.cli.arguments import build_parser

    return build_parser()


def _subcommands(parser: argparse.ArgumentParser) -> dict[str, tuple[str, argparse.ArgumentParser]]:
    """Name -> (one-line help, parser) of every subcommand, in the order they were added."""
    for action in parser._actions:
        if isinstance(action, argparse._SubParsersAction):
            helps = {choice.dest: choice.help or "" for choice in action._choices_actions}
            return {name: (helps.get(name, ""), sub) for name, sub in action.choices.items()}
    return {}


def _options(parser: argparse.ArgumentParser):
    """The optional arguments of a parser, without -h/--help."""
    for action in parser._actions:
        if action.option_strings and not isinstance(action, (argparse._HelpAction, argparse._VersionAction)):
            yield action


def _fish_quote(text: str) -> str:
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def fish_script(parser: argparse.ArgumentParser) -> str:
    """Completions for fish: the subcommands first, then each one's options (with their
    choices) once it is on the command line."""
    prog = parser.prog
    commands = _subcommands(parser)
    lines = [f"# fish completion for {prog}, generated from its parser", f"complete -c {prog} -f"]
    for name, (text, _) in commands.items():
        lines.append(f"complete -c {prog} -n __fish_use_subcommand -a {name} -d {_fish_quote(text)}")
    lines.append(f"complete -c {prog} -n __fish_use_subcommand -l version -d 'show the version'")
    for name, (_, sub) in commands.items():
        for action in _options(sub):
            flags = []
            for option in action.option_strings:
                flags += ["-l", option[2:]] if option.startswith("--") else ["-s", option[1:]]
            argument = ""
            if action.choices:
                argument = " -x -a " + _fish_quote(" ".join(map(str, action.choices)))
            elif action.nargs != 0 and action.metavar and "PATH" in str(action.metavar).upper():
                argument = " -r -F"
            elif action.nargs != 0:
                argument = " -x"
            lines.append(f"complete -c {prog} -n '__fish_seen_subcommand_from {name}' {' '.join(flags)}{argument}"
                         f" -d {_fish_quote(action.help or '')}")
        if any(not action.option_strings and action.nargs in ("+", "*", "?", None) for action in sub._actions
               if not isinstance(action, argparse._HelpAction)):
            lines.append(f"complete -c {prog} -n '__fish_seen_subcommand_from {name}' -F")
    return "\n".join(lines) + "\n"


def completion_script(shell: str, parser: argparse.ArgumentParser | None = None) -> str:
    parser = parser or _parser()
    if shell == "fish":
        return fish_script(parser)
    import shtab

    return shtab.complete(parser, shell=shell)


def _roff(text: str) -> str:
    """Text safe in a roff line: backslashes doubled, a leading dot or quote escaped."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def _usage_of(option: argparse.Action) -> str:
    names = ", ".join(f"\\fB{_roff(name)}\\fR" for name in option.option_strings)
    if option.nargs == 0:
        return names
    if option.choices:
        value = "{" + ",".join(map(str, option.choices)) + "}"
    else:
        value = option.metavar or option.dest.upper()
    return f"{names} \\fI{_roff(str(value))}\\fR"


def manual_page(parser: argparse.ArgumentParser | None = None, today: datetime.date | None = None) -> str:
    """The manual page in roff (man(7)) markup."""
    parser = parser or _parser()
    prog = parser.prog
    date = (today or datetime.date.today()).isoformat()
    description = (parser.description or "").splitlines()
    lines = [f'.TH {prog.upper()} 1 "{date}" "{prog}" "User Commands"', ".SH NAME",
             f"{prog} \\- {_roff(description[0] if description else prog)}", ".SH SYNOPSIS",
             f"\\fB{prog}\\fR \\fICOMMAND\\fR [\\fIOPTIONS\\fR] ...", ".br", f"\\fB{prog}\\fR \\fIFOLDER\\fR ...",
             ".SH DESCRIPTION"]
    lines += [_roff(line) for line in description[1:] if line.strip()] or [_roff(description[0] if description else "")]
    commands = _subcommands(parser)
    common: set[str] = set()
    if commands:
        option_sets = [{action.dest for action in _options(sub)} for _, sub in commands.values()]
        common = set.intersection(*option_sets)
    lines.append(".SH COMMANDS")
    for name, (text, sub) in commands.items():
        positionals = " ".join(f"\\fI{_roff(str(action.metavar or action.dest.upper()))}\\fR"
                               for action in sub._actions if not action.option_strings)
        lines += [".TP", f"\\fB{name}\\fR {positionals}".rstrip(), _roff(text)]
        for action in _options(sub):
            if action.dest in common:
                continue
            lines += [".RS", ".TP", _usage_of(action), _roff(action.help or ""), ".RE"]
    if commands:
        lines.append(".SH OPTIONS")
        lines.append("Every command takes these:")
        first = next(iter(commands.values()))[1]
        for action in _options(first):
            if action.dest in common:
                lines += [".TP", _usage_of(action), _roff(action.help or "")]
    if parser.epilog:
        lines.append(".SH NOTES")
        for line in parser.epilog.splitlines():
            lines += [_roff(line), ".br"]
    return "\n".join(lines) + "\n"


def completion_command(ctx: Context) -> int:
    # Straight to stdout: a completion script is code for the shell, never a message.
    sys.stdout.write(completion_script(ctx.args.shell))
    return OK


def manual_command(ctx: Context) -> int:
    sys.stdout.write(manual_page())
    return OK
