"""What the module binds when it loads; each case needs a fresh interpreter."""
import json

import pytest

from conftest import run_child

PRELUDE = """
import json, sys, types
import renamer_fakes
"""

RENAME_ONCE = """
from types import SimpleNamespace
class Extractor:
    def extract(self, path, max_chars):
        return SimpleNamespace(error="", text="Enough content for the model.")
class Client:
    def call_with_retry(self, messages, max_retries, timeout):
        Client.seen = [(type(m).__module__, type(m).__name__, m.content) for m in messages]
        return "answer"
made = renamer.FileRenamer(Client(), Extractor(), renamer.RenameConfig())
result = made.rename("a.pdf")
"""


def run_json(body):
    child = run_child(PRELUDE + body)
    assert child.returncode == 0, child.stderr
    return json.loads(child.stdout.strip().splitlines()[-1])


def test_langchain_schema_comes_first():
    seen = run_json("""
renamer_fakes.install()
schema = renamer_fakes.module("langchain.schema")
class SystemMessage:
    def __init__(self, content): self.content = content
class HumanMessage(SystemMessage): pass
SystemMessage.__module__ = HumanMessage.__module__ = "langchain.schema"
schema.SystemMessage, schema.HumanMessage = SystemMessage, HumanMessage
sys.modules["langchain"] = renamer_fakes.module("langchain", schema=schema)
sys.modules["langchain.schema"] = schema
import lib.engine.renamer as renamer
""" + RENAME_ONCE + """
print(json.dumps([renamer.SystemMessage is SystemMessage, renamer.HumanMessage is HumanMessage,
                  result.new_name, Client.seen]))
""")
    assert seen == [True, True, "answer.pdf",
                    [["langchain.schema", "SystemMessage", "SYSTEM a"],
                     ["langchain.schema", "HumanMessage", "USER Enough content for the model."]]]


@pytest.mark.parametrize("schema_setup", [
    'sys.modules["langchain.schema"] = None',  # not installed
    'sys.modules["langchain.schema"] = renamer_fakes.module("langchain.schema", SystemMessage=object)',
])
def test_langchain_core_when_the_schema_cannot_give_both_kinds(schema_setup):
    seen = run_json(f"""
renamer_fakes.install()
{schema_setup}
import langchain_core.messages as core
import lib.engine.renamer as renamer
""" + RENAME_ONCE + """
print(json.dumps([renamer.SystemMessage is core.SystemMessage,
                  renamer.HumanMessage is core.HumanMessage, [s[1] for s in Client.seen]]))
""")
    assert seen == [True, True, ["SystemMessage", "HumanMessage"]]


def test_plain_records_of_our_own_without_langchain():
    seen = run_json("""
renamer_fakes.install()
sys.modules["langchain.schema"] = None
sys.modules["langchain_core.messages"] = None
import lib.engine.renamer as renamer
""" + RENAME_ONCE + """
message = renamer.HumanMessage(content="hi")
try:
    message.content = "changed"
    frozen = False
except AttributeError:
    frozen = True
print(json.dumps([Client.seen, message.content, message.type, renamer.SystemMessage.type,
                  frozen, repr(message), message == renamer.HumanMessage(content="hi"),
                  message == renamer.SystemMessage(content="hi")]))
""")
    assert seen == [
        [["lib.engine.renamer", "SystemMessage", "SYSTEM a"],
         ["lib.engine.renamer", "HumanMessage", "USER Enough content for the model."]],
        "hi", "human", "system", True, "HumanMessage(content='hi')", True, False]


@pytest.mark.parametrize("installed, missing", [
    (dict(logger=False, ai_client=False, result_accumulator=False), "logger"),
    (dict(ai_client=False, result_accumulator=False), "lib.engine.ai_client"),
    (dict(result_accumulator=False), "lib.engine.result_accumulator"),
])
def test_bindings_in_order_and_a_failure_fails_the_load(installed, missing):
    seen = run_json(f"""
renamer_fakes.install(**{installed!r})
try:
    import lib.engine.renamer
    print(json.dumps("loaded"))
except ImportError as error:
    causes = []
    while error is not None:
        causes.append(str(error))
        error = error.__cause__ or error.__context__
    print(json.dumps(causes))
""")
    assert seen != "loaded"
    assert any(f"import of {missing} halted" in cause for cause in seen), seen


def test_missing_names_fail_the_load():
    seen = run_json("""
renamer_fakes.install()
sys.modules["lib.engine.result_accumulator"] = renamer_fakes.module("lib.engine.result_accumulator")
try:
    import lib.engine.renamer
    print(json.dumps("loaded"))
except ImportError as error:
    print(json.dumps(str(error.__cause__)))
""")
    assert seen == "cannot import name 'RenameResult' from 'lib.engine.result_accumulator'"


def test_a_missing_template_module_does_not_fail_the_load():
    seen = run_json("""
renamer_fakes.install(template_forge=False)
import lib.engine.renamer as renamer
""" + RENAME_ONCE + """
print(json.dumps([result.status, result.new_name, renamer.logger.lines]))
""")
    assert seen[:2] == ["error", "a.pdf"]
    assert seen[2] == [["error", "[Renamer] 重命名失败 a.pdf: ModuleNotFoundError: "
                                 "import of lib.engine.template_forge halted; None in sys.modules"]]
