"""Applies a plan file or undoes a run in a process of its own, so a test can kill it.

    python journal_child.py apply PLAN.json
    python journal_child.py undo RUN_ID

Prints "ready" once everything is imported and "done" when the work is; the state folder comes from
FILE_TIDY_STATE_DIR."""

import sys
from pathlib import Path

from lib.plan.journal import Journal
from lib.plan.model import plan_from_json

if __name__ == "__main__":
    action, argument = sys.argv[1:3]
    journal = Journal()
    plan = plan_from_json(Path(argument).read_text()) if action == "apply" else None
    print("ready", flush=True)
    if action == "apply":
        journal.apply(plan)
    else:
        journal.undo(argument)
    print("done", flush=True)
    journal.close()
