"""One extractor shared by many threads, as the engine's worker pools use it. Runs in a
child process with a time limit, so a deadlock fails instead of hanging the suite."""

import subprocess
import sys
import textwrap
from pathlib import Path

CHILD = textwrap.dedent(r"""
    import sys, threading
    from pathlib import Path
    sys.path.insert(0, sys.argv[2])
    import sample_files
    from lib.engine.content_extractor import ContentExtractor, ExtractorConfig

    folder = Path(sys.argv[1])
    paths = []
    for i in range(3):
        png = folder / f"scan{i}.png"
        png.write_bytes(sample_files.RECEIPT_PNG.read_bytes())
        pdf = folder / f"doc{i}.pdf"
        pdf.write_bytes(sample_files.text_pdf([[f"Document {i}"]]))
        txt = folder / f"note{i}.txt"
        txt.write_text(f"note number {i}")
        scan = folder / f"scan{i}.pdf"
        scan.write_bytes(sample_files.scanned_pdf())
        page = folder / f"page{i}.html"
        page.write_bytes("<meta charset=gbk><p>第 {} 页 &amp; more</p>".format(i).encode("gbk"))
        sniffed = folder / f"README{i}"
        sniffed.write_text(f"read me number {i}")
        paths += [str(png), str(pdf), str(txt), str(scan), str(page), str(sniffed)]

    extractor = ContentExtractor(ExtractorConfig())
    failures = []

    def work(offset):
        for round_ in range(3):
            for i in range(len(paths)):
                path = paths[(i + offset) % len(paths)]
                result = extractor.extract(path, max_chars=300)
                if result.error or not result.text:
                    failures.append((path, result.error))
            if offset == 0:
                extractor.clear_cache()

    threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
    for thread in threads:
        thread.start()
    # With the GIL released during extraction this thread keeps running meanwhile.
    spins = 0
    while any(thread.is_alive() for thread in threads):
        spins += 1
    for thread in threads:
        thread.join()
    assert not failures, failures
    assert spins > 1000, spins
    print("ok")
""")


def test_shared_extractor_serves_threads_concurrently(tmp_path):
    completed = subprocess.run(
        [sys.executable, "-c", CHILD, str(tmp_path), str(Path(__file__).parent)],
        capture_output=True, text=True, timeout=240)
    assert completed.returncode == 0, completed.stderr[-3000:]
    assert completed.stdout.strip() == "ok"
