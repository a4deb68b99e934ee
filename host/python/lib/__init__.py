"""Reference host of the file-tidying engine: the host modules the engine calls, the plans and
the command-line tool."""

import importlib
import importlib.abc
import importlib.util
import sys

# Earlier names of modules that moved, for code written against them: importing one gives
# the very module object of the new name, so both names share one state.
_MOVED = {
    "lib.tidy_plan": "lib.plan.model",
    "lib.tidy_journal": "lib.plan.journal",
    "lib.tidy_moves": "lib.plan.disk_steps",
    "lib.cli.plan_view": "lib.plan.view",
    "lib.cli.checks": "lib.cli.given_paths",
}


class _MovedModules(importlib.abc.MetaPathFinder, importlib.abc.Loader):
    def find_spec(self, name, path=None, target=None):
        return importlib.util.spec_from_loader(name, self) if name in _MOVED else None

    def create_module(self, wanted):
        # The module under its new name is the module under its old one: one object, one state.
        return importlib.import_module(_MOVED[wanted.name])

    def exec_module(self, module):
        pass


sys.meta_path.append(_MovedModules())
