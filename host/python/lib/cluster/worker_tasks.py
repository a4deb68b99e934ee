"""What a cluster worker runs: its file-tidy version (checked at connect), and the
classification of one batch of files, with a classifier built once per worker process
for each job from the job's recipe (the same provider, extractor and classification
settings as the command's own). The classifier reads the worker's own content cache."""

from __future__ import annotations

import hashlib
import os
import pickle
import socket
import sys
import threading
from dataclasses import dataclass
from importlib import metadata
from typing import Any


def installed_version() -> str:
    """The file-tidy version and Python version a process runs, as one text."""
    try:
        version = metadata.version("file-tidy")
    except metadata.PackageNotFoundError:
        version = "unknown"
    return f"file-tidy {version}, Python {sys.version_info.major}.{sys.version_info.minor}"


class JobRecipe:
    """How to build the job's classifier: the provider's and the extractor's settings and the
    classification settings. It holds the provider's key, which the workers need to call the
    provider; it is shown as "<JobRecipe …>" only, so that no log or dashboard shows it."""

    def __init__(self, provider: dict, extractor: dict, classify: dict, use_cache: bool) -> None:
        self.provider, self.extractor, self.classify, self.use_cache = provider, extractor, classify, use_cache
        self.key = hashlib.sha256(pickle.dumps((provider, extractor, classify, use_cache))).hexdigest()

    def __repr__(self) -> str:
        return f"<JobRecipe {self.key[:12]}>"


_classifiers: dict[str, Any] = {}
_classifiers_lock = threading.Lock()
_RECIPES_KEPT = 4  # classifiers kept per worker process, one per job; the oldest goes first


def _classifier(recipe: JobRecipe):
    with _classifiers_lock:
        found = _classifiers.get(recipe.key)
        if found is None:
            from lib.engine.ai_client import AIClientFactory, AIConfig
            from lib.engine.classifier import ClassifyConfig, FileClassifier
            from lib.engine.content_extractor import ContentExtractor, ExtractorConfig

            factory = AIClientFactory(AIConfig(**recipe.provider))
            extractor = ContentExtractor(ExtractorConfig(**recipe.extractor))
            kind = FileClassifier if recipe.use_cache else _uncached(FileClassifier)
            found = kind(factory, extractor, ClassifyConfig(**recipe.classify))
            while len(_classifiers) >= _RECIPES_KEPT:
                _classifiers.pop(next(iter(_classifiers)))
            _classifiers[recipe.key] = found
        return found


def _uncached(classifier_class):
    """The classifier that neither reads nor writes the worker's content cache (--no-cache)."""

    class Uncached(classifier_class):
        uses_content_cache = False

    return Uncached


@dataclass
class Answer:
    """One file's verdict, by its index in the batch (paths never come back)."""

    category: str
    subcategory: str
    confidence: float
    reason: str


def _unreadable(path: str) -> str | None:
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError as error:
        return f"cannot be read on worker {socket.gethostname()}: {error.strerror or error}"
    os.close(fd)
    return None


def classify_batch(recipe: JobRecipe, paths: list[str]) -> list[Answer]:
    classifier = _classifier(recipe)
    answers = []
    for path in paths:
        problem = _unreadable(path)
        if problem:
            answers.append(Answer("", "", 0.0, problem))
            continue
        result = classifier.classify(path)
        answers.append(Answer(result.category, result.subcategory, result.confidence, result.reason))
    return answers
