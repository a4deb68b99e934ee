import sys
import types

import pytest

import renamer_fakes
from conftest import FakeClient, FakeExtractor, make_renamer

TEXT = "Enough content for the model to read."


class NoTruth:
    def __bool__(self):
        raise RuntimeError("no truth value")


def template_answer(value):
    def setup(monkeypatch, forge):
        forge.answer = lambda **_: value
    return setup


def template_module(module):
    def setup(monkeypatch, forge):
        monkeypatch.setitem(sys.modules, "lib.engine.template_forge", module)
    return setup


def template_raises(monkeypatch, forge):
    def fail(**_):
        raise ValueError("bad template")
    forge.answer = fail


FAILURES = {
    "extractor raises": (dict(extractor=FakeExtractor(raises=OSError("disk gone"))), None,
                         "OSError", "disk gone"),
    "extracted text is no str": (dict(extractor=FakeExtractor(text=None)), None,
                                 "TypeError", "the extracted text must be a str, not NoneType"),
    "template module missing": ({}, template_module(None), "ModuleNotFoundError",
                                "import of lib.engine.template_forge halted; None in sys.modules"),
    "template class missing": ({}, template_module(types.ModuleType("lib.engine.template_forge")),
                               "ImportError", "cannot import name 'TemplateForge' from "
                               "'lib.engine.template_forge'"),
    "template raises": ({}, template_raises, "ValueError", "bad template"),
    "three prompts": ({}, template_answer(("a", "b", "c")), "ValueError",
                      "a prompt pair must hold exactly two texts, not 3"),
    "one text as pair": ({}, template_answer("ab"), "TypeError",
                         "a prompt pair must be a sequence of two texts, not str"),
    "prompt not text": ({}, template_answer([1, "user"]), "TypeError",
                        "a prompt must be a str, not int"),
    "model times out": (dict(client=FakeClient(raises=TimeoutError("timed out"))), None,
                        "TimeoutError", "timed out"),
    "answer not text": (dict(client=FakeClient(answer=b"name")), None, "TypeError",
                        "the model's answer must be a str, not bytes"),
    "answer absent": (dict(client=FakeClient(answer=None)), None, "TypeError",
                      "the model's answer must be a str, not NoneType"),
    "no truth on fallback path": (dict(text="", keep_extension=NoTruth()), None,
                                  "RuntimeError", "no truth value"),
    "settings object broken": (dict(config=object()), None, "AttributeError",
                               "'object' object has no attribute 'max_chars'"),
}


class DuckConfig:
    language, custom_prompt, max_chars = "Chinese", None, 5000

    def __init__(self, keep_extension):
        self.keep_extension = keep_extension


@pytest.mark.parametrize("situation", FAILURES)
@pytest.mark.parametrize("keep_extension", [True, False])
def test_every_failure_is_one_error_result_and_one_log_line(
        renamer, forge, host_log, monkeypatch, situation, keep_extension):
    pieces, setup, kind, message = FAILURES[situation]
    pieces = dict(pieces)
    if setup:
        setup(monkeypatch, forge)
    keep_extension = pieces.pop("keep_extension", keep_extension)
    pieces.setdefault("config", DuckConfig(keep_extension))
    pieces.setdefault("text", TEXT)
    made, _, _ = make_renamer(**pieces)

    result = made.rename("C:\\in\\a.pdf")

    assert (result.original_path, result.original_name, result.new_name, result.status,
            result.error) == ("C:\\in\\a.pdf", "a.pdf", "a.pdf", "error", message)
    assert host_log.lines == [("error", f"[Renamer] 重命名失败 a.pdf: {kind}: {message}")]


def test_template_module_is_imported_at_every_call(renamer, forge, host_log, monkeypatch):
    made, _, _ = make_renamer(text=TEXT)
    monkeypatch.setitem(sys.modules, "lib.engine.template_forge", None)
    assert made.rename("a.pdf").status == "error"
    monkeypatch.setitem(sys.modules, "lib.engine.template_forge",
                        renamer_fakes.module("lib.engine.template_forge",
                                         TemplateForge=renamer_fakes.RecordingTemplateForge))
    assert made.rename("a.pdf").new_name == "Model_name.pdf"
    assert len(host_log.lines) == 1


def test_a_failing_logger_does_not_turn_the_result_into_an_exception(
        renamer, forge, host_log, monkeypatch):
    def broken(text):
        raise OSError("log file gone")
    monkeypatch.setattr(host_log, "error", broken)
    made, _, _ = make_renamer(client=FakeClient(raises=TimeoutError("timed out")))
    result = made.rename("a.pdf")
    assert (result.status, result.error) == ("error", "timed out")


def test_an_interrupt_is_not_swallowed(renamer, forge, host_log):
    made, _, _ = make_renamer(client=FakeClient(raises=KeyboardInterrupt()))
    with pytest.raises(KeyboardInterrupt):
        made.rename("a.pdf")
    assert host_log.lines == []


INTERNAL_STEPS = [  # each step with an extracted text that makes the flow reach it
    ("_generate_from_filename", "tiny"),
    ("_build_enhanced_prompt", TEXT),
    ("_clean_filename", TEXT),
    ("_apply_date_postprocess", TEXT),
]


@pytest.mark.parametrize("step, text", INTERNAL_STEPS)
@pytest.mark.parametrize("replaced_on", ["class", "instance"])
def test_a_failing_internal_step_is_one_error_result(
        renamer, forge, host_log, monkeypatch, step, text, replaced_on):
    made, _, _ = make_renamer(text=text)

    def broken(*args):
        raise LookupError("step broke")
    if replaced_on == "class":
        monkeypatch.setattr(renamer.FileRenamer, step, lambda self, *args: broken(*args))
    else:
        setattr(made, step, broken)  # this renamer only, and it lives for this test only

    result = made.rename("C:\\in\\a.pdf")

    assert (result.new_name, result.status, result.error) == ("a.pdf", "error", "step broke")
    assert host_log.lines == [("error", "[Renamer] 重命名失败 a.pdf: LookupError: step broke")]


def test_a_step_that_answers_no_text_is_an_error_result(renamer, forge, host_log):
    made, _, _ = make_renamer(text=TEXT)
    made._clean_filename = lambda *args: None
    result = made.rename("a.pdf")
    assert (result.status, result.error) == ("error", "new_name must be str, not NoneType")
    assert host_log.lines == [("error", "[Renamer] 重命名失败 a.pdf: TypeError: "
                                        "new_name must be str, not NoneType")]
