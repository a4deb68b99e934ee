"""How many model requests a run makes and about how many tokens they take, from the sizes
of the prompts the engine would send. Makes no request and reads at most the first few
thousand characters of each text file.

Tokens are counted the way common tokenisers roughly do: about four Latin characters, or
one CJK character, per token. Files the extractor must decode (PDF, Office, images) are
counted at the content limit, an upper bound.
"""

from __future__ import annotations

import math
import os
from dataclasses import dataclass

from lib.engine.classifier import CONTENT_CHARS

_TEXT_SUFFIXES = {".txt", ".md", ".csv", ".json", ".py", ".html", ".htm", ".xml", ".yaml", ".yml", ".log", ".rst",
                  ".toml", ".ini", ".js", ".ts", ".c", ".h", ".cpp", ".java", ".go", ".rs", ".sh", ".sql", ".tex"}
ANSWER_TOKENS = 40  # a JSON verdict or a file name
RENAME_CONTENT_CHARS = 3000


def token_count(text: str) -> int:
    wide = sum(1 for char in text if ord(char) > 0x2E7F)
    return wide + math.ceil((len(text) - wide) / 4)


def _content_sample(path: str, limit: int) -> str:
    if os.path.splitext(path)[1].lower() not in _TEXT_SUFFIXES:
        return "x" * limit
    try:
        with open(path, encoding="utf-8", errors="replace") as reader:
            return reader.read(limit)
    except OSError:
        return ""


@dataclass
class Estimate:
    requests: int = 0
    prompt_tokens: int = 0
    answer_tokens: int = 0

    def add(self, pair: tuple[str, str]) -> None:
        self.requests += 1
        self.prompt_tokens += token_count(pair[0]) + token_count(pair[1])
        self.answer_tokens += ANSWER_TOKENS

    def as_dict(self) -> dict:
        return {"requests": self.requests, "prompt_tokens": self.prompt_tokens, "answer_tokens": self.answer_tokens,
                "tokens": self.prompt_tokens + self.answer_tokens}


def estimate_run(files: list[str], folders: list[str], *, language: str, rule: str, rename: bool,
                 aggregate: bool, rename_only: bool = False) -> Estimate:
    from lib.engine.template_forge import TemplateForge

    language = "English" if language == "English" else "Chinese"
    rule_text = rule.strip() or None
    estimate = Estimate()
    if rule_text and not rename_only:
        estimate.add(TemplateForge.refine_user_prompt(rule_text, language))
    for path in files:
        name = os.path.basename(path)
        suffix = os.path.splitext(name)[1]
        if not rename_only:
            estimate.add(TemplateForge.classify(language, _content_sample(path, CONTENT_CHARS), name, suffix,
                                                rule_text, None, None))
        if rename or rename_only:
            estimate.add(TemplateForge.rename(language, _content_sample(path, RENAME_CONTENT_CHARS), name, suffix,
                                              rule_text, None, False))
    for folder in folders:
        estimate.add(TemplateForge.classify_folder(language, os.path.basename(folder), "", rule_text))
    if aggregate and files and not rename_only:
        estimate.add(TemplateForge.aggregate_categories(["category"] * min(len(files), 30), language, 8))
    return estimate
