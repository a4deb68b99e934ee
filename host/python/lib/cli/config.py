"""The settings of a run: command line over config file over defaults.

The config file is TOML, at `$XDG_CONFIG_HOME/file-tidy/config.toml` (or
`~/.config/file-tidy/config.toml`), or wherever `--config` says. It never holds a key:
keys come from the environment or from a key file that only its owner can read.
"""

from __future__ import annotations

import os
import re
import stat
import tomllib
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Mapping

from lib.cli.errors import CliError
from lib.cli.messages import translate

LANGUAGES = ("English", "Chinese")
# setting -> (type, default); None means "the engine's own choice"
SETTINGS: dict[str, tuple[type, Any]] = {
    "provider": (str, "builtin"),
    "model": (str, ""),
    "api_base": (str, ""),
    "language": (str, "English"),
    "workers": (int, None),
    "rule": (str, ""),
    "output": (str, ""),
    "key_file": (str, ""),
}
_KEY_LIKE = re.compile(r"(^|_)(api_?)?(key|token|secret|password)$", re.IGNORECASE)


@dataclass
class Settings:
    values: dict[str, Any]
    sources: dict[str, str]  # setting -> "command line" | "config file" | "default"
    config_path: Path | None = None
    key_sources: dict[str, str] = field(default_factory=dict)

    def __getitem__(self, name: str) -> Any:
        return self.values[name]


def default_config_path(environ: Mapping[str, str]) -> Path:
    base = environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")
    return Path(base) / "file-tidy" / "config.toml"


def _line_of(text: str, name: str) -> int | None:
    pattern = re.compile(rf"^[ \t]*[\"']?{re.escape(name)}[\"']?[ \t]*=", re.MULTILINE)
    match = pattern.search(text)
    return text.count("\n", 0, match.start()) + 1 if match else None


def _config_error(path: Path, line: int | None, reason: str, language: str) -> CliError:
    where = translate("config file {path}, line {line}" if line else "config file {path}", language)
    return CliError(where.format(path=path, line=line) + ": " + reason)


def read_config_file(path: Path, language: str, providers: tuple[str, ...]) -> dict[str, Any]:
    """The settings a config file gives; a CliError naming the line for anything wrong."""
    try:
        text = path.read_text(encoding="utf-8")
    except FileNotFoundError:
        raise CliError(translate("config file {path} does not exist", language).format(path=path))
    except (OSError, UnicodeDecodeError) as error:
        raise CliError(translate("cannot read config file {path}: {reason}", language).format(
            path=path, reason=getattr(error, "strerror", None) or error))
    try:
        data = tomllib.loads(text)
    except tomllib.TOMLDecodeError as error:
        found = re.search(r"\(at line (\d+), column \d+\)", str(error))
        reason = re.sub(r"\s*\(at line \d+, column \d+\)", "", str(error)) or "invalid TOML"
        raise _config_error(path, int(found.group(1)) if found else None, reason, language)
    values: dict[str, Any] = {}
    for name, value in data.items():
        line = _line_of(text, name)
        if _KEY_LIKE.search(name):
            raise _config_error(path, line, translate(
                "keys are never read from the config file; set the provider's environment variable "
                "or key_file (a file only you can read)", language), language)
        if name not in SETTINGS:
            raise _config_error(path, line, translate("unknown setting '{name}' (known: {known})", language).format(
                name=name, known=", ".join(SETTINGS)), language)
        kind = SETTINGS[name][0]
        if not isinstance(value, kind) or isinstance(value, bool):
            raise _config_error(path, line, translate("'{name}' must be a {kind}", language).format(
                name=name, kind=translate("whole number" if kind is int else "text", language)), language)
        if name == "language" and value not in LANGUAGES:
            raise _config_error(path, line, translate("language must be English or Chinese", language), language)
        if name == "provider" and value not in providers:
            reason = translate("unknown provider '{name}' (choose from {known})", language)
            raise _config_error(path, line, reason.format(name=value, known=", ".join(providers)), language)
        if name == "workers" and value < 1:
            raise _config_error(path, line, translate("workers must be at least 1", language), language)
        values[name] = value
    return values


def resolve_settings(given: Mapping[str, Any], config_option: str | None, environ: Mapping[str, str],
                     providers: tuple[str, ...]) -> Settings:
    """`given` holds the command line's values (None where an option was not given)."""
    language = given.get("language") or "English"
    if config_option:
        path: Path | None = Path(config_option).expanduser()
        from_file = read_config_file(path, language, providers)
    else:
        path = default_config_path(environ)
        from_file = read_config_file(path, language, providers) if path.is_file() else {}
        if not from_file and not path.is_file():
            path = None
    values: dict[str, Any] = {}
    sources: dict[str, str] = {}
    for name, (_, default) in SETTINGS.items():
        if given.get(name) is not None:
            values[name], sources[name] = given[name], "command line"
        elif name in from_file:
            values[name], sources[name] = from_file[name], "config file"
        else:
            values[name], sources[name] = default, "default"
    return Settings(values, sources, path)


def read_key_file(path_text: str, language: str) -> str:
    """The key in a key file that its owner alone may read (mode 0600 or 0400)."""
    path = Path(path_text).expanduser()
    try:
        info = path.stat()
    except OSError as error:
        raise CliError(translate("cannot read key file {path}: {reason}", language).format(
            path=path, reason=error.strerror or error))
    if info.st_mode & (stat.S_IRWXG | stat.S_IRWXO):
        raise CliError(translate(
            "key file {path} can be read by others (mode {mode:o}); run: chmod 600 {path}", language).format(
            path=path, mode=stat.S_IMODE(info.st_mode)))
    if hasattr(os, "getuid") and info.st_uid != os.getuid():
        raise CliError(translate("key file {path} belongs to another user", language).format(path=path))
    try:
        return path.read_text(encoding="utf-8").strip()
    except (OSError, UnicodeDecodeError) as error:
        raise CliError(translate("cannot read key file {path}: {reason}", language).format(
            path=path, reason=getattr(error, "strerror", None) or error))
