"""Pictures just under the pixel limit, read at once: the memory budget bounds the whole way
from the file's bytes to OCR, and large pictures are scaled down before OCR reads them."""

from __future__ import annotations

import json
import subprocess
import sys
import textwrap

from big_pictures import big_scan, noise_photo

# Two colour noise photos of 7000 x 7000 (the worst case for OCR: marks like letters
# everywhere) and a scan of the same size, read by three threads at once, took about
# 1.8 GB when each was decoded whole and read at up to 16 million pixels.
MOST_MEGABYTES = 900


def test_three_huge_pictures_read_at_once_stay_within_the_budget(tmp_path):
    for name, data in (("noise_a.png", noise_photo(7000, seed=1)), ("noise_b.png", noise_photo(7000, seed=2)),
                       ("scan.png", big_scan(7000))):
        (tmp_path / name).write_bytes(data)
    script = textwrap.dedent("""
        import json, resource, sys, threading
        from lib.engine.content_extractor import ContentExtractor, ExtractorConfig

        extractor = ContentExtractor(ExtractorConfig())
        paths = sys.argv[1:]
        results = {}

        def read(path):
            results[path] = extractor.extract(path)

        threads = [threading.Thread(target=read, args=(path,)) for path in paths]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        print(json.dumps({"peak_mb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024,
                          "texts": {path: results[path].text for path in paths},
                          "errors": {path: results[path].error for path in paths}}))
    """)
    paths = [str(tmp_path / name) for name in ("noise_a.png", "noise_b.png", "scan.png")]
    run = subprocess.run([sys.executable, "-P", "-c", script, *paths], capture_output=True, text=True,
                         timeout=600)  # a safety net only
    assert run.returncode == 0, run.stderr
    report = json.loads(run.stdout)
    assert report["peak_mb"] < MOST_MEGABYTES, report["peak_mb"]
    assert "RECEIPT 2024-05-17" in report["texts"][paths[2]], report["texts"][paths[2]][:200]
    assert not any("too large" in error for error in report["errors"].values()), report["errors"]
