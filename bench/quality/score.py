"""Runs file-tidy on a fresh copy of the evaluation folder and scores what it did.

    python -P bench/quality/score.py [--part made|real] [--language English|Chinese] [--rename] [--direct]
                                     [--keep DIR] [--names]

The score needs no knowledge of the tool's category names: every output folder gets the
label most of its items carry (the person's first label), and an item counts as well placed
when that label is one the person accepts for it. Also reported: the share of items placed
at all, and for renamed files the share whose new name a person would keep (it carries one
of the item's keywords, written down before any run, and none of the noise below).

The name check (--rename): a name that tools or people rely on (marked '=' in the manifest:
Makefile, README, LICENSE, packages named name-version, source files named for import) must
stay as it is; a new name keeps the extension and carries no filler tag that the extension
already says. --names prints every new name, for a person's judgement.

--direct asks the built-in model itself for every top-level item (files of every kind and
folders), through the same prompts and the same category cap, without the command line's
own choice of which files it hands over: the model's quality on its own.
"""

from __future__ import annotations

import argparse
import collections
import concurrent.futures
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from build_eval_folder import Item, build  # noqa: E402

REPO = Path(__file__).resolve().parents[2]
IMAGE_SUFFIXES = {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".tif", ".tiff", ".webp"}  # the extractor's image kinds
# Pieces no person keeps in a name: code, package lists, page numbers, placeholders.
NOISE = re.compile(r"(^|[-_ .])(include|import|define|usr|http|www|page-?\d+|untitled|unknown|"
                   r"文档|未命名|typing|numpy|def|class)($|[-_ .])", re.IGNORECASE)
# Tags that only repeat what the extension says.
FILLER = re.compile(r"(^|[-_ ])(file|photo|image|picture|scan|png|jpe?g|gif|webp|wav|screenshot|source[-_ ]code|"
                    r"config|document[-_ ]summary|image[-_ ]content|document|text|audio|sound|font|archive|data|"
                    r"文件|照片|图片|截图|扫描件|源代码|配置|文档内容摘要|图像内容描述|音频|视频|字体|数据表)($|[-_ ])",
                    re.IGNORECASE)


def tidy_command(folder: Path, output: Path, language: str, rename: bool, python: str) -> list[str]:
    """The one place that knows how the command line is spelled."""
    help_text = subprocess.run([python, "-P", "-m", "lib.tidy_cli", "organize", "--help"], capture_output=True,
                               text=True, cwd=REPO / "host" / "python").stdout
    command = [python, "-P", "-m", "lib.tidy_cli", str(folder), "--output", str(output), "--language", language]
    if rename:
        command.append("--rename")
    if "--yes" in help_text:
        command.append("--yes")
    return command


def digest(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def placements(items: list[Item], folder: Path, output: Path) -> dict[str, tuple[str, str] | None]:
    """Top-level item -> (output category folder, placed name), or None when not placed. A
    file's copy is found by its bytes; of several copies, the one at the item's own place
    (a folder item's file inside that folder) is taken."""
    by_digest: dict[str, list[Path]] = {}
    for path in sorted(output.rglob("*")):
        if path.is_file():
            by_digest.setdefault(digest(path), []).append(path)
    placed: dict[str, tuple[str, str] | None] = {}
    for item in items:
        if item.top in placed:
            continue
        source = folder / item.path
        copies = by_digest.get(digest(source), [])
        depth = item.path.count("/")  # a folder item's file lies this deep inside the item
        own_place = item.path.split("/")
        fitting = [p for p in copies if list(p.relative_to(output).parts[-depth - 1:]) == own_place]
        found = next(iter(fitting), None) if depth else next(iter(copies), None)
        if found is None:
            placed[item.top] = None
            continue
        parts = found.relative_to(output).parts
        name = parts[-1 - depth]
        placed[item.top] = (parts[0] if len(parts) > depth + 1 else "", name)
    return placed


def direct_placements(items: list[Item], folder: Path, language: str, rename: bool,
                      max_categories: int = 8) -> dict[str, tuple[str, str] | None]:
    """Each top-level item's category and new name straight from the built-in model."""
    from lib.engine.ai_client import builtin_answer
    from lib.engine.content_extractor import ContentExtractor, ExtractorConfig
    from lib.engine.template_forge import TemplateForge as forge

    extractor = ContentExtractor(ExtractorConfig())
    tops = list(dict.fromkeys(item.top for item in items))

    def ask(top: str) -> tuple[str, str]:
        path = folder / top
        if path.is_dir():
            members = sorted(p.name for p in path.iterdir())
            prompt = forge.classify_folder(language, top, f"{len(members)} files: " + ", ".join(members))
            return json.loads(builtin_answer(*prompt))["category"], top
        result = extractor.extract(str(path), max_chars=2000)
        text = "" if result.error else result.text
        category = json.loads(builtin_answer(*forge.classify(language, text, top, path.suffix)))["category"]
        name = top
        if rename:
            picture = path.suffix.lower() in IMAGE_SUFFIXES
            name = builtin_answer(*forge.rename(language, text, path.stem, path.suffix, is_image=picture)) + path.suffix
        return category, name

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        answers = dict(zip(tops, pool.map(ask, tops)))
    categories = list(dict.fromkeys(category for category, _ in answers.values()))
    merged = {name: name for name in categories}
    if len(categories) > max_categories:
        plan = json.loads(builtin_answer(*forge.aggregate_categories(categories, language, max_categories)))
        for group, members in plan["aggregation_plan"].items():
            for member in members:
                merged[member] = group
    return {top: (merged[category], name) for top, (category, name) in answers.items()}


def normalised(text: str) -> str:
    return re.sub(r"[\s_\-.]+", " ", text.lower()).strip()


def keeps_name(item: Item, new_name: str) -> bool:
    stem = new_name.rsplit(".", 1)[0] if "." in new_name else new_name
    words = normalised(stem)
    return not NOISE.search(stem) and any(normalised(k) in words for k in item.keywords)


def suffix(name: str) -> str:
    lower = name.lower()
    for double in (".tar.gz", ".tar.xz", ".tar.bz2"):
        if lower.endswith(double):
            return double
    return Path(lower).suffix


def name_faults(item: Item, new_name: str) -> list[str]:
    """What the name check finds wrong with `new_name` for `item` (empty: nothing)."""
    faults = []
    if item.fixed and new_name != item.top:
        faults.append("a name tools rely on was changed")
    if suffix(new_name) != suffix(item.top):
        faults.append("extension changed")
    added = set(m.group(2).lower() for m in FILLER.finditer(new_name.removesuffix(suffix(new_name))))
    added -= set(m.group(2).lower() for m in FILLER.finditer(item.top))
    if added and new_name != item.top:
        faults.append("filler tag " + "/".join(sorted(added)))
    return faults


def score(items: list[Item], placed: dict[str, tuple[str, str] | None]) -> dict[str, object]:
    first = {}
    for item in items:
        first.setdefault(item.top, item)
    in_folder = collections.defaultdict(list)
    for top, where in placed.items():
        if where is not None:
            in_folder[where[0]].append(first[top])
    folder_label = {folder: collections.Counter(i.labels[0] for i in members).most_common(1)[0][0]
                    for folder, members in in_folder.items()}
    good = [top for top, where in placed.items() if where and folder_label[where[0]] in first[top].labels]
    renamed = [(first[top], where[1]) for top, where in placed.items()
               if where and "/" not in first[top].path and where[1] != top and first[top].keywords]
    kept = [name for item, name in renamed if keeps_name(item, name)]
    named = [(first[top], where[1]) for top, where in placed.items()
             if where and "/" not in first[top].path and first[top].keywords]
    checked = {item.top: (name, name_faults(item, name)) for item, name in named}
    return {
        "items": len(first), "placed": sum(1 for w in placed.values() if w), "well_placed": len(good),
        "renamed": len(renamed), "names_kept": len(kept), "folders": folder_label,
        "wrong": sorted((top, placed[top][0]) for top in first if placed[top] and top not in good),
        "unplaced": sorted(top for top in first if not placed[top]),
        "bad_names": sorted((item.top, name) for item, name in renamed if not keeps_name(item, name)),
        "checked": checked,
    }


def first_item(items: list[Item], top: str) -> Item:
    return next(item for item in items if item.top == top)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--part", default="made", choices=["made", "real"],
                        help="made: the first part (documents made from text); real: only real public files")
    parser.add_argument("--names", action="store_true", help="print every item's new name and its check")
    parser.add_argument("--language", default="English", choices=["English", "Chinese"])
    parser.add_argument("--rename", action="store_true", help="also score the new names")
    parser.add_argument("--python", default=str(REPO / ".venv-3.12" / "bin" / "python"))
    parser.add_argument("--direct", action="store_true", help="ask the built-in model for every item itself")
    parser.add_argument("--keep", help="keep the folder and output here instead of a temporary folder")
    parser.add_argument("-v", "--verbose", action="store_true", help="list every miss")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        work = Path(args.keep) if args.keep else Path(scratch)
        folder, output = work / "eval", work / "eval_tidied"
        items, missing = build(folder, (args.part,))
        for item in missing:
            print(f"missing on this machine: {item.path}", file=sys.stderr)
        started = time.monotonic()
        if args.direct:
            result = score(items, direct_placements(items, folder, args.language, args.rename))
        else:
            command = tidy_command(folder, output, args.language, args.rename, args.python)
            # A state folder of its own: a person's first run, with no answers kept from an earlier one.
            environment = {**os.environ, "XDG_STATE_HOME": str(work / "state")}
            environment.pop("FILE_TIDY_STATE_DIR", None)
            run = subprocess.run(command, cwd=REPO / "host" / "python", capture_output=True, text=True,
                                 env=environment)
            if run.returncode not in (0, 1):
                print(run.stdout[-2000:], run.stderr[-4000:], sep="\n", file=sys.stderr)
                return 1
            result = score(items, placements(items, folder, output) if output.exists() else
                           {i.top: None for i in items})
        seconds = time.monotonic() - started
    total = result["items"]
    how = "built-in model directly" if args.direct else "command line"
    print(f"{args.language} ({how}, part {args.part}): {total} items, {seconds:.1f} s")
    print(f"  placed        {result['placed'] / total:6.1%}")
    print(f"  well placed   {result['well_placed'] / total:6.1%}")
    if args.rename:
        renamed = result["renamed"]
        print(f"  names kept    {result['names_kept'] / max(renamed, 1):6.1%} of {renamed} renamed")
        checked = result["checked"]
        fixed = [top for top in checked if first_item(items, top).fixed]
        print(f"  name check    {sum(not faults for _, faults in checked.values())} of {len(checked)} pass; "
              f"{sum(checked[t][0] == t for t in fixed)} of {len(fixed)} names tools rely on unchanged")
        if args.names:
            for top, (name, faults) in sorted(checked.items()):
                print(f"  {top}  ->  {name}" + (f"   [{'; '.join(faults)}]" if faults else ""))
    print("  folders: " + ", ".join(f"{f or '(top)'}={label}" for f, label in sorted(result["folders"].items())))
    if args.verbose:
        for top, folder in result["wrong"]:
            print(f"  wrong: {top} -> {folder}")
        for top in result["unplaced"]:
            print(f"  unplaced: {top}")
        for top, name in result["bad_names"]:
            print(f"  name: {top} -> {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
