import os
import tempfile

# The logger opens its file when first imported: keep every test away from the real home folder.
os.environ["FILE_TIDY_STATE_DIR"] = tempfile.mkdtemp(prefix="file-tidy-cli-state-")
