"""The built-in offline model.

It is a deterministic rules engine, not a language model. It needs no download and no
model file: it recognises each prompt kind the template module builds (file and folder
classification, rename, matching to existing categories, rule refinement, category
aggregation) and answers in the format and language that prompt asks for, from the file
name, extension and keywords of the content. It is served in process at the address
``builtin://local`` by ``lib.engine.ai_client``.
"""

import json

from lib.engine import ai_client as _ai_client

BUILTIN_API_BASE = _ai_client.BUILTIN_API_BASE
BUILTIN_API_KEY = "builtin"


class BuiltinLocalModel:
    """The built-in rules engine as the host's local model object."""

    def is_loaded(self):
        """Always ready: the rules are compiled into the native client."""
        return True

    def get_model_path(self):
        """There is no model file, so the path is empty (callers then name it "local")."""
        return ""

    def __repr__(self):
        return "BuiltinLocalModel(rules engine, api_base='builtin://local')"


_MODEL = BuiltinLocalModel()


def get_local_model():
    return _MODEL


def _check_json_object(answer, keys):
    value = json.loads(answer)
    if not isinstance(value, dict):
        raise ValueError("not a JSON object")
    missing = [key for key in keys if key not in value]
    if missing:
        raise ValueError("missing " + ", ".join(missing))
    return value


def _check_classification(answer):
    value = _check_json_object(answer, ("category", "subcategory", "confidence"))
    if not isinstance(value["category"], str) or not value["category"]:
        raise ValueError("empty category")
    if not 0 <= value["confidence"] <= 1:
        raise ValueError("confidence outside 0..1")


def _check_rename(answer):
    if not 5 <= len(answer) <= 40 or "\n" in answer:
        raise ValueError("name is not 5 to 40 characters on one line: %r" % answer)


def _self_test_cases():
    """One prompt pair of every kind, each with a check of its answer."""
    from lib.engine.template_forge import TemplateForge as forge

    content = "# Quarterly Sales Report\nRevenue grew 12% in the third quarter of 2024."
    return [
        ("file classification", forge.classify("English", content, "sales_q3.pdf", ".pdf"), _check_classification),
        ("custom classification",
         forge.classify("Chinese", "合同签订于2023年5月", "合同.docx", ".docx", "按时间分类",
                        {"refined_prompt": "按年份分类", "classification_dimension": "time"}),
         _check_classification),
        ("folder classification", forge.classify_folder("Chinese", "项目照片", "包含 120 张照片"), _check_classification),
        ("rename", forge.rename("English", content, "scan_001", ".pdf"), _check_rename),
        ("match existing",
         forge.match_existing("English", content, ["Sales Reports", "Recipes"]),
         lambda answer: None if answer in ("Sales Reports", "Recipes", "No Match") else _fail(answer)),
        ("rule refinement", forge.refine_user_prompt("按文件类型分类", "Chinese"),
         lambda answer: _check_json_object(answer, ("refined_prompt", "classification_dimension", "needs_content"))),
        ("aggregation", forge.aggregate_categories(["合同", "发票", "照片"], "Chinese", 2),
         lambda answer: _check_json_object(answer, ("aggregation_plan",))),
    ]


def _fail(answer):
    raise ValueError("unexpected answer %r" % answer)


def test_builtin_model():
    """Send one prompt of each kind through the built-in model and check each answer's
    format. Answers ``(ready, message)``."""
    try:
        cases = _self_test_cases()
    except Exception as error:  # the template module is part of the self-test
        return False, "cannot build the self-test prompts: %s" % error
    factory = _ai_client.AIClientFactory(_ai_client.AIConfig(
        llm_type="custom", model_name="local", api_base=BUILTIN_API_BASE, api_key=BUILTIN_API_KEY))
    for name, (system_prompt, user_prompt), check in cases:
        messages = [{"role": "system", "content": system_prompt}, {"role": "user", "content": user_prompt}]
        try:
            check(factory.call_with_retry(messages, max_retries=0, timeout=10))
        except Exception as error:
            return False, "built-in rules model failed the %s self-test: %s" % (name, error)
    return True, "built-in rules model ready: %d prompt kinds answered" % len(cases)
