"""The renamer against the real template module, to keep the two modules' interface honest."""
import importlib
import sys

import pytest

from conftest import make_renamer

CONTENT = "Minutes of the budget meeting of the northern region."


@pytest.fixture(scope="module")
def real_module():
    # An extension's init runs once per process: import it once, then swap it in per test.
    fake = sys.modules.pop("lib.engine.template_forge")
    try:
        return importlib.import_module("lib.engine.template_forge")
    finally:
        sys.modules["lib.engine.template_forge"] = fake


@pytest.fixture
def real_templates(monkeypatch, real_module):
    if not hasattr(real_module, "TemplateForge"):
        pytest.skip("the template module is not built yet")
    monkeypatch.setitem(sys.modules, "lib.engine.template_forge", real_module)
    return real_module.TemplateForge


def sent_prompts(renamer, config, path, metadata=None):
    made, _, client = make_renamer(text=CONTENT, answer="Budget minutes", config=config)
    result = made.rename(path, metadata)
    assert (result.status, result.error) == ("success", "")
    [(args, _)] = client.calls
    return result, [m.content for m in args[0]]


def test_default_mode_prompts(renamer, host_log, real_templates):
    config = renamer.RenameConfig(language="English")
    result, (system, user) = sent_prompts(renamer, config, "C:\\in\\scan_001.pdf",
                                          {"created_date": "2024-01-05"})
    assert result.new_name == "Budget_minutes.pdf"
    expected_system, expected_user = real_templates.rename(
        language="English", content=CONTENT, filename="scan_001", file_extension=".pdf",
        custom_prompt="", metadata={"created_date": "2024-01-05"}, is_image=False)
    assert (system, user) == (expected_system, expected_user)
    assert user.startswith("Original filename: scan_001\n\nDocument content:\n" + CONTENT)
    assert user.endswith("[File metadata: Created: 2024-01-05]")


def test_custom_mode_embeds_the_enhanced_rule(renamer, host_log, real_templates):
    config = renamer.RenameConfig(custom_prompt="按创建日期命名")
    _, (system, user) = sent_prompts(renamer, config, "d/报告.docx",
                                     {"created": "2024-03-01 10:22:05"})
    assert "按创建日期命名\n\n[文件元数据: 文件创建日期=2024-03-01]" in system
    assert user.startswith("原始文件名（请仔细分析）：\n报告\n\n文档内容：\n" + CONTENT)
    assert host_log.lines == []
