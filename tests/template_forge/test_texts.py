"""The module's fixed texts, exactly as the model receives them."""
import subprocess
import sys

import pytest

import lib.engine.template_forge as tf


def lines(*rows):
    return "\n".join(rows)


CATEGORY_TABLE = lines(
    "标准分类列表（优先从这里选择）：",
    " - 文档资料：合同、协议、报告、方案、计划、规范、手册",
    " - 工作文件：会议、汇报、表格、数据、统计、分析",
    " - 学习资料：教程、课件、笔记、培训、考试、证书",
    " - 图片素材：照片、截图、设计、图标、海报、宣传图",
    " - 视频音频：录像、演示、教学视频、音乐、录音",
    " - 技术开发：代码、配置、脚本、数据库、API文档",
    " - 个人文件：简历、证件、生活记录、个人资料",
    " - 项目资料：项目文档、设计稿、原型、需求、素材",
    " - 商务资料：商业计划、招投标、财务、发票、合同",
    " - 创意设计：UI设计、平面设计、视频素材、音效",
)

MERGE_RULES = lines(
    "分类合并规则（必须遵守）：",
    " - 所有类型的简历、求职、个人介绍 → 个人文件",
    " - 所有类型的合同、协议、条款 → 文档资料 或 商务资料",
    " - 所有类型的图片、照片、截图 → 图片素材",
    " - 所有类型的视频、录像、动画 → 视频音频",
    " - 所有类型的教程、课程、培训 → 学习资料",
    " - 所有类型的代码、程序、脚本 → 技术开发",
)

CLASSIFY_OPENING = lines(
    "你是一个专业的文档分类专家。请仔细分析提供的信息并将其分类到最合适的类别中。",
    "",
    "最重要原则：宽泛分类，避免过度细分。",
    "",
    "核心分类原则（必须严格遵守）：",
    "1. 必须使用宽泛的大类别，而不是过于具体的小类别",
    "2. 相似主题的文件必须归到同一个类别，不要拆分成多个类别",
    "3. 理想的分类数量是 5-8 个大类，绝不能超过 10 个",
    '4. 禁止使用"未分类"、"其他"、"杂项"等无意义分类',
) + "\n\n"

CLASSIFY_CLOSING = "\n\n" + lines(
    "分类决策流程：",
    "1. 首先判断文件的主要用途（工作/学习/生活/娱乐）",
    "2. 然后从标准分类列表中选择最匹配的大类",
    '3. 子类别只需简单描述文件类型，如"general"、"工作相关"等',
    "4. 置信度根据匹配程度设置（0.7-0.95）",
    "",
    "禁止行为：",
    ' - 禁止创建过于具体的分类，如"Java教程"、"2024年3月会议"',
    " - 禁止为每个文件创建独特的分类",
    " - 禁止使用文件名作为分类名",
    " - 禁止创建只包含1-2个文件的分类",
)

CN_JSON_FORMAT = "\n" + lines(
    "输出格式要求：",
    "必须返回一个有效的JSON对象，包含以下字段：",
    " - category: 文档的主要分类类别",
    " - subcategory: 文档的详细子类别",
    " - confidence: 分类的置信度（0-1之间的数字）",
    "",
    "示例：",
    '{"category": "技术开发", "subcategory": "API文档", "confidence": 0.95}',
    "",
    "请确保返回完整的JSON对象，不要包含任何其他文本、代码块、反引号或解释。仅返回一个合法的JSON对象。",
)

EN_JSON_FORMAT = "\n" + lines(
    "Output format requirements:",
    "Must return a valid JSON object with the following fields:",
    " - category: Main classification category (MUST be in English)",
    " - subcategory: Detailed subcategory (MUST be in English)",
    " - confidence: Classification confidence (number between 0 and 1)",
    "",
    "Example:",
    '{"category": "Personal Files", "subcategory": "Resume", "confidence": 0.95}',
    "",
    "Return ONLY a valid JSON object. No other text, code blocks, backticks, or explanations.",
)

CN_RENAME_IMAGE = lines(
    "你是内容分析专家。仔细分析图片内容，生成一个精准描述图片核心内容的文件名。",
    "",
    "规则：",
    ' - 直接输出文件名，不要"文件名："前缀、不要扩展名、不要解释',
    " - 长度：5-40字，用短横线或下划线分隔",
    " - 聚焦图片展示的具体内容，不要用泛泛的描述",
    " - 不要添加任何日期或时间戳",
    ' - 不要用"图片"、"照片"等泛泛的词开头',
    "",
    "根据内容类型命名：",
    " - 截图类 → 软件名+具体功能场景",
    " - 文档扫描 → 文档标题或核心内容",
    " - 产品类 → 品牌+产品+特征",
    " - 照片类 → 主体+具体场景",
    " - 图表类 → 数据主题+指标",
    "",
    "直接输出文件名：",
)


@pytest.mark.parametrize(
    ("name", "expected"),
    [
        ("_CN_STANDARD_CATEGORIES",
         "文档资料, 工作文件, 学习资料, 图片素材, 视频音频, 技术开发, 个人文件, 项目资料, 商务资料, 创意设计"),
        ("_CN_CATEGORY_TABLE", CATEGORY_TABLE),
        ("_CN_MERGE_RULES", MERGE_RULES),
        ("_CN_CLASSIFY_BASE", CLASSIFY_OPENING + CATEGORY_TABLE + "\n\n" + MERGE_RULES + CLASSIFY_CLOSING),
        ("_CN_JSON_FORMAT", CN_JSON_FORMAT),
        ("_EN_JSON_FORMAT", EN_JSON_FORMAT),
        ("_CN_RENAME_IMAGE", CN_RENAME_IMAGE),
    ],
)
def test_quoted_constants_are_exact(name, expected):
    value = getattr(tf, name)
    assert type(value) is str
    assert value == expected


@pytest.mark.parametrize(
    "name",
    ["_EN_CLASSIFY_BASE", "_CN_RENAME_DOC", "_EN_RENAME_DOC", "_EN_RENAME_IMAGE"],
)
def test_described_constants_have_no_outer_line_breaks(name):
    value = getattr(tf, name)
    assert type(value) is str and value.strip("\n") == value and value


def test_module_and_class_documentation():
    assert tf.__doc__ == (
        "\nTemplate Forge - Centralized prompt templates for file classification and renaming.\n\n"
        "All prompt generation logic is consolidated here to ensure consistency,\n"
        "maintainability, and high-quality AI responses across the application.\n"
    )
    assert tf.TemplateForge.__doc__ == (
        "Centralized prompt template generator for classification and renaming."
    )
    assert tf.TemplateForge.__bases__ == (object,)


def test_loading_imports_nothing_else_of_the_system():
    # A fresh interpreter: the module's init runs only once per process.
    script = (
        "import sys\n"
        "before = set(sys.modules)\n"
        "import lib.engine.template_forge as tf\n"
        "new = set(sys.modules) - before\n"
        "own = {'lib', 'lib.engine', 'lib.engine.template_forge'}\n"
        "print(sorted(name for name in new - own\n"
        "             if name.startswith('lib.') or name in ('logger', 'langchain_core')))\n"
        "print(tf._CN_CLASSIFY_BASE.count(tf._CN_CATEGORY_TABLE))\n"
    )
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            timeout=60, check=True)
    assert result.stdout.split("\n")[:2] == ["[]", "1"]
