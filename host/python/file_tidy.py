"""Entry point of the `file-tidy` command.

The host's top-level modules have generic names (`lib`, `logger`) that the engine's
modules import by; another distribution may well install modules of the same names. So
they live in a folder of their own, file_tidy_host beside this module: a path file appends
it to the import path for any interpreter of the environment, and the command puts it
first, so that whatever else is installed, the command runs on its own modules.
"""

from __future__ import annotations

import os
import sys

HOST_FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "file_tidy_host")
_HOST_MODULES = ("lib", "logger")


def use_own_modules() -> None:
    """Puts the host folder first on the import path and forgets any module of ours by
    name that was imported from elsewhere before (by another distribution's path file)."""
    while HOST_FOLDER in sys.path:
        sys.path.remove(HOST_FOLDER)
    sys.path.insert(0, HOST_FOLDER)
    for name in [name for name in sys.modules if name.split(".", 1)[0] in _HOST_MODULES]:
        origin = getattr(sys.modules[name], "__file__", None) or ""
        if not os.path.abspath(origin).startswith(HOST_FOLDER + os.sep):
            del sys.modules[name]


def main() -> int:
    use_own_modules()
    from lib.tidy_cli import main as run

    return run()


if __name__ == "__main__":
    sys.exit(main())
