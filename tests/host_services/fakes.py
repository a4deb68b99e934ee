"""Small stand-ins for the AI client factory and the content extractor."""

import threading
from types import SimpleNamespace


class FakeClientFactory:
    """Answers each chat call with `answer(system_prompt, user_prompt)`, or raises it."""

    def __init__(self, answer):
        self._answer = answer
        self._lock = threading.Lock()
        self.calls = []

    def call_with_retry(self, messages, max_retries=None, timeout=None, **shape):
        with self._lock:
            self.calls.append((messages, max_retries, timeout))
        reply = self._answer(messages[0].content, messages[1].content) if callable(self._answer) else self._answer
        if isinstance(reply, BaseException):
            raise reply
        return reply


class FakeExtractor:
    def __init__(self, texts=None, error_paths=()):
        self.texts = texts or {}
        self.error_paths = set(error_paths)
        self.calls = []

    def extract(self, path, max_chars=None):
        self.calls.append((path, max_chars))
        if path in self.error_paths:
            return SimpleNamespace(error="unreadable", text="")
        return SimpleNamespace(error=None, text=self.texts.get(path, "some content"))
