"""Rule refinement: the model turns the user's rough sorting rule into a precise one.

Nothing the template, the model or its reply does fails the job: whatever goes wrong, the
caller gets a usable default that carries the user's rule unchanged.
"""

import dataclasses
import importlib
import json
import re

from .driver_log import DriverLog, error_text, plain_text

# Dimensions that can only be told apart by reading a file's content; exact names.
CONTENT_DIMENSIONS = ("content", "address", "organization", "author", "project")

# From the first opening brace to the first closing brace after it, line breaks included.
# A nested object is therefore cut at its inner closing brace and then fails to parse: the
# model is asked for a flat object.
REPLY_OBJECT = re.compile(r"\{[^}]*\}", re.DOTALL)

MAX_RETRIES = 2
TIMEOUT_SECONDS = 30


# Plain message records for a host without LangChain: what the client reads of a message is
# its `type` and its `content`.
@dataclasses.dataclass(frozen=True)
class SystemMessage:
    content: str
    type = "system"


@dataclasses.dataclass(frozen=True)
class HumanMessage:
    content: str
    type = "human"


SystemMessage.__module__ = HumanMessage.__module__ = "lib.engine.pipeline_driver"


def chat_message_kinds():
    """(SystemMessage, HumanMessage) of the first chat library the host has, else ours."""
    for module_name in ("langchain.schema", "langchain_core.messages"):
        try:
            module = importlib.import_module(module_name)
            return module.SystemMessage, module.HumanMessage
        except Exception:  # noqa: BLE001 - any failure means "not this library"; interrupts go on
            continue
    return SystemMessage, HumanMessage


def refinement_result(refined_prompt, classification_dimension, needs_content):
    return {"refined_prompt": refined_prompt,
            "classification_dimension": classification_dimension,
            "needs_content": needs_content}


def default_result(custom_prompt):
    return refinement_result(custom_prompt, "content", True)


def ask_model(client_factory, custom_prompt, language):
    """The model's reply to the refinement prompt for the rule."""
    from lib.engine.template_forge import TemplateForge  # loaded now, not with the driver

    system_prompt, user_prompt = TemplateForge.refine_user_prompt(custom_prompt, language)
    system_message, human_message = chat_message_kinds()
    messages = [system_message(content=system_prompt), human_message(content=user_prompt)]
    reply = client_factory.call_with_retry(messages, max_retries=MAX_RETRIES,
                                           timeout=TIMEOUT_SECONDS)
    if not isinstance(reply, str):
        raise TypeError(f"the model's answer must be a str, not {type(reply).__name__}")
    return reply


def read_reply(log, custom_prompt, reply):
    """The refinement result from the first brace pair of the reply; a parse error leaves."""
    span = REPLY_OBJECT.search(reply)
    if span is None:
        return default_result(custom_prompt)

    answer = json.loads(span.group())
    refined_prompt = answer.get("refined_prompt", custom_prompt)
    dimension = answer.get("classification_dimension", "content")
    needs_content = answer.get("needs_content", True)
    # The model may say a content dimension needs no content; it cannot be judged without.
    if isinstance(dimension, str) and dimension in CONTENT_DIMENSIONS and not needs_content:
        needs_content = True

    log.info(f"[RefinePrompt] 维度={plain_text(dimension)}, "
             f"需要内容={plain_text(needs_content)}")
    return refinement_result(refined_prompt, dimension, needs_content)


def refine_prompt(driver, client_factory, custom_prompt, language):
    """The model's refinement of the user's rule, or the default result when it fails."""
    log = DriverLog(driver)
    try:
        return read_reply(log, custom_prompt, ask_model(client_factory, custom_prompt, language))
    except Exception as error:  # noqa: BLE001 - interrupts still reach the host
        log.warning("[RefinePrompt] 失败: " + error_text(error))
    return default_result(custom_prompt)
