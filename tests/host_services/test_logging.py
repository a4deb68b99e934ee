import os
import stat
import subprocess
import sys
import textwrap

import pytest

import lib.crash_handler as crash_handler
from logger import redact, register_secret, visible


@pytest.mark.parametrize(
    "text, secret",
    [
        ("calling with sk-proj-AbCdEf1234567890xyz", "AbCdEf1234567890xyz"),
        ("Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.payload.sig", "eyJhbGciOiJIUzI1NiJ9"),
        ("url=https://x/v1?api_key=abcd1234efgh&model=m", "abcd1234efgh"),
        ('{"chatgptkey": "plain-secret-value", "model": "gpt-4"}', "plain-secret-value"),
        ("token: 9f8e7d6c5b4a", "9f8e7d6c5b4a"),
        ("password=hunter22", "hunter22"),
        ("POST http://alice:s3cr3t-pw@127.0.0.1:8080/v1 failed", "s3cr3t-pw"),
    ],
)
def test_redact_masks_common_secret_forms(text, secret):
    masked = redact(text)
    assert secret not in masked
    assert "***" in masked


def test_redact_keeps_ordinary_text_and_masks_registered_secrets():
    ordinary = "[整理任务-开始] 在线模型=chatgpt, 模型=gpt-4, API地址=https://api.openai.com/v1, 线程=10"
    assert redact(ordinary) == ordinary
    register_secret("odd-format-credential-42")
    assert redact("request failed for odd-format-credential-42!") == "request failed for ***!"


def test_url_user_info_is_masked_even_in_plain_output():
    assert redact("base http://user:pass@host/v1 and https://tok@h:8?x=a@b", by_pattern=False) == (
        "base http://***@host/v1 and https://***@h:8?x=a@b")
    assert redact("mail alice@example.org, see http://host/a@b", by_pattern=False) == (
        "mail alice@example.org, see http://host/a@b")


@pytest.mark.parametrize("text, shown", [
    ("cut short: sk-PIECE-1234567890abc.", "cut short: ***."),
    ("tail 1234567890abcdef, middle ECE-123456 end", "tail ***, middle *** end"),
    ("two runs sk-PIECE90abcdef", "two runs ***"),
    ("seven of it: PIECE-1 stays", "seven of it: PIECE-1 stays"),
    ("nothing of it", "nothing of it"),
])
def test_any_eight_characters_of_a_registered_secret_are_masked(text, shown):
    register_secret("sk-PIECE-1234567890abcdef")
    assert redact(text, by_pattern=False) == shown


@pytest.mark.parametrize("text, shown", [
    ("\x1b]0;pwned\x07.txt", "\\e]0;pwned\\a.txt"),
    ("csi \x9b31m and del \x7f", "csi \\x9b31m and del \\x7f"),
    ("invoice\u202etxt.exe \u2066isolate\u2069", "invoice\\u202etxt.exe \\u2066isolate\\u2069"),
    ("zero\u200bwidth\ufeff tag\U000e0041", "zero\\u200bwidth\\ufeff tag\\U000e0041"),
    ("line\nbreak\ttab\rreturn", "line\\nbreak\\ttab\\rreturn"),
    ("caf" + os.fsdecode(b"\xe9") + ".txt", "caf\\xe9.txt"),  # a name that is not UTF-8
    ("plain café 发票 report (2).pdf", "plain café 发票 report (2).pdf"),
])
def test_visible_writes_what_a_terminal_would_act_on_as_escapes(text, shown):
    assert visible(text) == shown


def run_logging(script, state, umask=0o022):
    """Runs `script` in a fresh interpreter that starts as the program does: it opens the log
    file first."""
    script = "from logger import open_log_file\nopen_log_file()\n" + script
    env = dict(os.environ, FILE_TIDY_STATE_DIR=str(state), PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=60,
                          preexec_fn=lambda: os.umask(umask))


def test_log_file_is_private_also_when_an_older_run_left_it_readable(tmp_path):
    fresh, older = tmp_path / "fresh", tmp_path / "older"
    older.mkdir()
    (older / "file-tidy.log").write_text("earlier\n")
    os.chmod(older / "file-tidy.log", 0o644)
    for state in (fresh, older):
        run = run_logging("from logger import logger; logger.info('hello')", state)
        assert run.returncode == 0, run.stderr
        assert stat.S_IMODE(os.stat(state / "file-tidy.log").st_mode) == 0o600
        assert "hello" in (state / "file-tidy.log").read_text()


def test_a_full_state_disk_is_reported_once_and_the_run_goes_on(tmp_path):
    (tmp_path / "file-tidy.log").symlink_to("/dev/full")  # every write fails with ENOSPC
    run = run_logging(
        "from logger import logger\n"
        "for n in range(300): logger.warning('record %d', n)\n"
        "print('still running')\n", tmp_path)
    assert run.returncode == 0 and "still running" in run.stdout
    assert run.stderr.count("cannot write the log") == 1 and "No space left on device" in run.stderr
    assert "Logging error" not in run.stderr and "Traceback" not in run.stderr
    assert "record 299" in run.stderr  # stderr still gets the warnings


def test_importing_the_logger_writes_nothing_until_the_program_opens_its_file(tmp_path):
    state = tmp_path / "state"
    script = ("import logger\nlogger.logger.warning('before')\nassert not logger.state_dir().exists()\n"
              "first, second = logger.open_log_file(), logger.open_log_file()\n"
              "assert first == second == logger.state_dir() / 'file-tidy.log'\n"
              "logger.logger.info('after')\n")
    env = dict(os.environ, FILE_TIDY_STATE_DIR=str(state), PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert (state / "file-tidy.log").read_text().count("after") == 1 and "before" not in (state / "file-tidy.log").read_text()


def test_log_file_and_stderr_never_hold_a_key(tmp_path):
    script = textwrap.dedent(
        """
        from logger import logger
        logger.info("key=%s", "sk-live-0123456789abcdef")
        try:
            raise RuntimeError("upstream said: Bearer abcdefghijklmnop rejected")
        except RuntimeError:
            logger.exception("request failed")
        logger.warning("visible warning")
        """
    )
    run = run_logging(script, tmp_path)
    assert run.returncode == 0, run.stderr
    logged = (tmp_path / "file-tidy.log").read_text(encoding="utf-8")
    for output in (logged, run.stderr):
        assert "0123456789abcdef" not in output and "abcdefghijklmnop" not in output
    assert "key=***" in logged and "Bearer ***" in logged and "RuntimeError" in logged
    assert "visible warning" in run.stderr and "key=***" not in run.stderr  # info stays off stderr


def test_operation_and_crash_logs_are_written_redacted(state_dir):
    crash_handler.log_operation("rename", "开始批量重命名 3 个文件")
    crash_handler.log_operation("config", "saved chatgptkey=sk-abcdef0123456789")
    try:
        raise ValueError("while using api_key=topsecret99")
    except ValueError:
        crash_handler.write_crash_log("organize crashed", stage=2)
    operations = (state_dir / "operations.log").read_text(encoding="utf-8").splitlines()
    assert operations[0].endswith("[rename] 开始批量重命名 3 个文件")
    assert "sk-abcdef0123456789" not in operations[1]
    crash = (state_dir / "crash.log").read_text(encoding="utf-8")
    assert "organize crashed" in crash and "stage: 2" in crash and "ValueError" in crash
    assert "topsecret99" not in crash


def test_crash_handler_never_raises(tmp_path, monkeypatch):
    blocker = tmp_path / "not-a-folder"
    blocker.write_text("x")
    monkeypatch.setenv("FILE_TIDY_STATE_DIR", str(blocker / "state"))
    assert crash_handler.log_operation("rename", "x") is None
    assert crash_handler.write_crash_log(object(), key=object()) is None
    assert crash_handler.log_operation() is None
