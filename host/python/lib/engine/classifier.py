"""Classifies one file, or one folder, through the model.

Files: the content is extracted (unless the rule needs only names or types), then,
when the run matches against existing category folders, the model is first asked to
pick one of those; otherwise it answers a JSON object with category, subcategory and
confidence. `classify` never raises: a file the model cannot place comes back with an
empty category and a reason, and ends up unclassified.

Folders: a short summary of the folder's entries goes with its name; a folder whose
answer cannot be read raises, so that it is left where it is.

Texts and answers are kept across runs in the content cache (lib.content_cache), by the
digest of the file's bytes and the settings that change them, so an unchanged file is
neither read nor sent again. A file with no readable text is classified from its name
and kind when its suffix names a common kind (a font, a song, an archive); one judged
by its content (no suffix, or one of no known kind) whose content is of no readable
kind is left unclassified rather than sorted by name alone.

One classifier serves all worker threads of a job.
"""

from __future__ import annotations

import json
import os
import re
import threading
from dataclasses import dataclass
from typing import Any

from lib import content_cache
from lib.ai import safe_component
from lib.constant import is_costly_to_read, is_judged_unhashed, is_named_kind
from lib.engine.result_accumulator import ClassifyResult, file_name_of
from logger import logger

MODEL_RETRIES = 2
MODEL_TIMEOUT_SECONDS = 60
# A verdict is a small JSON object and a match one category name: this bounds what a local
# model may generate (a reasoning model's short thinking included) before its answer.
VERDICT_TOKENS = 512
CONTENT_CHARS = 3000
SPEED_MODE_CONTENT_CHARS = 1200
FOLDER_SUMMARY_ENTRIES = 15
REASON_CHARS = 200
# Dimensions decided by name or extension alone: the content is not read for them.
_NAME_ONLY_DIMENSIONS = {"type", "size"}
_NO_MATCH_ANSWERS = {"未匹配", "no match", "nomatch", "none", "无"}
_CODE_FENCE = re.compile(r"```(?:json|JSON)?\s*(.*?)```", re.DOTALL)
_LOOSE_FIELD = r"""["']?{name}["']?\s*[:：]\s*["']?([^"'\n,}}]+)"""
BUILTIN_API_BASE = "builtin://local"
# The reason of a file left unclassified because nothing of it can be read or named.
UNSUPPORTED_KIND = "content of an unsupported kind"
# What _cache_and_digest hands back for the text when finding the digest did not read the file.
_NOT_READ = object()


@dataclass
class ClassifyConfig:
    language: str = "Chinese"
    custom_prompt: str | None = None
    refined_info: dict | None = None
    reference_items: Any = None
    match_existing: bool = False
    existing_categories: list | None = None
    speed_mode: bool = False


class _PlainMessage:
    """A chat message as the AI client reads it: a role (`type`) and a text. Plain objects,
    not LangChain's: building one per file costs nothing, and no framework is imported
    while the first files wait."""

    __slots__ = ("content",)
    type = ""

    def __init__(self, content: str) -> None:
        self.content = content

    def __repr__(self) -> str:
        return f"{type(self).__name__}(content={self.content!r})"


class SystemMessage(_PlainMessage):
    __slots__ = ()
    type = "system"


class HumanMessage(_PlainMessage):
    __slots__ = ()
    type = "human"


def build_messages(prompt_pair) -> list:
    system_prompt, user_prompt = prompt_pair
    return [SystemMessage(content=system_prompt), HumanMessage(content=user_prompt)]


def parse_json_object(answer: Any, required_key: str | None = None) -> dict | None:
    """The first JSON object in a model answer (fenced, wrapped in prose or bare)."""
    if not isinstance(answer, str):
        return None
    texts = [match.group(1) for match in _CODE_FENCE.finditer(answer)] + [answer]
    decoder = json.JSONDecoder()
    for text in texts:
        for start in (index for index, char in enumerate(text) if char == "{"):
            try:
                value, _ = decoder.raw_decode(text, start)
            except ValueError:
                continue
            if isinstance(value, dict) and (required_key is None or required_key in value):
                return value
    return None


def _loose_field(answer: str, name: str) -> str:
    match = re.search(_LOOSE_FIELD.format(name=name), answer, re.IGNORECASE)
    return match.group(1).strip() if match else ""


def parse_confidence(value: Any, default: float = 0.5) -> float:
    try:
        number = float(str(value).strip().rstrip("%")) if value is not None else default
    except ValueError:
        return default
    if number > 1 and number <= 100:
        number /= 100
    return min(1.0, max(0.0, number))


def _answer_name(value: Any) -> str:
    """A category name the model gave as text or a number, made a safe path component."""
    if not isinstance(value, (str, int, float)) or isinstance(value, bool):
        return ""
    text = str(value)
    return safe_component(text, "") if text.strip() else ""


def ask_model(client_factory: Any, prompt_pair, **shape: Any) -> Any:
    """The model's answer to one (system, user) prompt pair; `shape` (max_tokens, json_answer)
    bounds the answer where given."""
    return client_factory.call_with_retry(
        build_messages(prompt_pair), max_retries=MODEL_RETRIES, timeout=MODEL_TIMEOUT_SECONDS, **shape
    )


def read_verdict(answer: Any) -> ClassifyResult:
    """Category, subcategory and confidence from a model answer; empty category when unreadable."""
    data = parse_json_object(answer, "category")
    if data is None:
        text = answer if isinstance(answer, str) else ""
        data = {"category": _loose_field(text, "category"), "subcategory": _loose_field(text, "subcategory")}
        data["confidence"] = _loose_field(text, "confidence") or None
    category = _answer_name(data.get("category"))
    subcategory = _answer_name(data.get("subcategory"))
    if not category:
        return ClassifyResult(reason="model answer has no category")
    reason = data.get("reason")
    return ClassifyResult(category, subcategory, parse_confidence(data.get("confidence")),
                          reason.strip()[:REASON_CHARS] if isinstance(reason, str) else "")


def _template_forge():
    # Imported per call: the template module is not needed until a prompt is built.
    from lib.engine.template_forge import TemplateForge

    return TemplateForge


def _text_or_none(value: Any) -> str | None:
    return value if isinstance(value, str) and value.strip() else None


class FileClassifier:
    # False for a classifier that neither reads nor writes the content cache.
    uses_content_cache = True

    def __init__(self, client_factory: Any, extractor: Any, config: ClassifyConfig | None = None) -> None:
        self.client_factory = client_factory
        self.extractor = extractor
        self.config = config or ClassifyConfig()
        self._seen_lock = threading.Lock()
        self._seen_categories: list[str] = []
        self._cache_lock = threading.Lock()
        self._cache: content_cache.ContentCache | None = None
        self._cache_opened = False
        self._key_tails: dict[tuple, tuple[str, Any]] = {}  # settings -> (JSON or key, what it holds)

    # -- files ---------------------------------------------------------------------------

    def classify(self, path: str) -> ClassifyResult:
        filename = file_name_of(str(path)) if path else ""
        try:
            return self._classify_file(str(path), filename)
        except Exception as error:
            logger.error(f"[Classifier] classification failed: {path}: {type(error).__name__}: {error}")
            return ClassifyResult(reason=f"{type(error).__name__}: {error}")

    def _classify_file(self, path: str, filename: str) -> ClassifyResult:
        config = self.config
        language = config.language if isinstance(config.language, str) else "Chinese"
        file_type = os.path.splitext(filename)[1]
        existing = [name for name in (config.existing_categories or []) if isinstance(name, str) and name]
        cache, digest, read = self._cache_and_digest(path, file_type)
        identity = digest or (file_type.lower() if is_judged_unhashed(file_type) else None)
        # A time-sorted run hands the model the file's own dates; they are part of the answer's key.
        dates = file_dates_line(path) if self._sorts_by_time() else ""
        answer_key = self._answer_key(identity, filename, language, existing, dates) if cache and identity else None
        if answer_key and (stored := cache.answer(answer_key)):
            return self._remember(ClassifyResult(stored["category"], stored["subcategory"], stored["confidence"],
                                                 str(stored.get("reason", ""))))

        content = ""
        if self._needs_content():
            extracted = read if read is not _NOT_READ else self._extract(path, cache, digest)
            if self._is_unreadable_kind(extracted, file_type):
                return ClassifyResult(reason=f"{UNSUPPORTED_KIND} ({extracted.error})")
            content = self._text_of(extracted)
        if dates:  # first, where a prompt's cut of the content cannot drop it
            content = f"{dates}\n\n{content}" if content else dates

        verdict = self._ask_for_verdict(language, content, filename, file_type, existing)
        if verdict.is_classified and answer_key:
            cache.store_answer(answer_key, {"category": verdict.category, "subcategory": verdict.subcategory,
                                            "confidence": verdict.confidence, "reason": verdict.reason})
        return verdict

    def _ask_for_verdict(self, language: str, content: str, filename: str, file_type: str,
                         existing: list[str]) -> ClassifyResult:
        config = self.config
        if config.match_existing and existing:
            matched = self._match_existing(language, content, filename, existing)
            if matched:
                reason = (f"the existing folder {matched} fits it" if language == "English"
                          else f"已有文件夹“{matched}”与它相符")
                return self._remember(ClassifyResult(matched, "", 0.9, reason))

        refined = config.refined_info if isinstance(config.refined_info, dict) and config.refined_info else None
        known = self._known_categories(existing)
        prompt_pair = _template_forge().classify(
            language, content, filename, file_type, _text_or_none(config.custom_prompt), refined, known or None
        )
        verdict = read_verdict(self._ask(prompt_pair))
        if not verdict.is_classified:
            logger.warning(f"[Classifier] answer without a readable category: {filename}")
            return verdict
        return self._remember(verdict)

    def _needs_content(self) -> bool:
        refined = self.config.refined_info
        if isinstance(refined, dict) and refined:
            if refined.get("classification_dimension") in _NAME_ONLY_DIMENSIONS:
                return False
            if "needs_content" in refined and not refined.get("needs_content"):
                return False
        return True

    def _content_limit(self) -> int:
        # Speed mode saves an online model's tokens; the built-in model reads in full.
        return SPEED_MODE_CONTENT_CHARS if self.config.speed_mode and not self._is_builtin() else CONTENT_CHARS

    def _is_builtin(self) -> bool:
        return content_cache.provider_identity(self.client_factory)[0] == BUILTIN_API_BASE

    # -- the content cache ----------------------------------------------------------------

    def _cache_and_digest(self, path: str, file_type: str) -> tuple[content_cache.ContentCache | None, str | None, Any]:
        """The cache, the file's digest, and its extraction when the digest took reading
        the file (else _NOT_READ). A song, a video or a disk image is judged by its name,
        kind and tags, so its bytes are not hashed: no digest, and its answer is kept under
        the kind instead. Every other file, of a named kind too (a manual page, an .ics),
        may be judged by its content, so two files of one name never share an answer."""
        # Opened at the first real file, so that a classifier never given one makes no cache.
        if not self.uses_content_cache or not os.path.isfile(path):
            return None, None, _NOT_READ
        with self._cache_lock:
            if not self._cache_opened:
                self._cache_opened = True
                self._cache = content_cache.shared_cache()
        cache = self._cache
        if cache is None or is_judged_unhashed(file_type):
            return cache, None, _NOT_READ
        read_with_digest = getattr(self.extractor, "extract_with_digest", None)
        if not self._needs_content() or read_with_digest is None or is_costly_to_read(file_type):
            return cache, cache.digest_of(path), _NOT_READ
        identity = content_cache.file_identity(path)
        digest = cache.known_digest(path, identity) if identity else None
        if digest is not None:
            return cache, digest, _NOT_READ
        # A file not seen before is read once for both its digest and its text (a copy of
        # one read before is read again: cheap, unlike the pictures and PDFs hashed first).
        limit = self._content_limit()
        try:
            digest, identity, extracted = read_with_digest(path, max_chars=limit)
        except Exception as error:
            logger.warning(f"[Classifier] content extraction failed: {path}: {error}")
            return cache, None, None
        if digest:
            cache.remember_digest(path, tuple(identity), digest)
            cache.store_text(digest, self._extraction_key(limit), extracted)
        return cache, digest or None, extracted

    def _answer_key(self, digest: str, filename: str, language: str, existing: list[str], dates: str) -> str:
        return content_cache.settings_key_of(self._answer_key_tail(language, existing), "classify", digest, filename,
                                             dates)

    def _answer_key_tail(self, language: str, existing: list[str]) -> str:
        """The settings of the answer key that are the job's, not the file's: written once
        per job (per set of settings), not once per file."""
        config = self.config
        refined = config.refined_info if isinstance(config.refined_info, dict) else None
        # `refined` and the factory are kept in the memo, so their ids are not reused while
        # the entry lives.
        extraction = self._extraction_settings()
        memo_key = (language, config.custom_prompt, id(refined), bool(config.match_existing), tuple(existing),
                    self._content_limit() if self._needs_content() else 0, id(self.client_factory), tuple(extraction))
        found = self._key_tails.get(memo_key)
        if found is None:
            if len(self._key_tails) > 64:
                self._key_tails.clear()
            found = (content_cache.settings_tail(
                content_cache.provider_identity(self.client_factory), language, _text_or_none(config.custom_prompt),
                refined, bool(config.match_existing), sorted(existing), memo_key[5], extraction),
                (refined, self.client_factory))
            self._key_tails[memo_key] = found
        return found[0]

    def _extraction_key(self, limit: int) -> str:
        settings = self._extraction_settings()
        memo_key = ("extraction", limit, tuple(settings))
        found = self._key_tails.get(memo_key)
        if found is None:
            found = self._key_tails[memo_key] = (content_cache.settings_key(limit, settings), None)
        return found[0]

    def _sorts_by_time(self) -> bool:
        refined = self.config.refined_info
        return isinstance(refined, dict) and refined.get("classification_dimension") == "time"

    def _extraction_settings(self) -> list:
        extractor_config = getattr(self.extractor, "config", None)
        names = ("image_recognition_method", "speed_mode", "model_name")
        return [str(getattr(extractor_config, name, "")) for name in names]

    def _extract(self, path: str, cache: content_cache.ContentCache | None, digest: str | None) -> Any:
        limit = self._content_limit()
        try:
            if cache and digest:
                settings = self._extraction_key(limit)
                return cache.extracted(digest, settings, lambda: self.extractor.extract(path, max_chars=limit))
            return self.extractor.extract(path, max_chars=limit)
        except Exception as error:
            logger.warning(f"[Classifier] content extraction failed: {path}: {error}")
            return None

    @staticmethod
    def _is_unreadable_kind(extracted: Any, file_type: str) -> bool:
        # The extractor answers "filename" for a file whose kind it cannot read; the name
        # of a common kind is evidence enough, an unknown suffix is not.
        return (getattr(extracted, "method", "") == "filename" and bool(getattr(extracted, "error", None))
                and not is_named_kind(file_type))

    def _text_of(self, extracted: Any) -> str:
        if extracted is None or getattr(extracted, "error", None):
            return ""
        text = getattr(extracted, "text", "")
        limit = self._content_limit()
        return text[:limit] if isinstance(text, str) else ""

    def _match_existing(self, language: str, content: str, filename: str, existing: list[str]) -> str:
        reference = self.config.reference_items if isinstance(self.config.reference_items, dict) else None
        # The template shows the file's name only when it has no text; its kind is in the name too.
        if content.strip() and filename:
            content = f"{content}\n{'Filename' if language == 'English' else '文件名'}: {filename}"
        prompt_pair = _template_forge().match_existing(
            language, content, existing, _text_or_none(self.config.custom_prompt), filename, reference
        )
        answer = self._ask(prompt_pair, json_answer=False)
        if not isinstance(answer, str):
            return ""
        choice = answer.strip().strip("`\"'“”「」【】[] \t\r\n").splitlines()[0].strip() if answer.strip() else ""
        if choice.lower() in _NO_MATCH_ANSWERS:
            return ""
        by_folded_name = {name.casefold(): name for name in existing}
        return by_folded_name.get(choice.casefold(), "")

    def _known_categories(self, existing: list[str]) -> list[str]:
        # The built-in model reads its own earlier answers as folders to reuse: those would
        # depend on which thread came first, so it is shown the existing folders alone and
        # the same folder gives the same plan. Others see their earlier answers in name
        # order, not in the order threads gave them.
        if self._is_builtin():
            return list(existing)
        with self._seen_lock:
            seen = sorted(self._seen_categories)
        return existing + [name for name in seen if name not in existing]

    def _remember(self, verdict: ClassifyResult) -> ClassifyResult:
        with self._seen_lock:
            if verdict.category not in self._seen_categories:
                self._seen_categories.append(verdict.category)
        return verdict

    def _ask(self, prompt_pair, json_answer: bool = True) -> Any:
        return ask_model(self.client_factory, prompt_pair, max_tokens=VERDICT_TOKENS, json_answer=json_answer)

    # -- folders -------------------------------------------------------------------------

    def classify_folder(self, folder_path: str, folder_name: str) -> ClassifyResult:
        language = self.config.language if isinstance(self.config.language, str) else "Chinese"
        name = folder_name if isinstance(folder_name, str) and folder_name else os.path.basename(str(folder_path))
        summary = summarize_folder(str(folder_path), language)
        prompt_pair = _template_forge().classify_folder(
            language, name, summary, _text_or_none(self.config.custom_prompt)
        )
        verdict = read_verdict(self._ask(prompt_pair))
        if not verdict.is_classified:
            raise ValueError(f"the model's answer for folder {name!r} holds no category")
        return verdict


def file_dates_line(path: str) -> str:
    """The file's own dates for a time-sorted run, the first line of what the model reads:
    when a photo was taken, when a document was created by its own properties, and when
    the file was last changed ("File dates: taken 2018-05-01; modified 2026-12-24"); empty
    when none can be read. The built-in model reads this line; others read it as text."""
    try:
        from lib.intelligent_analyzer import FileMetadataExtractor

        metadata = FileMetadataExtractor.extract_metadata(path)
    except Exception:
        return ""
    labels = (("taken", "taken_date"), ("created", "document_date"), ("modified", "modified_date"))
    parts = [f"{label} {metadata[key]}" for label, key in labels
             if isinstance(metadata, dict) and isinstance(metadata.get(key), str)]
    return "File dates: " + "; ".join(parts) if parts else ""


def summarize_folder(folder_path: str, language: str) -> str:
    """A one-line description of what a folder holds: counts and a few entry names."""
    try:
        with os.scandir(folder_path) as entries:
            names = sorted((entry.name, entry.is_dir(follow_symlinks=False)) for entry in entries)
    except OSError:
        return ""
    names = [(name, is_dir) for name, is_dir in names if not name.startswith(".")]
    if not names:
        return ""
    folders = sum(1 for _, is_dir in names if is_dir)
    files = len(names) - folders
    sample = ", ".join(name + ("/" if is_dir else "") for name, is_dir in names[:FOLDER_SUMMARY_ENTRIES])
    more = len(names) > FOLDER_SUMMARY_ENTRIES
    if language == "English":
        return f"{files} files, {folders} subfolders; entries: {sample}{', ...' if more else ''}"
    return f"{files} 个文件, {folders} 个子文件夹；内容：{sample}{'，……' if more else ''}"
