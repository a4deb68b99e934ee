"""Plans: the ordered list of copies, moves and renames one run wants to make, and
their validation.

A plan is data only. Building, validating and (de)serialising it reads the disk but
never changes it; `journal.Journal.apply` is the one place that carries a plan
out. Validation returns a new plan whose every target is a safe, free path inside the
output folder (or, for in-place renames, inside the source's own folder) and notes
each change it made in the operation's `mends`, so a preview can show it.

A plan records the folders it was made for (`sources`, resolved) and its output; a source
outside those folders is refused, so a plan file cannot take a file from elsewhere. Each
source is recorded by its real location (its folders' links resolved when it was planned)
and its identity (device, inode, size, time), which the journal checks at the step itself.
"""

from __future__ import annotations

import dataclasses
import json
import os
import re
import secrets
import stat
import time
import unicodedata
from dataclasses import dataclass, field
from typing import Any, Iterator

from lib.plan import disk_steps as tidy_moves  # the single steps on disk

KINDS = ("copy", "move", "rename")
JOBS = ("organize", "folders", "rename")
ON_CONFLICT = ("rename", "skip")
PLAN_FORMAT = "file-tidy-plan"
PLAN_VERSION = 1

MAX_COMPONENT_BYTES = 255
FALLBACK_NAME = "Unnamed"

# Characters no component may hold on Linux, macOS or Windows: separators, controls, the
# characters Windows reserves, and bytes that are not UTF-8 (Python's lone surrogates).
_FORBIDDEN = re.compile('[\x00-\x1f\x7f-\x9f<>:"/\\\\|?*\ud800-\udfff]')
_LONE_SURROGATE = re.compile("[\ud800-\udfff]")
# Most names need no mending: short ASCII without unsafe characters or dots and spaces at the ends.
_PLAIN_NAME = re.compile(r"[A-Za-z0-9_(\[][A-Za-z0-9 _.,;=+&@#%!~'()\[\]{}-]{0,200}(?<![. ])")
# Bidi overrides and isolates, direction marks and zero-width characters: they make a
# name look like another one ("exe.txt" shown for "txt.exe").
_INVISIBLE = re.compile("[\u061c\u180e\u200b-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u2069\ufeff]")
_RESERVED_DEVICE_NAMES = (
    {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}
    | {f"{prefix}{n}" for prefix in ("COM", "LPT") for n in "0123456789\u00b9\u00b2\u00b3"}
)
_COMPOUND_EXTENSIONS = (".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst", ".tar.lz")
_MAX_EXTENSION_BYTES = 32


class PlanError(ValueError):
    """A plan that cannot be applied at all; the message names the first bad entry."""


@dataclass
class Operation:
    kind: str  # "copy" | "move" | "rename"
    source: str  # absolute path of a file or folder
    target: str  # absolute path it should get (after validation: the final, safe, free path)
    is_folder: bool = False
    category: str = ""
    subcategory: str = ""
    confidence: float | None = None
    reason: str = ""
    status: str = "planned"  # "planned" | "skip"
    mends: list[str] = field(default_factory=list)
    identity: list[int] | None = None  # the source's device, inode, size and mtime_ns when planned


@dataclass
class Plan:
    run_id: str
    job: str  # "organize" | "folders" | "rename"
    output: str | None  # None: in-place renames, each target stays in its source's folder
    operations: list[Operation]
    created_at: float
    settings: dict
    left_alone: list[dict]
    sources: list[str] | None = None  # the folders (or files) it was made for; None: a plan of an older version


# -- names ---------------------------------------------------------------------------------


def name_key(name: str) -> str:
    """The form under which macOS and Windows folders see two names as one: letter case
    and Unicode normalisation (NFC/NFD) do not count."""
    if name.isascii():
        return name.lower()
    return unicodedata.normalize("NFC", unicodedata.normalize("NFC", name).casefold())


def split_extension(name: str) -> tuple[str, str]:
    """(stem, extension with its dot); a leading dot alone or an implausibly long tail is
    no extension, and `.tar.gz` and its kin count as one."""
    lowered = name.lower()
    if ".tar." in lowered:
        for compound in _COMPOUND_EXTENSIONS:
            if lowered.endswith(compound) and len(name) > len(compound):
                return name[: -len(compound)], name[-len(compound) :]
    stem, dot, extension = name.rpartition(".")
    if not dot or not stem.strip(". ") or not extension or " " in extension:
        return name, ""
    if len(("." + extension).encode("utf-8")) > _MAX_EXTENSION_BYTES:
        return name, ""
    return stem, "." + extension


def _cut_to_bytes(text: str, limit: int) -> str:
    encoded = text.encode("utf-8")
    if len(encoded) <= limit:
        return text
    return encoded[: max(limit, 0)].decode("utf-8", "ignore")


def fit_name(stem: str, extension: str = "", number: int = 1) -> str:
    """`stem extension`, or `stem (number)extension`, cut on a character boundary so the
    whole name stays within 255 UTF-8 bytes; the extension is never cut."""
    suffix = "" if number <= 1 else f" ({number})"
    budget = MAX_COMPONENT_BYTES - len(suffix.encode("utf-8")) - len(extension.encode("utf-8"))
    cut = _cut_to_bytes(stem, budget)
    if cut != stem:
        cut = cut.rstrip(" .") or FALLBACK_NAME
    return f"{cut}{suffix}{extension}"


def candidate_names(name: str, is_folder: bool = False) -> Iterator[str]:
    """`name`, then `stem (2).ext`, `stem (3).ext`, ..., each within 255 bytes."""
    stem, extension = (name, "") if is_folder else split_extension(name)
    if len(name.encode("utf-8")) <= MAX_COMPONENT_BYTES:
        yield name
    else:
        yield fit_name(stem, extension)
    number = 2
    while True:
        yield fit_name(stem, extension, number)
        number += 1


def safe_name(raw: str, *, is_folder: bool = False, keep_leading_dot: bool = False,
              fallback_extension: str = "") -> tuple[str, list[str]]:
    """One path component that is valid on Linux, macOS and Windows, and the notes of
    what had to change. `keep_leading_dot` keeps a hidden file's own name hidden."""
    if _PLAIN_NAME.fullmatch(raw) and raw.split(".", 1)[0].rstrip(" ").upper() not in _RESERVED_DEVICE_NAMES:
        return raw, []
    notes: list[str] = []
    text = raw
    without_invisible = _INVISIBLE.sub("", text)
    if without_invisible != text:
        notes.append("invisible or direction-changing characters removed")
        text = without_invisible
    replaced = _FORBIDDEN.sub("_", text)
    if replaced != text:
        notes.append("separators, control, reserved or undecodable characters replaced with '_'")
        text = replaced
    trimmed = text.strip(" ").rstrip(". ")
    if not keep_leading_dot:
        trimmed = trimmed.lstrip(".").lstrip(" ")
    if trimmed != text:
        if trimmed:
            notes.append("leading or trailing dots or spaces removed")
        text = trimmed
    if not text:
        text = FALLBACK_NAME + ("" if is_folder else fallback_extension)
        notes.append(f"empty or dots-only name -> '{text}'")
    device = text.split(".", 1)[0].rstrip(" ").upper()
    if device in _RESERVED_DEVICE_NAMES:
        notes.append(f"reserved name {text} -> _{text}")
        text = "_" + text
    if len(text.encode("utf-8")) > MAX_COMPONENT_BYTES:
        stem, extension = (text, "") if is_folder else split_extension(text)
        text = fit_name(stem, extension)
        notes.append(f"name cut to {MAX_COMPONENT_BYTES} bytes")
    return text, notes


def target_path(base: str, *parts: str) -> str:
    """`base/part/part...` where each part (a category, a name from a model) stays one
    component that cannot climb out: a separator inside it becomes a backslash and `.`,
    `..` or an empty part gets a trailing space. Both are unsafe in a name, so validation
    mends them, and notes the mend for the preview, like any other unsafe character."""
    components = []
    for part in parts:
        text = str(part).replace("/", "\\")
        components.append(text + " " if text.strip(" ") in ("", ".", "..") else text)
    return os.path.join(base, *components)


# The subcategory a model gives when the category says enough; it adds no folder step.
GENERAL_SUBCATEGORY = "general"


def file_target(output: str, category: str, name: str) -> str:
    """Where a sorted file goes: OUTPUT/category/name."""
    return target_path(output, category, name)


def folder_steps(category: str, subcategory: str, name: str) -> list[str]:
    """The components below the output folder of a sorted folder: category/subcategory/name,
    without the subcategory step when it is empty, "general" ("通用"), the folder's own name or
    the category's again (it would only nest the folder twice)."""
    folded = subcategory.strip().casefold()
    if not folded or folded in (GENERAL_SUBCATEGORY, "通用", name.casefold(), category.casefold()):
        return [category, name]
    return [category, subcategory, name]


def folder_target(output: str, category: str, subcategory: str, name: str) -> str:
    """Where a sorted folder goes (folder_steps below OUTPUT)."""
    return target_path(output, *folder_steps(category, subcategory, name))


# -- building and serialising ----------------------------------------------------------------


def new_run_id() -> str:
    """Sortable and readable: `20261223-224501-3f9a`."""
    return time.strftime("%Y%m%d-%H%M%S", time.localtime()) + "-" + secrets.token_hex(2)


_SECRET_SETTING = re.compile(r"key|token|secret|password|passwd", re.IGNORECASE)


def _public_settings(settings: dict | None) -> dict:
    # A plan is written to files the user shares; never let a credential into it.
    return {str(k): v for k, v in (settings or {}).items() if not _SECRET_SETTING.search(str(k))}


def _real_root(path: str) -> str:
    """A folder a plan was made for, resolved whole (it may be given through a link); a file
    keeps its own name, since a link given as a file is never followed."""
    return os.path.realpath(path) if os.path.isdir(path) else real_location(path)


def new_plan(job: str, output: str | None, operations: list[Operation], settings: dict | None = None,
             left_alone: list[dict] | None = None, sources: list[str] | None = None) -> Plan:
    """A plan of `operations`; `sources` are the folders (or, for renames, the files and
    folders) it was made for: validation refuses any source outside them."""
    if job not in JOBS:
        raise PlanError(f"unknown job {job!r} (expected one of {', '.join(JOBS)})")
    return Plan(
        run_id=new_run_id(),
        job=job,
        output=None if output is None else os.path.abspath(str(output)),
        operations=list(operations),
        created_at=time.time(),
        settings=_public_settings(settings),
        left_alone=list(left_alone or []),
        sources=None if sources is None else [_real_root(str(path)) for path in sources],
    )


def plan_to_json(plan: Plan, *, compact: bool = False) -> str:
    """The plan as a JSON document a person can read and edit (`compact`: one line)."""
    document = {
        "format": PLAN_FORMAT,
        "version": PLAN_VERSION,
        "run_id": plan.run_id,
        "job": plan.job,
        "output": plan.output,
        "sources": plan.sources,
        "created_at": plan.created_at,
        "settings": _public_settings(plan.settings),
        "left_alone": plan.left_alone,
        "operations": [dict(vars(operation), mends=list(operation.mends)) for operation in plan.operations],
    }
    text = json.dumps(document, ensure_ascii=False, indent=None if compact else 2)
    # A source named with bytes that are not UTF-8 stays exact, as a JSON escape.
    return _LONE_SURROGATE.sub(lambda found: f"\\u{ord(found.group()):04x}", text)


_OPERATION_FIELDS = {
    "kind": (str,), "source": (str,), "target": (str,), "is_folder": (bool,), "category": (str,),
    "subcategory": (str,), "confidence": (int, float, type(None)), "reason": (str,), "status": (str,),
    "mends": (list,), "identity": (list, type(None)),
}
_REQUIRED_OPERATION_FIELDS = ("kind", "source", "target")


def _operation_from_dict(index: int, entry: Any) -> Operation:
    where = f"operation {index}"
    if not isinstance(entry, dict):
        raise PlanError(f"{where}: not an object")
    for name in _REQUIRED_OPERATION_FIELDS:
        if name not in entry:
            raise PlanError(f"{where}: '{name}' is missing")
    values = {}
    for name, value in entry.items():
        if name not in _OPERATION_FIELDS:
            raise PlanError(f"{where} ({entry.get('source')}): unknown field '{name}'")
        kinds = _OPERATION_FIELDS[name]
        if not isinstance(value, kinds) or (isinstance(value, bool) and bool not in kinds):
            raise PlanError(f"{where} ({entry.get('source')}): '{name}' has the wrong type")
        values[name] = value
    if values["kind"] not in KINDS:
        raise PlanError(f"{where} ({values['source']}): unknown kind {values['kind']!r}")
    if values.get("status", "planned") not in ("planned", "skip"):
        raise PlanError(f"{where} ({values['source']}): unknown status {values['status']!r}")
    if not all(isinstance(note, str) for note in values.get("mends", [])):
        raise PlanError(f"{where} ({values['source']}): 'mends' must be a list of texts")
    identity = values.get("identity")
    if identity is not None and (len(identity) != 4 or not all(
            isinstance(number, int) and not isinstance(number, bool) for number in identity)):
        raise PlanError(f"{where} ({values['source']}): 'identity' must be four whole numbers")
    return Operation(**values)


def plan_from_json(text: str, *, checked: bool = True) -> Plan:
    """Reads a plan written by `plan_to_json` (and perhaps edited); PlanError names the
    first bad entry. Sources and targets are checked by `validate_plan`. `checked=False`
    skips the per-operation checks, for text this program stored itself (the journal)."""
    try:
        document = json.loads(text)
    except (ValueError, TypeError) as error:
        raise PlanError(f"not a plan file: {error}") from None
    except RecursionError:
        raise PlanError("not a plan file: values nested too deeply") from None
    if not isinstance(document, dict) or document.get("format") != PLAN_FORMAT:
        raise PlanError("not a plan file: 'format' is not 'file-tidy-plan'")
    if document.get("version") != PLAN_VERSION:
        raise PlanError(f"unsupported plan version {document.get('version')!r}")
    for name, kinds in (("run_id", (str,)), ("job", (str,)), ("output", (str, type(None))),
                        ("created_at", (int, float)), ("settings", (dict,)), ("left_alone", (list,)),
                        ("operations", (list,))):
        if name not in document or not isinstance(document[name], kinds) or isinstance(document[name], bool):
            raise PlanError(f"plan: '{name}' is missing or has the wrong type")
    if document["job"] not in JOBS:
        raise PlanError(f"plan: unknown job {document['job']!r}")
    sources = document.get("sources")
    if sources is not None and (not isinstance(sources, list) or not all(
            isinstance(path, str) and os.path.isabs(path) for path in sources)):
        raise PlanError("plan: 'sources' must be a list of absolute paths")
    if not re.fullmatch(r"[0-9A-Za-z][0-9A-Za-z._-]{0,63}", document["run_id"]):
        raise PlanError("plan: 'run_id' must be letters, digits, '.', '_' or '-'")
    if checked:
        operations = [_operation_from_dict(index, entry) for index, entry in enumerate(document["operations"], 1)]
    else:
        operations = [Operation(**entry) for entry in document["operations"]]
    return Plan(
        run_id=document["run_id"],
        job=document["job"],
        output=document["output"],
        operations=operations,
        created_at=float(document["created_at"]),
        settings=_public_settings(document["settings"]),
        left_alone=document["left_alone"],
        sources=sources,
    )


def plan_summary(plan: Plan) -> dict:
    """Counts for a preview: per category, per kind, skipped, mended."""
    per_category: dict[str, int] = {}
    per_kind: dict[str, int] = {}
    skipped = mended = 0
    for operation in plan.operations:
        if operation.status == "skip":
            skipped += 1
            continue
        per_category[operation.category] = per_category.get(operation.category, 0) + 1
        per_kind[operation.kind] = per_kind.get(operation.kind, 0) + 1
        mended += bool(operation.mends)
    return {
        "operations": len(plan.operations),
        "to_apply": len(plan.operations) - skipped,
        "per_category": per_category,
        "per_kind": per_kind,
        "skipped": skipped,
        "mended": mended,
        "left_alone": len(plan.left_alone),
    }


# -- paths ---------------------------------------------------------------------------------

def is_real_folder(path: str) -> bool:
    try:
        return stat.S_ISDIR(os.lstat(path).st_mode)
    except OSError:
        return False


def is_inside(path: str, folder: str) -> bool:
    """True when `path` is `folder` or lies below it (both already resolved)."""
    return path == folder or path.startswith(folder.rstrip(os.sep) + os.sep)


def real_location(path: str) -> str:
    """The path a validated plan gives a source: its folders' links resolved, the last component kept."""
    return _real_location(path, {})


def _real_location(path: str, real_folders: dict[str, str]) -> str:
    """The path with its parent folders' links resolved; the last component is kept, so a
    link is itself and not what it points to. `real_folders` caches the resolved parents."""
    parent, name = os.path.split(os.path.abspath(path))
    if parent not in real_folders:
        real_folders[parent] = os.path.realpath(parent)
    return os.path.join(real_folders[parent], name)


def _copy_plan(plan: Plan) -> Plan:
    operations = [dataclasses.replace(operation, mends=list(operation.mends)) for operation in plan.operations]
    return dataclasses.replace(plan, operations=operations, settings=dict(plan.settings),
                               left_alone=list(plan.left_alone))


# -- validation --------------------------------------------------------------------------------


class _Folders:
    """What validation knows about the target folders: the names on disk (by name key)
    and the names the plan has already given out."""

    def __init__(self) -> None:
        self._on_disk: dict[str, dict[str, str]] = {}
        self._given: dict[str, dict[str, tuple[str, bool]]] = {}
        self._folder_names: dict[tuple[str, str], tuple[str, str | None]] = {}

    def on_disk(self, folder: str) -> dict[str, str]:
        if folder not in self._on_disk:
            try:
                names = os.listdir(folder) if is_real_folder(folder) else []
            except OSError:
                names = []
            self._on_disk[folder] = {name_key(name): name for name in names}
        return self._on_disk[folder]

    def given(self, folder: str) -> dict[str, tuple[str, bool]]:
        return self._given.setdefault(folder, {})

    def subfolder(self, parent: str, wanted: str, notes: list[str]) -> str:
        """The name under which the plan's folder `wanted` lives in `parent`: an existing real
        folder of the same name key, or a free name when that key is a file or a link."""
        key = name_key(wanted)
        if (parent, key) in self._folder_names:
            chosen, note = self._folder_names[(parent, key)]
            if note:
                notes.append(note)
            return chosen
        existing = self.on_disk(parent).get(key)
        given = self.given(parent).get(key)
        chosen = note = None
        if given is not None and given[1]:
            chosen = given[0]
        elif given is None and existing is not None and is_real_folder(os.path.join(parent, existing)):
            chosen = existing
        if chosen is None and existing is None and given is None:
            chosen = wanted
        if chosen is None:
            for candidate in candidate_names(wanted, is_folder=True):
                candidate_key = name_key(candidate)
                if candidate_key not in self.on_disk(parent) and candidate_key not in self.given(parent):
                    chosen = candidate
                    break
            note = f"'{wanted}' is taken by a file or a link: folder '{chosen}' used"
        elif chosen != wanted:
            note = f"folder '{wanted}' is the existing '{chosen}'"
        if note:
            notes.append(note)
        self.given(parent)[name_key(chosen)] = (chosen, True)
        self._folder_names[(parent, key)] = (chosen, note)
        return chosen


def _bad(index: int, operation: Operation, problem: str) -> PlanError:
    return PlanError(f"operation {index} ({operation.source}): {problem}")


def _check_source(index: int, operation: Operation) -> os.stat_result:
    if operation.kind not in KINDS:
        raise _bad(index, operation, f"unknown kind {operation.kind!r}")
    if not isinstance(operation.source, str) or not os.path.isabs(operation.source):
        raise _bad(index, operation, "source is not an absolute path")
    if not isinstance(operation.target, str) or not os.path.isabs(operation.target):
        raise _bad(index, operation, "target is not an absolute path")
    try:
        info = os.lstat(operation.source)
    except OSError:
        raise _bad(index, operation, "source does not exist") from None
    if stat.S_ISDIR(info.st_mode) != bool(operation.is_folder):
        raise _bad(index, operation, "source is a folder" if operation.is_folder is False else "source is not a folder")
    return info


def _relative_components(index: int, operation: Operation, roots: tuple[str, ...], outside: str) -> list[str]:
    """The target's components below the first root it starts with; PlanError (`outside`)
    when it starts with none or climbs out with `..`."""
    for root in roots:
        prefix = root.rstrip(os.sep) + os.sep
        if operation.target.startswith(prefix):
            components = [part for part in operation.target[len(prefix):].split(os.sep) if part not in ("", ".")]
            if ".." in components or not components:
                break
            return components
    raise _bad(index, operation, outside)


def _identical(source: str, target: str, source_info: os.stat_result) -> bool:
    try:
        target_info = os.lstat(target)
    except OSError:
        return False
    if stat.S_ISDIR(target_info.st_mode) and stat.S_ISDIR(source_info.st_mode):
        return _identical_folders(source, target)
    if not (stat.S_ISREG(target_info.st_mode) and stat.S_ISREG(source_info.st_mode)):
        return False
    if target_info.st_size != source_info.st_size:
        return False
    try:
        return tidy_moves.digest(source) == tidy_moves.digest(target)
    except OSError:
        return False


def _identical_folders(source: str, target: str) -> bool:
    """True when both folders hold the same names, folders and file contents, so that placing a
    folder a second time (a re-run) skips it instead of making a numbered copy."""
    try:
        source_entries = sorted(os.scandir(source), key=lambda entry: entry.name)
        target_entries = sorted(os.scandir(target), key=lambda entry: entry.name)
    except OSError:
        return False
    if [entry.name for entry in source_entries] != [entry.name for entry in target_entries]:
        return False
    for source_entry, target_entry in zip(source_entries, target_entries):
        try:
            info = source_entry.stat(follow_symlinks=False)
        except OSError:
            return False
        if not _identical(source_entry.path, target_entry.path, info):
            return False
    return True


def validate_plan(plan: Plan, *, on_conflict: str = "rename") -> Plan:
    """A new plan whose targets are safe, free and inside the output; see the module text.

    Clashes with names on disk are given free names (`on_conflict="rename"`) or skipped
    (`"skip"`); clashes between two operations of the plan always get free names. A target
    whose identical copy is already there is skipped. Raises PlanError for a missing source,
    a target outside the output, the output inside a moved folder or a source inside the
    output."""
    if on_conflict not in ON_CONFLICT:
        raise PlanError(f"on_conflict must be one of {', '.join(ON_CONFLICT)}")
    result = _copy_plan(plan)
    output_real = None
    if result.output is not None:
        if not isinstance(result.output, str) or not os.path.isabs(result.output):
            raise PlanError("plan: the output folder is not an absolute path")
        output_real = os.path.realpath(result.output)
        if os.path.lexists(output_real) and not os.path.isdir(output_real):
            raise PlanError(f"plan: the output {result.output} is not a folder")

    folders = _Folders()
    real_folders: dict[str, str] = {}
    folder_names: dict[str, tuple[str, list[str]]] = {}
    seen_sources: dict[str, int] = {}
    moved_folders: list[str] = []
    checked: list[tuple[int, Operation, os.stat_result | None, str]] = []
    for index, operation in enumerate(result.operations, 1):
        if operation.status == "skip":
            checked.append((index, operation, None, ""))
            continue
        info = _check_source(index, operation)
        source_real = _real_location(operation.source, real_folders)
        if result.sources is not None and not any(is_inside(source_real, root) for root in result.sources):
            raise _bad(index, operation, "source outside the folders the plan was made for")
        if operation.identity is None:
            operation.identity = tidy_moves.identity(info)
        if source_real in seen_sources:
            raise _bad(index, operation, f"the same source as operation {seen_sources[source_real]}")
        seen_sources[source_real] = index
        if output_real is not None:
            if is_inside(source_real, output_real):
                raise _bad(index, operation, "source inside the output folder")
            if operation.is_folder and is_inside(output_real, os.path.realpath(operation.source)):
                raise _bad(index, operation, "the output folder lies inside this source folder")
        if operation.is_folder and operation.kind != "copy":
            moved_folders.append(source_real)
        checked.append((index, operation, info, source_real))
    for index, operation, info, source_real in checked:
        if info is not None and any(source_real != folder and is_inside(source_real, folder) for folder in moved_folders):
            raise _bad(index, operation, "source lies inside a folder the plan moves")

    for index, operation, info, source_real in checked:
        if info is None:
            continue
        if output_real is None:
            source_parent = os.path.dirname(operation.source)
            components = _relative_components(index, operation, (source_parent, os.path.dirname(source_real)),
                                              "a rename must keep the file in its own folder")
            if len(components) != 1:
                raise _bad(index, operation, "a rename must keep the file in its own folder")
            parent = os.path.dirname(source_real)
        else:
            components = _relative_components(index, operation, (result.output, output_real),
                                              "target outside the output folder")
            parent = output_real
        for component in components[:-1]:
            if component not in folder_names:
                folder_names[component] = safe_name(component, is_folder=True)
            wanted, notes = folder_names[component]
            operation.mends.extend(notes)
            parent = os.path.join(parent, folders.subfolder(parent, wanted, operation.mends))
        source_name = os.path.basename(source_real)
        _, source_extension = split_extension(source_name)
        name, notes = safe_name(
            components[-1],
            is_folder=operation.is_folder,
            keep_leading_dot=components[-1] == source_name,
            fallback_extension="" if operation.is_folder else source_extension,
        )
        operation.mends.extend(notes)
        _place(operation, info, source_real, parent, name, folders, on_conflict)
    for _, operation, info, source_real in checked:
        # The steps reach the source by this path without following links, and check that it
        # is still the entry validated here (`identity`).
        if info is not None:
            operation.source = source_real
    return result


def _place(operation: Operation, info: os.stat_result, source_real: str, parent: str, name: str,
           folders: _Folders, on_conflict: str) -> None:
    """Gives the operation its final target name in `parent`, or marks it skipped."""
    if os.path.join(parent, name) == source_real:
        operation.target = source_real
        operation.status = "skip"
        operation.mends.append("already in place")
        return
    on_disk = folders.on_disk(parent)
    given = folders.given(parent)
    own_key = name_key(os.path.basename(source_real)) if os.path.dirname(source_real) == parent else None
    for number, candidate in enumerate(candidate_names(name, operation.is_folder), 1):
        key = name_key(candidate)
        taken_on_disk = key in on_disk and key != own_key
        if key in given:
            continue
        if taken_on_disk:
            if number == 1 and _identical(source_real, os.path.join(parent, on_disk[key]), info):
                operation.target = os.path.join(parent, on_disk[key])
                operation.status = "skip"
                operation.mends.append("identical copy already at the target")
                return
            if on_conflict == "skip":
                operation.target = os.path.join(parent, on_disk[key])
                operation.status = "skip"
                operation.mends.append(f"'{on_disk[key]}' already exists: skipped")
                return
            continue
        if number > 1:
            operation.mends.append(f"clash: renamed to '{candidate}'")
        given[key] = (candidate, operation.is_folder)
        operation.target = os.path.join(parent, candidate)
        return
