"""Cost of the built-in model's classification, whose price is the embedding of each file.

    python -P bench/builtin_model_bench.py [--files 200]

Prints the one-time load (engine, weights, the categories' example vectors), then the cost
per file on one thread and the wall time per file with several threads answering at once
(the command line's worker threads call the model this way; the native call releases the GIL).
"""

from __future__ import annotations

import argparse
import concurrent.futures
import time

from lib.engine.ai_client import builtin_answer
from lib.engine.template_forge import TemplateForge as forge

TEXTS = [
    "Le locataire s'engage à payer le loyer chaque mois au propriétaire. Le bail prend effet le 1er septembre.",
    "本研究采用问卷调查，对三百名受访者的数据进行了回归分析，结果显示两者显著相关。关键词：城市绿地",
    "Minutes of the regular meeting of the town council, held on 13 February at the town hall. Present: the mayor.",
    "Opening balance 2,431.17, salary credited 3,200.00, rent transfer 1,150.00, closing balance 4,396.85",
    "Chapter 1. It is a truth universally acknowledged, that a single man in possession of a good fortune",
]


def prompts(count: int) -> list[tuple[str, str]]:
    # Distinct texts, so no answer is a repeat of another.
    return [forge.classify("English", f"{TEXTS[i % len(TEXTS)]} ({i})", f"file_{i}.txt", ".txt") for i in range(count)]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=200)
    args = parser.parse_args()

    started = time.perf_counter()
    builtin_answer(*forge.classify("English", "warm-up", "warm.txt", ".txt"))
    print(f"first answer (loads the engine and the category vectors): {(time.perf_counter() - started) * 1000:.0f} ms")

    pairs = prompts(args.files)
    started = time.perf_counter()
    for pair in pairs:
        builtin_answer(*pair)
    one = (time.perf_counter() - started) / len(pairs)
    print(f"1 thread: {one * 1000:.1f} ms per file")
    for threads in (4, 8):
        pairs = prompts(args.files)
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            started = time.perf_counter()
            list(pool.map(lambda pair: builtin_answer(*pair), pairs))
            wall = (time.perf_counter() - started) / len(pairs)
        print(f"{threads} threads: {wall * 1000:.1f} ms wall per file")


if __name__ == "__main__":
    main()
