"""Plans: every change a run makes on disk, in one validated plan and its journal.

- `model`: the operations and the plan, where a sorted file or folder goes, the naming
  rules and validation, (de)serialising.
- `journal`: applying a plan step by step, undo and recovery (SQLite).
- `disk_steps`: the single steps on disk, each opened from its root without following links.
- `view`: a plan as the user sees it (table, summary).
"""
