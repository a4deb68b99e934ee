"""The content cache across runs: a second run over an unchanged folder reads no file and
asks the model nothing; changed files, other settings and FILE_TIDY_NO_CACHE=1 do."""

import json
import os
import sqlite3
import subprocess
import sys

import pytest

from chat_test_server import ChatServer
from lib import content_cache

API_KEY = "sk-cache-test-SECRET-4711"

# One run of the classifier, as a job makes it, in a process of its own.
RUN = r"""
import json, os, sys
from lib.engine.ai_client import AIClientFactory, AIConfig
from lib.engine.classifier import ClassifyConfig, FileClassifier
from lib.engine import content_extractor as native
from lib.engine.content_extractor import ContentExtractor, ExtractorConfig

class CountingExtractor:
    def __init__(self, inner):
        self.inner, self.calls = inner, []
    @property
    def config(self):
        return self.inner.config
    def extract(self, path, max_chars):
        self.calls.append(os.path.basename(path))
        return self.inner.extract(path, max_chars=max_chars)

class ReadingOnceExtractor(CountingExtractor):
    def extract_with_digest(self, path, max_chars):
        self.calls.append(os.path.basename(path))
        return self.inner.extract_with_digest(path, max_chars=max_chars)

folder, base, language, api_key, kind = sys.argv[1:6]
hashed = []
hash_file = native.file_digest
native.file_digest = lambda path: hashed.append(os.path.basename(path)) or hash_file(path)
factory = AIClientFactory(AIConfig(llm_type="custom", model_name="m1", api_base=base, api_key=api_key))
extractor = (ReadingOnceExtractor if kind == "reading_once" else CountingExtractor)(ContentExtractor(ExtractorConfig()))
classifier = FileClassifier(factory, extractor, ClassifyConfig(language=language))
verdicts = {name: classifier.classify(os.path.join(folder, name)).category for name in sorted(os.listdir(folder))}
print(json.dumps({"extracted": sorted(extractor.calls), "hashed": sorted(hashed), "verdicts": verdicts}))
"""


def answer_by_content(request):
    prompt = request["messages"][-1]["content"]
    return 200, json.dumps({"category": "Travel" if "flight" in prompt else "Finance", "confidence": 0.9})


@pytest.fixture
def folder(tmp_path):
    files = tmp_path / "files"
    files.mkdir()
    (files / "a.txt").write_text("flight to Oslo on 3 May")
    (files / "b.txt").write_text("invoice 2024-117, total 300 EUR")
    (files / "copy of b.txt").write_text("invoice 2024-117, total 300 EUR")
    return files


def run(folder, server, state_dir, language="English", extractor="counting", **environ):
    env = {name: value for name, value in os.environ.items() if name != content_cache.NO_CACHE_ENV}
    env.update(FILE_TIDY_STATE_DIR=str(state_dir), **environ)
    before = len(server.requests)
    completed = subprocess.run([sys.executable, "-c", RUN, str(folder), server.base_url, language, API_KEY, extractor],
                               env=env, capture_output=True, text=True, timeout=120)
    assert completed.returncode == 0, completed.stderr[-2000:]
    outcome = json.loads(completed.stdout)
    outcome["model_calls"] = len(server.requests) - before
    return outcome


def test_second_run_over_an_unchanged_folder_is_free(tmp_path, folder):
    state = tmp_path / "state"
    with ChatServer(answer_by_content) as server:
        first = run(folder, server, state)
        # The copy has the same bytes: read once, but asked about under its own name.
        assert first["extracted"] == ["a.txt", "b.txt"]
        assert first["model_calls"] == 3
        assert first["verdicts"] == {"a.txt": "Travel", "b.txt": "Finance", "copy of b.txt": "Finance"}

        second = run(folder, server, state)
        assert (second["extracted"], second["model_calls"]) == ([], 0)
        assert second["verdicts"] == first["verdicts"]

        (folder / "a.txt").write_text("invoice for a flight refund")  # changed bytes
        third = run(folder, server, state)
        assert (third["extracted"], third["model_calls"]) == (["a.txt"], 1)

        # The answer depends on the language: asked again, the texts are still known.
        chinese = run(folder, server, state, language="Chinese")
        assert (chinese["extracted"], chinese["model_calls"]) == ([], 3)

        off = run(folder, server, state, **{content_cache.NO_CACHE_ENV: "1"})
        assert (len(off["extracted"]), off["model_calls"]) == (3, 3)

    stored = b"".join(path.read_bytes() for path in state.iterdir())
    assert API_KEY.encode() not in stored and b"sk-cache" not in stored
    assert (state / content_cache.CACHE_FILE_NAME).stat().st_mode & 0o077 == 0


def test_a_new_file_is_read_once_and_a_moved_one_not_again(tmp_path, folder):
    state = tmp_path / "state"
    with ChatServer(answer_by_content) as server:
        # Digest and text come from one read of each file, the copy's too; nothing is hashed apart.
        first = run(folder, server, state, extractor="reading_once")
        assert (first["extracted"], first["hashed"]) == (["a.txt", "b.txt", "copy of b.txt"], [])
        assert first["model_calls"] == 3

        # A cache an older version left has no look-up by identity: it opens, and gets one.
        with sqlite3.connect(state / content_cache.CACHE_FILE_NAME) as connection:
            connection.execute("DROP INDEX file_digests_by_identity")
        moved = tmp_path / "moved"
        moved.mkdir()
        for name in ("a.txt", "b.txt"):
            os.rename(folder / name, moved / name)
        # New bytes of the same size under the same inode, modified a second later: not the old file.
        stamp = os.stat(moved / "b.txt").st_mtime_ns
        with open(moved / "b.txt", "r+b") as stream:
            stream.write(b"flight to Rome, seat 300 EUR ".ljust(len("invoice 2024-117, total 300 EUR"), b"."))
        os.utime(moved / "b.txt", ns=(stamp, stamp + 1_000_000_000))

        second = run(moved, server, state, extractor="reading_once")
        assert (second["extracted"], second["hashed"], second["model_calls"]) == (["b.txt"], [], 1)
        assert second["verdicts"] == {"a.txt": "Travel", "b.txt": "Travel"}
        with sqlite3.connect(state / content_cache.CACHE_FILE_NAME) as connection:
            assert connection.execute("SELECT count(*) FROM sqlite_master WHERE name = 'file_digests_by_identity'"
                                      ).fetchone() == (1,)


def test_a_copy_of_a_picture_or_pdf_is_hashed_first_and_not_read_again(tmp_path):
    import sample_files

    files = tmp_path / "scans"
    files.mkdir()
    (files / "lease.pdf").write_bytes(sample_files.text_pdf([["Tenancy agreement, flight of stairs"]]))
    (files / "lease copy.pdf").write_bytes((files / "lease.pdf").read_bytes())
    with ChatServer(answer_by_content) as server:
        first = run(files, server, tmp_path / "state", extractor="reading_once")
    assert (first["extracted"], first["hashed"]) == (["lease copy.pdf"], ["lease copy.pdf", "lease.pdf"])
    assert first["verdicts"] == {"lease copy.pdf": "Travel", "lease.pdf": "Travel"}


def test_failed_answers_are_not_kept(tmp_path, folder):
    state = tmp_path / "state"
    with ChatServer(lambda request: (200, "no idea")) as server:
        assert run(folder, server, state)["model_calls"] == 3
        assert run(folder, server, state)["model_calls"] == 3


def test_clear_cache_removes_the_store(tmp_path, folder):
    state = tmp_path / "state"
    with ChatServer(answer_by_content) as server:
        run(folder, server, state)
        assert content_cache.clear_cache(state) is True
        assert content_cache.clear_cache(state) is False
        assert run(folder, server, state)["model_calls"] == 3


@pytest.mark.parametrize("damage", ["damaged_database", "state_folder_is_a_file"])
def test_an_unusable_store_is_worked_around(tmp_path, folder, damage):
    state = tmp_path / "state"
    if damage == "damaged_database":
        state.mkdir()
        (state / content_cache.CACHE_FILE_NAME).write_bytes(b"not a database" * 100)
    else:
        state.write_bytes(b"")
    with ChatServer(answer_by_content) as server:
        outcome = run(folder, server, state)
    assert outcome["model_calls"] == 3 and outcome["verdicts"]["a.txt"] == "Travel"


@pytest.mark.parametrize("name, first, second", [
    ("letter.rtf", r"{\rtf1 Invoice 2024-117, total 300 EUR}", r"{\rtf1 int main(void) { return 0; }}"),
    ("ls.1", ".TH LS 1\n.SH NAME\nls \\- list directory contents", ".TH CAT 1\n.SH NAME\ncat \\- concatenate files"),
    ("invite.ics", "BEGIN:VCALENDAR\nSUMMARY:flight to Oslo", "BEGIN:VCALENDAR\nSUMMARY:dentist"),
])
def test_same_named_files_of_other_content_do_not_share_an_answer(tmp_path, name, first, second):
    # A file of a named kind whose content is read is cached by its bytes, not by its name.
    state = tmp_path / "state"
    for folder, text in (("a", first), ("b", second)):
        (tmp_path / folder).mkdir()
        (tmp_path / folder / name).write_text(text)
    with ChatServer(answer_by_content) as server:
        assert run(tmp_path / "a", server, state)["model_calls"] == 1
        assert run(tmp_path / "b", server, state)["model_calls"] == 1
        assert run(tmp_path / "a", server, state)["model_calls"] == 0


class _Extracted:
    def __init__(self, text):
        self.text, self.error, self.method, self.truncated = text, "", "text", False


def _read_all(cache, digest_path):
    """What a cache answers for the rows the writer below leaves: an answer, a text, a digest."""
    text = cache.extracted("d1", "s", lambda: _Extracted("extracted again"))
    return cache.answer("k1"), text.text, cache.digest_of(str(digest_path))


WRITE_AND_LEAVE = r"""
import sys
from lib import content_cache
cache = content_cache.ContentCache(sys.argv[1])
cache.store_answer("k1", {"category": "old"})
cache.store_answer("k1", {"category": "new"})  # the newer row of a key wins
cache.extracted("d1", "s", lambda: type("E", (), {"text": "first", "error": "", "method": "text", "truncated": 0})())
cache.digest_of(sys.argv[2])
if sys.argv[3] == "flush":
    cache.flush()
    import os; os._exit(0)  # no atexit: what flush wrote is all there is
"""


@pytest.mark.parametrize("ending", ["exit", "flush"])
def test_held_rows_are_read_back_at_once_and_reach_the_disk(tmp_path, ending):
    path, sample = tmp_path / "cache.sqlite3", tmp_path / "sample.txt"
    sample.write_text("some bytes")
    completed = subprocess.run([sys.executable, "-c", WRITE_AND_LEAVE, str(path), str(sample), ending],
                               capture_output=True, text=True, timeout=60)
    assert completed.returncode == 0, completed.stderr[-2000:]
    reopened = content_cache.ContentCache(path)
    try:
        answer, text, digest = _read_all(reopened, sample)
        assert (answer, text) == ({"category": "new"}, "first") and digest
    finally:
        reopened.close()


def test_rows_past_one_batch_are_written_without_a_flush(tmp_path, monkeypatch):
    monkeypatch.setattr(content_cache, "WRITE_BATCH", 4)
    path = tmp_path / "cache.sqlite3"
    writer, reader = content_cache.ContentCache(path), content_cache.ContentCache(path)
    try:
        for number in range(9):
            writer.store_answer(f"k{number}", {"n": number})
            assert writer.answer(f"k{number}") == {"n": number}  # held rows are read back
        on_disk = [number for number in range(9) if reader.answer(f"k{number}") is not None]
        assert on_disk == list(range(8))  # two full batches; the ninth waits for its batch
    finally:
        writer.close()
        reader.close()
    reopened = content_cache.ContentCache(path)
    assert reopened.answer("k8") == {"n": 8}  # close wrote it
    reopened.close()


@pytest.mark.parametrize("head, tail", [
    (("classify", "d" * 32, "a.txt"), (("http://h:1/v1", "m"), "English", None, {"b": [1, 2], "a": "规则"}, False,
                                       [], 2000, ["tesseract", "False", ""])),
    (("classify", "digest", "名字.txt"), ()),
    ((), ("only", "the", "tail")),
    ((7,), (None,)),
])
def test_a_key_of_settings_written_once_is_the_key_of_all_of_them(head, tail):
    assert (content_cache.settings_key_of(content_cache.settings_tail(*tail), *head)
            == content_cache.settings_key(*head, *tail))
