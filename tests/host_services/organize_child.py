"""One file organisation run through the real engine and the built-in model, as a host
process would make it: `python organize_child.py FOLDER HANDLED_LOG RESULT_FILE RESUME SECONDS`.

Every file the classifier is asked about is appended to HANDLED_LOG at once, so that a
parent that kills this process knows what it had handled. The classification of all
files together takes about SECONDS (a pause per file), so that a kill lands mid-run.
The organised-files map is written to RESULT_FILE as JSON when the run ends.
"""

import json
import os
import sys
import time

import lib.engine.classifier as classifier
from lib.engine.worker_pool import in_process_width, prepare_for_job
from lib.task_checkpoint import task_checkpoint


class _Signal:
    def emit(self, *args):
        pass


def options_for(folder, resume):
    return {
        "filelist": sorted(os.path.join(folder, name) for name in os.listdir(folder)),
        "savepath": folder + "_tidied",
        "language": "English",
        "params": {"custom_prompt": ""},
        "enable_aggregation": True,
        "max_categories": 2,
        "_resume_checkpoint": resume,
        "onlinemodel": "local",
        "localapiserver": "builtin://local",
    }


def main(folder, handled_log, result_file, resume, seconds):
    from lib.engine.pipeline_driver import PipelineDriver

    options = options_for(folder, resume == "resume")
    driver = PipelineDriver(options)
    assert driver.init(_Signal())
    prepare_for_job(driver.aiinfo["url"], driver.max_worker)
    pause = float(seconds) * in_process_width() / len(options["filelist"])
    log = os.open(handled_log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    classify = classifier.FileClassifier.classify

    def logged_classify(self, path):
        os.write(log, (path + "\n").encode("utf-8", "surrogateescape"))
        time.sleep(pause)
        return classify(self, path)

    classifier.FileClassifier.classify = logged_classify
    task_checkpoint.choose_run(options)
    organized = driver.organize(_Signal())
    with open(result_file, "w", encoding="utf-8") as out:
        json.dump(organized, out)
    os._exit(0)


if __name__ == "__main__":
    main(*sys.argv[1:])
