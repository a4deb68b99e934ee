import os
import shutil
import tempfile

# The logger opens its file when first imported: keep every test away from the real home folder.
_SESSION_STATE_DIR = tempfile.mkdtemp(prefix="file-tidy-cli-state-")
os.environ["FILE_TIDY_STATE_DIR"] = _SESSION_STATE_DIR


def pytest_unconfigure(config):
    shutil.rmtree(_SESSION_STATE_DIR, ignore_errors=True)
