"""The user errors found before any model call: folders that do not exist or are files, an
output inside a source (or the reverse), an output that cannot be written."""

from __future__ import annotations

import os
import tempfile
from pathlib import Path

from lib.cli.errors import CliError
from lib.cli.output import Output


def _inside(path: Path, folder: Path) -> bool:
    return path == folder or folder in path.parents


def source_folders(out: Output, given: list[str]) -> list[Path]:
    folders = []
    for text in given:
        path = Path(text).expanduser()
        if not path.exists():
            raise CliError(out.t("{path} does not exist", path=path))
        if not path.is_dir():
            raise CliError(out.t("{path} is not a folder", path=path))
        try:
            with os.scandir(path):
                pass
        except OSError as error:
            raise CliError(out.t("cannot read the folder {path} ({reason})", path=path,
                                 reason=error.strerror or type(error).__name__))
        folders.append(path.resolve())
    for folder in folders:
        for other in folders:
            if other is not folder and _inside(folder, other):
                raise CliError(out.t("{folder} is given twice (it lies inside {other})", folder=folder, other=other))
    return folders


def existing_paths(out: Output, given: list[str]) -> list[Path]:
    paths = []
    for text in given:
        path = Path(text).expanduser()
        if not os.path.lexists(path):
            raise CliError(out.t("{path} does not exist", path=path))
        paths.append(Path(os.path.abspath(path)))
    return paths


def output_folder(out: Output, given: str, sources: list[Path], *, probe: bool = False) -> Path:
    """The output folder (FOLDER_tidied beside the first folder by default), checked. With
    `probe` (the plan is to be applied), a folder is made and removed where the output would
    be created, so that a place that refuses folders (/proc, a read-only mount) fails now."""
    output = Path(given).expanduser().resolve() if given else sources[0].with_name(sources[0].name + "_tidied")
    for source in sources:
        if _inside(output, source):
            raise CliError(out.t("the output {output} lies inside the source folder {source}; choose another --output",
                                 output=output, source=source))
        if _inside(source, output):
            raise CliError(out.t("the source folder {source} lies inside the output {output}; choose another --output",
                                 output=output, source=source))
    if output.exists() and not output.is_dir():
        raise CliError(out.t("the output {output} is not a folder", output=output))
    nearest = output
    while not nearest.exists():
        nearest = nearest.parent
    if not os.access(nearest, os.W_OK | os.X_OK):
        raise CliError(out.t("the output {output} cannot be written (no write permission on {folder})",
                             output=output, folder=nearest))
    if probe:
        try:
            os.rmdir(tempfile.mkdtemp(prefix=".file-tidy-probe-", dir=nearest))
        except OSError as error:
            raise CliError(out.t("the output {output} cannot be created ({reason})", output=output,
                                 reason=error.strerror or type(error).__name__))
    return output


def plan_file(out: Output, given: str | None) -> Path | None:
    """Where --plan-out writes, checked before the model is asked anything."""
    if not given:
        return None
    path = Path(given).expanduser().absolute()
    if path.is_dir():
        raise CliError(out.t("the plan file {path} is a folder", path=path))
    if not path.parent.is_dir() or not os.access(path.parent, os.W_OK | os.X_OK):
        raise CliError(out.t("the plan file {path} cannot be written there", path=path))
    return path
