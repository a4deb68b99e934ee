"""The native engine modules and the host's native job services."""

import os

# Tesseract runs OpenMP threads of its own inside every recognition; with the extractor's
# worker threads on top they fight over the cores and OCR slows many times over. libgomp
# reads the limit once, when it is loaded with the content extractor, so it is set here,
# before any module of this package is imported. A value the user chose is kept.
os.environ.setdefault("OMP_THREAD_LIMIT", "1")
