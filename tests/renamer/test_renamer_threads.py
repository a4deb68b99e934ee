import json

from conftest import run_child

SCRIPT = r"""
import json, random, sys, threading, time
from concurrent.futures import ThreadPoolExecutor
from types import SimpleNamespace
import renamer_fakes
renamer_fakes.install()
import lib.engine.renamer as renamer

def number_of(path):
    return int(path.rsplit("_", 1)[1].split(".")[0])

class Extractor:
    def extract(self, path, max_chars):
        time.sleep(random.random() / 500)
        n = number_of(path)
        if n % 5 == 0:
            return SimpleNamespace(error="", text="tiny")       # fallback path
        body = ("第%d号文件的内容。" % n) * (10_000 if n % 7 == 0 else 3)
        return SimpleNamespace(error="", text=body)

class Client:
    def call_with_retry(self, messages, max_retries, timeout):
        time.sleep(random.random() / 500)
        n = int(messages[1].content.split("第")[1].split("号")[0])
        if n % 3 == 0:
            return "Filename: 报告 %d" % n + " x" * 40_000  # long: cleaned without the GIL
        return "报告 %d.PDF" % n

made = renamer.FileRenamer(Client(), Extractor(), renamer.RenameConfig())
paths = ["C:\\in\\2024-01-%02d_scan_%d.pdf" % (n % 28 + 1, n) for n in range(400)]
with ThreadPoolExecutor(max_workers=16) as pool:
    results = list(pool.map(made.rename, paths))

wrong = []
for n, (path, result) in enumerate(zip(paths, results)):
    day = "2024-01-%02d" % (n % 28 + 1)
    if n % 5 == 0:
        expected = "PDF文档-%s_scan_%d.pdf" % (day, n)
    elif n % 3 == 0:
        expected = (day + "-" + ("报告_%d" % n + "_x" * 40_000)[:200]) + ".pdf"
    else:
        expected = "%s-报告_%d.pdf" % (day, n)
    if (result.original_path, result.status, result.new_name) != (path, "success", expected):
        wrong.append([path, result.status, result.new_name[:80], result.error])
print(json.dumps(wrong))
"""


def test_many_files_at_once_through_one_renamer():
    child = run_child(SCRIPT, timeout=120)
    assert child.returncode == 0, child.stderr
    assert json.loads(child.stdout.strip().splitlines()[-1]) == []
