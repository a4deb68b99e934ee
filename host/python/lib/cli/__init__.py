"""The file-tidy command-line tool, one module per concept.

`lib.tidy_cli:main` is the console entry; `commands` maps each subcommand to its handler,
and `apply_step.apply_plan` is the only code here that changes a user's folder.
"""
