"""Prompt pairs as Python callers receive them."""
import threading

import pytest

import lib.engine.template_forge as tf


def lines(*rows):
    return "\n".join(rows)


CN_IRON_RULES = lines(
    "【铁律】",
    "- 100% 按上述规则分类，禁止自行创造其他分类维度",
    '- 禁止使用"未分类"、"其他"等无意义分类',
    "- 从文件内容/元数据中提取信息来做分类决策",
    "- 如果用户要求按地址/日期/类型等分类，就从内容中找到相应信息",
)
EN_IRON_RULES = lines(
    "【Iron Rules】",
    "- Follow the above rules 100%; do NOT create other classification dimensions",
    '- Never use "Unclassified", "Other", or any vague categories',
    "- Extract relevant info from file content/metadata to make classification decisions",
    "- If the user wants classification by address/date/type, find that info in the content",
)


def test_every_operation_returns_a_pair_of_str(forge):
    calls = [
        forge.classify("English", "c", "f"),
        forge._classify_default(True, "c", "f", "", None),
        forge._classify_custom(False, "c", "f", "", "r", {}, None),
        forge._classify_simple_custom(True, "c", "f", "", "r", None),
        forge.rename("Chinese", "c", "f"),
        forge._rename_default(True, "c", "f", "", None, False),
        forge._rename_custom(False, "c", "f", "", "r", None),
        forge.classify_folder("English", "f"),
        forge.match_existing("Chinese", "c", ["a"]),
        forge.refine_user_prompt("r"),
        forge.aggregate_categories(["a"]),
    ]
    for pair in calls:
        assert type(pair) is tuple and len(pair) == 2
        assert all(type(text) is str for text in pair)


@pytest.mark.parametrize(
    ("kwargs", "system_start"),
    [
        ({}, tf._CN_CLASSIFY_BASE),
        ({"refined_info": {"refined_prompt": "x"}}, tf._CN_CLASSIFY_BASE),
        ({"custom_prompt": "", "refined_info": {"refined_prompt": "x"}}, tf._CN_CLASSIFY_BASE),
        ({"custom_prompt": "按项目"}, "你是文件分类助手。严格按照用户规则分类。"),
        ({"custom_prompt": "按项目", "refined_info": {}}, "你是文件分类助手。严格按照用户规则分类。"),
        ({"custom_prompt": "按项目", "refined_info": {"needs_content": True}},
         "你是文件分类助手。严格按照下面的分类规则执行"),
    ],
)
def test_classify_dispatch(forge, kwargs, system_start):
    system, _ = forge.classify("Chinese", "内容", "a.pdf", **kwargs)
    assert system.startswith(system_start)


@pytest.mark.parametrize("language", ["Chinese", "english", "", "ENGLISH", "中文"])
def test_anything_but_english_selects_chinese(forge, language):
    assert forge.classify(language, "c", "f")[0].startswith(tf._CN_CLASSIFY_BASE)
    assert forge.rename(language, "c", "f")[0] == tf._CN_RENAME_DOC
    assert forge.refine_user_prompt("r", language)[1] == "用户的分类规则：r"


def test_classify_default_mode_texts(forge):
    system, user = forge.classify("English", "", "", "", existing_categories=["Finance", "Travel"])
    assert system == (tf._EN_CLASSIFY_BASE
                      + "\n\nExisting categories (reuse when applicable):\nFinance, Travel"
                      + tf._EN_JSON_FORMAT)
    assert user == "Please analyze the following information and classify it:\n\nunknown"
    system, user = forge.classify("Chinese", "正文", "a.pdf", ".pdf", existing_categories=[])
    assert system == tf._CN_CLASSIFY_BASE + tf._CN_JSON_FORMAT
    assert user == "请分析以下信息并分类：\n\n【文件内容】\n正文\n\n【文件名】a.pdf\n\n【文件类型】.pdf"


def test_classify_refined_mode_texts(forge):
    system, user = forge.classify(
        "Chinese", "正文", "a.pdf", ".pdf", "按类型",
        {"refined_prompt": "按扩展名分类", "classification_dimension": "type"}, ["PDF"])
    assert system == (
        "你是文件分类助手。严格按照下面的分类规则执行，不允许偏离。\n\n【分类规则】\n按扩展名分类\n\n"
        + CN_IRON_RULES
        + "\n- 只看文件扩展名，不要分析文件内容\n- 相同类型的文件必须归入同一个分类"
        + "\n\n【已有分类（优先复用）】\nPDF" + tf._CN_JSON_FORMAT)
    assert user == "对以下文件分类：\n\n文件名: a.pdf\n扩展名: .pdf"

    system, user = forge.classify("English", "body", "", "", "by topic", {"needs_content": True})
    assert system == (
        "You are a file classification assistant. Strictly follow the rules below.\n\n"
        "【Classification Rules】\nby topic\n\n" + EN_IRON_RULES + tf._EN_JSON_FORMAT)
    assert user == "Classify this file:\n\nFilename: \nFile content:\nbody"


@pytest.mark.parametrize(
    ("refined_info", "rule"),
    [
        ({"refined_prompt": None}, "None"),
        ({"refined_prompt": ""}, ""),
        ({"refined_prompt": 42}, "42"),
        ({"classification_dimension": "content"}, "用户规则"),
    ],
)
def test_refined_rule_is_the_stored_value_in_text_form(forge, refined_info, rule):
    system, _ = forge.classify("Chinese", "c", "f", "", "用户规则", refined_info)
    assert f"【分类规则】\n{rule}\n\n【铁律】" in system


def test_time_dimension_cuts_content_by_code_points(forge):
    content = "😀" * 1499 + "日月" + "x" * 2500
    _, user = forge.classify("English", content, "a.txt", "", "by month",
                             {"classification_dimension": "time"})
    assert user == ("Classify this file:\n\nFilename: a.txt\n"
                    "File content (for date extraction):\n" + "😀" * 1499 + "日")


def test_classify_simple_custom_mode_texts(forge):
    system, user = forge.classify("English", "text", "a.pdf", ".pdf", "By client",
                                  existing_categories=["Acme"])
    assert system == (
        "You are a file classification assistant. Follow the user's rules exactly.\n\n"
        "【User's Classification Rules - ABSOLUTE PRIORITY】\nBy client\n\n" + lines(
            "Rules:",
            "1. Follow the user's rules 100%; do not use your own categories",
            '2. Never use "Unclassified", "Other", or any vague categories',
            "3. Extract relevant info from file content/metadata to make classification decisions",
            "4. If user wants classification by address/date/type, find that info in the content",
        ) + "\n\n【Existing categories (reuse if applicable)】\nAcme" + tf._EN_JSON_FORMAT)
    assert user == "Please analyze and classify:\n\n【File content】\ntext\n\n【Filename】a.pdf"


@pytest.mark.parametrize(
    ("language", "is_image", "system", "user"),
    [
        ("Chinese", True, tf._CN_RENAME_IMAGE,
         "原文件名：IMG_1\n图片识别内容：猫\n\n根据图片的具体内容，提炼核心主题，生成一个精准的描述性文件名："),
        ("Chinese", False, tf._CN_RENAME_DOC,
         "原始文件名：IMG_1\n\n文档内容：\n猫\n\n" + lines(
             "请仔细阅读以上内容，提炼文档的核心主题和关键信息。生成一个精准概括文档内容的文件名，要求：",
             "- 包含文档涉及的具体主题、实体名称或关键词",
             "- 让人一看文件名就知道文档讲的是什么",
             "- 不要加日期、不要加泛泛的前缀")),
        ("English", True, tf._EN_RENAME_IMAGE,
         "Original filename: IMG_1\nImage content: 猫\n\nBased on the specific content shown in this "
         "image, generate a descriptive filename that captures the core subject:"),
        ("English", False, tf._EN_RENAME_DOC,
         "Original filename: IMG_1\n\nDocument content:\n猫\n\nBased on the above content, extract "
         "the core theme and key information. Generate a filename that accurately summarizes what "
         "this document is about. Focus on specific subjects, entities, and topics mentioned in the "
         "content:"),
    ],
)
def test_rename_default_mode_texts(forge, language, is_image, system, user):
    assert forge.rename(language=language, content="猫", filename="IMG_1", file_extension=".jpg",
                        custom_prompt=None, metadata=None, is_image=is_image) == (system, user)


def test_rename_custom_mode_is_document_worded_even_for_images(forge):
    system, user = forge.rename("English", "a cat", "IMG_1", ".jpg", "   ", None, True)
    assert system.startswith(
        "You are a file renaming assistant. Your ONLY task is to follow the user's naming rules "
        "exactly.\n\n【User's Naming Rules - ABSOLUTE PRIORITY】\n   \n\n【How to Execute】\n")
    assert "\n- No invalid characters: / \\ : * ? \" < > |\n" in system
    assert user.startswith("ORIGINAL FILENAME (analyze carefully):\nIMG_1\n\nDOCUMENT CONTENT:\na cat\n\nYOUR TASK:\n")


@pytest.mark.parametrize(
    ("custom_prompt", "metadata", "block"),
    [
        (None, {"created_date": "2024-01-05", "modified_date": "2024-02-01", "file_size": "12 KB"},
         "\n\n[File metadata: Created: 2024-01-05, Modified: 2024-02-01, Size: 12 KB]"),
        ("rule", {"created_date": "2024-01-05", "modified_date": "2024-02-01", "file_size": "12 KB"},
         "\n\n[File metadata: Created: 2024-01-05, Modified: 2024-02-01]"),
        (None, {"file_size": 2048}, "\n\n[File metadata: Size: 2048]"),
        (None, {"file_type": ".pdf"}, ""),
        (None, {"created_date": "", "modified_date": None, "file_size": 0}, ""),
        (None, {"created_date": False}, ""),
        ("rule", {"file_size": "12 KB"}, ""),
        (None, {}, ""),
    ],
)
def test_rename_metadata_block(forge, custom_prompt, metadata, block):
    plain = forge.rename("English", "c", "f", custom_prompt=custom_prompt)[1]
    assert forge.rename("English", "c", "f", custom_prompt=custom_prompt, metadata=metadata)[1] == plain + block


def test_rename_never_shows_the_extension(forge):
    for custom_prompt in (None, "规则"):
        for is_image in (False, True):
            pair = forge.rename("Chinese", "c", "f", ".qqzx", custom_prompt, None, is_image)
            assert "qqzx" not in pair[0] + pair[1]


def test_classify_folder_texts(forge):
    system, user = forge.classify_folder("Chinese", "旅行照片", "", "\u3000 按年份 ")
    assert system == lines(
        "你是一个专业的文件夹分类助手。请根据文件夹名称和内容摘要对其进行合理的分类。",
        "",
        "任务要求：",
        "1. 主要分类(category)：提供一个概括性的主要类别",
        "2. 详细子类别(subcategory)：提供一个更具体的子类别，与文件夹名称紧密相关",
        "3. 置信度(confidence)：评估分类的准确性，范围0-1",
        "",
        "分类原则：",
        "- 根据文件夹名称的含义进行分类",
        "- 考虑文件夹的内容摘要信息",
        "- 主要分类应具有概括性，便于归档管理",
        "- 子类别应与文件夹名称高度匹配",
        "- 避免创建过于具体或过于宽泛的分类",
    ) + ("\n\n用户自定义要求：按年份\n\n请对以下文件夹进行分类：\n文件夹名称：旅行照片"
         '\n\n返回JSON格式：{"category": "分类名", "subcategory": "子分类名", "confidence": 0.95}'
         "\n只返回JSON，不要其他文字。")
    assert user == "请对文件夹 '旅行照片' 进行分类，并提供JSON格式的结果。"

    system, user = forge.classify_folder("English", "Trips", " ", " \t")
    assert "User custom requirements" not in system
    assert system.endswith(
        "\n\nPlease classify the following folder:\nFolder name: Trips\nFolder contents summary:  "
        '\n\nReturn JSON format: {"category": "name", "subcategory": "subcategory", '
        '"confidence": 0.95}\nOnly return JSON, no other text.')
    assert user == "Please classify the folder 'Trips' and provide results in JSON format."


CN_MATCH_SYSTEM = ("你是一个文档分类专家。请分析提供的信息，并从给定的分类列表中选择最合适的分类名称。\n\n"
                   '如果没有合适的分类，返回"未匹配"。只返回一个分类名称，不要有任何其他文本。')
CN_NAME_ONLY = "\n\n注意：当前仅根据文件名进行分类匹配，请重点分析文件名中的关键信息来选择最适合的分类。"
CN_BOTH = "\n\n注意：当前同时参考文件名和文件内容进行分类匹配，文件名提供了重要的分类线索，请重点考虑。"


@pytest.mark.parametrize(
    ("reference_items", "filename", "note", "analysis"),
    [
        (None, "a.pdf", "", "正文"),
        ({}, "a.pdf", "", "正文"),
        ({"type": True}, "a.pdf", "", "正文"),
        ({"filename": True}, "a.pdf", CN_BOTH, "正文\n文件名: a.pdf"),
        ({"content": False, "filename": 1}, "a.pdf", CN_NAME_ONLY, "文件名: a.pdf"),
        ({"content": "", "filename": "yes"}, None, CN_NAME_ONLY, "正文"),
        ({"content": 0}, "a.pdf", "", "正文"),
    ],
)
def test_match_existing_facts_and_notes(forge, reference_items, filename, note, analysis):
    system, user = forge.match_existing("Chinese", "正文", ["财务", "旅行"], None, filename, reference_items)
    assert system == CN_MATCH_SYSTEM + note
    assert user == "分析信息：\n" + analysis + "\n\n可选的分类列表：\n财务\n旅行"


def test_match_existing_fallbacks_and_rule(forge):
    _, user = forge.match_existing("English", "", [], filename="", reference_items={"content": False, "filename": True})
    assert user == "Analysis information:\n\n\nAvailable classification list:\n"
    system, user = forge.match_existing("English", "body", ["A"], "only A or B")
    assert 'return "No Match".' in system
    assert user == ("Please classify according to the following requirements:\nonly A or B\n\n"
                    "Analysis information:\nbody\n\nAvailable classification list:\nA")


def test_refine_user_prompt(forge):
    assert forge.refine_user_prompt("")[1] == "用户的分类规则："
    assert forge.refine_user_prompt(" 按类型 ", "English")[1] == "User's classification rule:  按类型 "
    assert forge.refine_user_prompt("r", "english") == forge.refine_user_prompt("r")
    system = forge.refine_user_prompt("r", "English")[0]
    assert ('{"refined_prompt": "refined directive", "classification_dimension": "dimension", '
            '"needs_content": true/false}') in system


@pytest.mark.parametrize(
    ("language", "task_heading", "answer_heading", "notes_heading"),
    [
        ("Chinese", "你的任务是：\n1. ", "\n\n返回JSON格式：\n{", "\n\n重要：\n- "),
        ("English", "Your task:\n1. ", "\n\nReturn JSON format:\n{", "\n\nImportant:\n- "),
    ],
)
def test_refinement_text_layout(forge, language, task_heading, answer_heading, notes_heading):
    system = forge.refine_user_prompt("r", language)[0]
    role_line, rest = system.split("\n", 1)
    assert role_line and rest.startswith(task_heading)
    # Blank lines only in front of the answer format and of the notes.
    assert system.count("\n\n") == 2
    assert rest.index(answer_heading) < rest.index(notes_heading)


def test_aggregate_categories_texts(forge):
    system, user = forge.aggregate_categories(["合同", "发票", "合同"])
    assert system == lines(
        "你是文件分类聚合专家。你的任务是将过多的细分类别合并为更概括的主要类别。",
        "",
        "聚合原则：",
        "1. 将语义相似或相关的类别聚合到同一个主类别下",
        "2. 为每个聚合后的主类别起一个概括性的名称",
        "3. 类别名称要简洁明了，能够概括其下所有子类别的特征",
        "4. 聚合后的类别总数应不超过 8 个",
        "5. 如果某个类别已经足够概括且独立，可以保持不变",
        "6. 优先使用标准分类名称：" + tf._CN_STANDARD_CATEGORIES,
        "",
        "返回JSON格式：",
        '{"aggregation_plan": {"概括类别名1": ["原类别1", "原类别2"], "概括类别名2": ["原类别3", "原类别4"]}}',
        "",
        "只返回JSON，不要其他解释。",
    )
    assert user == "当前分类列表（共3个，需要聚合到不超过8个）：\n合同, 发票, 合同"

    system, user = forge.aggregate_categories([], "English", 5)
    assert system.endswith("\n4. The total number of categories after aggregation should not exceed 5\n" + lines(
        "5. If a category is already broad and independent enough, keep it as is",
        "6. Even if original categories are in Chinese, use English names in the output",
        "",
        "Return JSON format:",
        '{"aggregation_plan": {"BroadCategory1": ["OriginalCat1", "OriginalCat2"], '
        '"BroadCategory2": ["OriginalCat3", "OriginalCat4"]}}',
        "",
        "Only return JSON with English category names, no other explanations.",
    ))
    assert tf._CN_STANDARD_CATEGORIES not in system
    assert user == "Current category list (0 categories, aggregate to no more than 5):\n"


def test_builders_run_in_parallel_threads(forge):
    content = "季度报告" * 750
    expected = forge.rename("Chinese", content, "f", metadata={"file_size": "1 MB"})
    results = []

    def work():
        for _ in range(200):
            results.append(forge.rename("Chinese", content, "f", metadata={"file_size": "1 MB"}) == expected)

    threads = [threading.Thread(target=work) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert len(results) == 1600 and all(results)
