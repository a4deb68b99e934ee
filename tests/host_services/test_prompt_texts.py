"""Long prompts come back exactly: the template module reuses the caller's content text and
keeps system prompts once made, and neither may change a single character."""

import pytest

from lib.engine.template_forge import TemplateForge

LONG_CONTENTS = {
    "ascii": "Invoice number 2024-001, amount due 300 EUR. " * 40,
    "cjk": "合同签订于二〇二三年五月，甲方乙方约定付款条件。" * 60,
    "four-byte characters": "📄 report 𝒜 " * 60,
    "lone surrogates": "caf\udce9 notes " * 60,
    "content that repeats the file name": "invoice.pdf " * 60,
}


@pytest.mark.parametrize("content", LONG_CONTENTS.values(), ids=LONG_CONTENTS.keys())
@pytest.mark.parametrize("language", ["English", "Chinese"])
def test_a_long_content_comes_back_whole_and_the_rest_unchanged(content, language):
    system, user = TemplateForge.classify(language, content, "invoice.pdf", ".pdf")
    short_system, short_user = TemplateForge.classify(language, "x", "invoice.pdf", ".pdf")
    assert system == short_system
    # The same prompt with "x" as content, but for the content itself.
    assert user.replace(content, "x", 1) == short_user
    renamed = TemplateForge.rename(language, content, "scan_001", ".pdf", "by date", {"created_date": "2024-05-01"})
    assert content in renamed[1]


def test_system_prompts_of_different_rules_stay_apart():
    rules = [f"sort by project {number:02d}" for number in range(40)]  # more than are kept
    for _ in range(2):
        for rule in rules:
            system, _ = TemplateForge.classify("English", "c", "a.pdf", ".pdf", rule, {"refined_prompt": rule})
            assert [known for known in rules if known in system] == [rule]
