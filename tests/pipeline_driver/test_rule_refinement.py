import sys

import pytest

import fake_host
from fake_host import AIClientFactory, HumanMessage, SystemMessage

MODEL_CALL = "AIClientFactory.call_with_retry"
TEMPLATE = "TemplateForge.refine_user_prompt"
RULE = "按项目分类"


def default_result(rule=RULE):
    return {"refined_prompt": rule, "classification_dimension": "content", "needs_content": True}


@pytest.fixture
def factory():
    return AIClientFactory(None)


@pytest.fixture
def refine(make_driver, factory):
    driver = make_driver(onlinemodel="chatgpt")

    def run(rule=RULE, language="Chinese"):
        return driver._refine_prompt(factory, rule, language)

    return run


REPLIES = [
    # (reply, result, info log line or None)
    ('{"refined_prompt": "按客户项目归类", "classification_dimension": "project", "needs_content": true}',
     {"refined_prompt": "按客户项目归类", "classification_dimension": "project", "needs_content": True},
     "[RefinePrompt] 维度=project, 需要内容=True"),
    ('Sure! Here it is:\n```json\n{\n  "refined_prompt": "by year",\n  "classification_dimension": "time",\n'
     '  "needs_content": false\n}\n```\nAnything else?',
     {"refined_prompt": "by year", "classification_dimension": "time", "needs_content": False},
     "[RefinePrompt] 维度=time, 需要内容=False"),
    ('{"refined_prompt": "first", "classification_dimension": "type", "needs_content": false} '
     '{"refined_prompt": "second"}',
     {"refined_prompt": "first", "classification_dimension": "type", "needs_content": False},
     "[RefinePrompt] 维度=type, 需要内容=False"),
    ('{"needs_content": false}',
     {"refined_prompt": RULE, "classification_dimension": "content", "needs_content": True},
     "[RefinePrompt] 维度=content, 需要内容=True"),
    ('{"classification_dimension": "Content", "needs_content": false}',
     {"refined_prompt": RULE, "classification_dimension": "Content", "needs_content": False},
     "[RefinePrompt] 维度=Content, 需要内容=False"),
    ('{"classification_dimension": "author", "needs_content": 0}',
     {"refined_prompt": RULE, "classification_dimension": "author", "needs_content": True},
     "[RefinePrompt] 维度=author, 需要内容=True"),
    ('{"classification_dimension": "address", "needs_content": ""}',
     {"refined_prompt": RULE, "classification_dimension": "address", "needs_content": True}, None),
    ('{"classification_dimension": "organization", "needs_content": []}',
     {"refined_prompt": RULE, "classification_dimension": "organization", "needs_content": True},
     None),
    ('{"classification_dimension": "time", "needs_content": null}',
     {"refined_prompt": RULE, "classification_dimension": "time", "needs_content": None},
     "[RefinePrompt] 维度=time, 需要内容=None"),
    ('{"classification_dimension": "time", "needs_content": "yes", "extra": [1, 2.5]}',
     {"refined_prompt": RULE, "classification_dimension": "time", "needs_content": "yes"},
     "[RefinePrompt] 维度=time, 需要内容=yes"),
    ('{"refined_prompt": 42, "classification_dimension": 7, "needs_content": false}',
     {"refined_prompt": 42, "classification_dimension": 7, "needs_content": False},
     "[RefinePrompt] 维度=7, 需要内容=False"),
    ("I cannot help with that.", default_result(), None),
    ("", default_result(), None),
]


@pytest.mark.parametrize("reply, result, log_line", REPLIES)
def test_reply_is_read_from_its_first_brace_pair(host, refine, reply, result, log_line):
    host.answer(MODEL_CALL, reply)
    refined = refine()
    assert refined == result
    assert list(refined) == ["refined_prompt", "classification_dimension", "needs_content"]
    assert [type(v) for v in refined.values()] == [type(v) for v in result.values()]
    if log_line is not None:
        assert host.log_lines() == [log_line]
    if "{" not in reply:
        assert host.logs == []


def test_model_is_asked_once_with_the_templates_prompt_pair(host, refine, factory):
    host.answer(TEMPLATE, ("the system prompt", "the user prompt"))
    refine("by customer", "English")

    [template_call] = host.calls_to(TEMPLATE)
    assert template_call.args == ("by customer", "English") and template_call.kwargs == {}
    [model_call] = host.calls_to(MODEL_CALL)
    assert model_call.args == ([SystemMessage(content="the system prompt"),
                                HumanMessage(content="the user prompt")],)
    assert [type(m) for m in model_call.args[0]] == [SystemMessage, HumanMessage]
    assert model_call.kwargs == {"max_retries": 2, "timeout": 30}


def test_nested_object_is_cut_and_fails_with_a_warning(host, refine):
    host.answer(MODEL_CALL, '{"refined_prompt": "x", "detail": {"a": 1}, "needs_content": false}')
    assert refine() == default_result()
    [warning] = host.log_lines("warning")
    assert warning.startswith("[RefinePrompt] 失败: ")
    assert host.log_lines("info") == []


@pytest.mark.parametrize("breakage, message", [
    (lambda mp: fake_host.HOST.fail(MODEL_CALL, TimeoutError("model unreachable")),
     "model unreachable"),
    (lambda mp: fake_host.HOST.fail(TEMPLATE, ValueError("bad template")), "bad template"),
    (lambda mp: mp.setitem(sys.modules, "lib.engine.template_forge", None),
     "import of lib.engine.template_forge halted"),
    (lambda mp: mp.delattr(fake_host.template_forge, "TemplateForge"),
     "cannot import name 'TemplateForge'"),
    (lambda mp: fake_host.HOST.answer(TEMPLATE, ("only one",)), "not enough values to unpack"),
    (lambda mp: fake_host.HOST.answer(MODEL_CALL, None), "must be a str, not NoneType"),
    (lambda mp: fake_host.HOST.answer(MODEL_CALL, b'{"a": 1}'), "must be a str, not bytes"),
])
def test_failures_give_the_default_result_and_one_warning(host, refine, monkeypatch,
                                                          breakage, message):
    breakage(monkeypatch)
    assert refine("  my rule  ") == default_result("  my rule  ")
    [warning] = host.log_lines("warning")
    assert warning.startswith("[RefinePrompt] 失败: ") and message in warning


def test_a_failure_quoting_a_key_is_masked(host, make_driver, factory):
    driver = make_driver(onlinemodel="chatgpt", chatgptkey="sk-refine-9999")
    driver.aiinfo = driver.getkey()[1]
    host.fail(MODEL_CALL, PermissionError("401 for key sk-refine-9999"))
    driver._refine_prompt(factory, RULE, "Chinese")
    assert host.log_lines("warning") == ["[RefinePrompt] 失败: 401 for key ***"]


def test_refinement_touches_no_driver_attribute(host, make_driver, factory):
    host.answer(MODEL_CALL, '{"refined_prompt": "x"}')
    driver = make_driver(onlinemodel="qwen")
    before = {name: (value, dict(value) if isinstance(value, dict) else value)
              for name, value in vars(driver).items()}
    driver._refine_prompt(factory, RULE, "Chinese")
    assert {name: (value, dict(value) if isinstance(value, dict) else value)
            for name, value in vars(driver).items()} == before
