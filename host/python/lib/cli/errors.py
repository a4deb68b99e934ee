"""Exit codes, and the one exception that ends a command with a clear line."""

from __future__ import annotations

OK = 0
SOME_FAILED = 1
USAGE = 2
MODEL_NOT_USABLE = 3
CLUSTER_NOT_USABLE = 4
INTERRUPTED = 130

EXIT_CODES_HELP = (
    "exit codes: 0 done; 1 some files failed (or the provider failed every request); "
    "2 usage error (bad option, folder, config or plan file; nothing changed); "
    "3 the model is not usable (connection test failed); 4 the Dask cluster is not usable (unreachable, no "
    "workers, another file-tidy version there); 130 interrupted"
)


class CliError(Exception):
    """A failure the user can act on: shown as one line, never with a traceback.

    `message` is already in the user's language."""

    def __init__(self, message: str, code: int = USAGE) -> None:
        super().__init__(message)
        self.code = code
