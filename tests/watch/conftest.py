import atexit
import os
import shutil
import tempfile

# The logger opens its file when first imported: keep every test away from the real home folder.
os.environ["FILE_TIDY_STATE_DIR"] = tempfile.mkdtemp(prefix="file-tidy-watch-state-")
atexit.register(shutil.rmtree, os.environ["FILE_TIDY_STATE_DIR"], True)
