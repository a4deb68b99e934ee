// The fixed template texts shared by the builders.
#include "lib/engine/template_forge/prompt_text.h"
#include "lib/engine/template_forge/template_forge.h"

namespace template_forge {

// The same ten names, in the same order, as the category table below, but on one line and without
// examples. A renamed category has to be changed in both texts.
const std::string_view kCnStandardCategories =
    "文档资料, 工作文件, 学习资料, 图片素材, 视频音频, 技术开发, 个人文件, 项目资料, 商务资料, 创意设计";

// Ends without a line break, so whoever joins it with another text must add the gap;
// CnClassifyBase puts a blank line after it. Contracts are listed under two categories here, which
// is why the merge rule for them allows either one.
const std::string_view kCnCategoryTable =
    "标准分类列表（优先从这里选择）：\n"
    " - 文档资料：合同、协议、报告、方案、计划、规范、手册\n"
    " - 工作文件：会议、汇报、表格、数据、统计、分析\n"
    " - 学习资料：教程、课件、笔记、培训、考试、证书\n"
    " - 图片素材：照片、截图、设计、图标、海报、宣传图\n"
    " - 视频音频：录像、演示、教学视频、音乐、录音\n"
    " - 技术开发：代码、配置、脚本、数据库、API文档\n"
    " - 个人文件：简历、证件、生活记录、个人资料\n"
    " - 项目资料：项目文档、设计稿、原型、需求、素材\n"
    " - 商务资料：商业计划、招投标、财务、发票、合同\n"
    " - 创意设计：UI设计、平面设计、视频素材、音效";

// Every target on the right of an arrow is a name from the category table and must stay spelled
// the same, or the model would be sent to a category that the table does not offer. Three of the
// ten categories have no rule of their own.
const std::string_view kCnMergeRules =
    "分类合并规则（必须遵守）：\n"
    " - 所有类型的简历、求职、个人介绍 → 个人文件\n"
    " - 所有类型的合同、协议、条款 → 文档资料 或 商务资料\n"
    " - 所有类型的图片、照片、截图 → 图片素材\n"
    " - 所有类型的视频、录像、动画 → 视频音频\n"
    " - 所有类型的教程、课程、培训 → 学习资料\n"
    " - 所有类型的代码、程序、脚本 → 技术开发";

namespace {

// Ends with a blank line so that the category table starts after an empty line.
constexpr std::string_view kCnClassifyOpening =
    "你是一个专业的文档分类专家。请仔细分析提供的信息并将其分类到最合适的类别中。\n"
    "\n"
    "最重要原则：宽泛分类，避免过度细分。\n"
    "\n"
    "核心分类原则（必须严格遵守）：\n"
    "1. 必须使用宽泛的大类别，而不是过于具体的小类别\n"
    "2. 相似主题的文件必须归到同一个类别，不要拆分成多个类别\n"
    "3. 理想的分类数量是 5-8 个大类，绝不能超过 10 个\n"
    "4. 禁止使用\"未分类\"、\"其他\"、\"杂项\"等无意义分类\n"
    "\n";

// Starts with a blank line so that it stands apart from the merge rules.
constexpr std::string_view kCnClassifyClosing =
    "\n"
    "\n"
    "分类决策流程：\n"
    "1. 首先判断文件的主要用途（工作/学习/生活/娱乐）\n"
    "2. 然后从标准分类列表中选择最匹配的大类\n"
    "3. 子类别只需简单描述文件类型，如\"general\"、\"工作相关\"等\n"
    "4. 置信度根据匹配程度设置（0.7-0.95）\n"
    "\n"
    "禁止行为：\n"
    " - 禁止创建过于具体的分类，如\"Java教程\"、\"2024年3月会议\"\n"
    " - 禁止为每个文件创建独特的分类\n"
    " - 禁止使用文件名作为分类名\n"
    " - 禁止创建只包含1-2个文件的分类";

}  // namespace

// A function rather than a constant because the text is joined at run time. The reference stays
// valid for the rest of the program's normal run, so callers may keep views into it.
const std::string& CnClassifyBase() {
  // Initialised by the first call; the language makes other threads wait until that is done, so no
  // lock is needed. Only one gap is added by hand, between table and rules, since the opening ends
  // with its own blank line and the closing starts with one. Adding more would double the gaps.
  static const std::string base =
      Concat({kCnClassifyOpening, kCnCategoryTable, "\n\n", kCnMergeRules, kCnClassifyClosing});
  return base;
}

// One literal holding principles, categories and merge rules together, so an English category is
// edited here and not in separate parts as in Chinese. Its ten categories follow the order of the
// Chinese table. The demand for English names stands at the start, before the examples and at the
// end, and the Chinese words inside are only samples of input.
const std::string_view kEnClassifyBase =
    "You are a professional document classification expert. Carefully analyze the provided "
    "information and classify it into the most appropriate category.\n"
    "\n"
    "CRITICAL REQUIREMENT: All category and subcategory names MUST be in English, regardless of "
    "the language of the document content.\n"
    "\n"
    "Classification principles:\n"
    "1. Create broad, general categories and avoid excessive subdivision\n"
    "2. Group similar content under one category instead of splitting it into several\n"
    "3. The ideal number of categories is 5-8; never more than 10\n"
    "4. Never use \"Unclassified\", \"Other\" or \"Miscellaneous\"\n"
    "5. Give priority to the document's main purpose and core content\n"
    "6. Keep category names concise and clear\n"
    "7. Subcategories must be highly relevant; use \"general\" when the category is already "
    "specific enough\n"
    "8. Be strict with confidence: give a high value only when you are very certain\n"
    "\n"
    "Standard categories (prefer these):\n"
    " - Documents: contracts, agreements, reports, plans, manuals\n"
    " - Work Files: meetings, presentations, spreadsheets, analytics\n"
    " - Learning Materials: tutorials, courseware, notes, training, certificates\n"
    " - Images: photos, screenshots, icons, posters, graphics\n"
    " - Media: videos, demos, recordings, music, audio\n"
    " - Tech & Development: code, configs, scripts, databases, API docs\n"
    " - Personal Files: resumes, IDs, personal records\n"
    " - Project Assets: project docs, designs, prototypes, requirements\n"
    " - Business: business plans, bids, finance, invoices\n"
    " - Creative Design: UI design, graphic design, video assets, sound effects\n"
    "\n"
    "Merge rules:\n"
    " - All resumes, CVs, job applications → Personal Files\n"
    " - All images, photos, screenshots → Images\n"
    " - All videos, recordings, animations → Media\n"
    " - All tutorials, courses, training → Learning Materials\n"
    " - All code, programs, scripts → Tech & Development\n"
    "\n"
    "LANGUAGE REQUIREMENT: Even if the content is in Chinese or another language, output the "
    "category and subcategory names in English only. For example:\n"
    " - Chinese \"简历\" → \"Personal Files\" / \"Resume\"\n"
    " - Chinese \"合同\" → \"Documents\" / \"Contract\"\n"
    "\n"
    "Never use Chinese or any other non-English characters in category or subcategory names.";

// Starts with a line break, so its heading never runs into the last line of the text before it.
// The three JSON keys are the same as in the English version, which gives replies one shape in
// both languages. The example uses a category and a subcategory term from the table, so it agrees
// with the rules it illustrates.
const std::string_view kCnJsonFormat =
    "\n"
    "输出格式要求：\n"
    "必须返回一个有效的JSON对象，包含以下字段：\n"
    " - category: 文档的主要分类类别\n"
    " - subcategory: 文档的详细子类别\n"
    " - confidence: 分类的置信度（0-1之间的数字）\n"
    "\n"
    "示例：\n"
    "{\"category\": \"技术开发\", \"subcategory\": \"API文档\", \"confidence\": 0.95}\n"
    "\n"
    "请确保返回完整的JSON对象，不要包含任何其他文本、代码块、反引号或解释。仅返回一个合法的JSON对象。";

// Repeats the demand for English names next to the fields it concerns. The keys must match those
// of the Chinese format, while the example value "Personal Files" must remain one of the standard
// categories of the English base text.
const std::string_view kEnJsonFormat =
    "\n"
    "Output format requirements:\n"
    "Must return a valid JSON object with the following fields:\n"
    " - category: Main classification category (MUST be in English)\n"
    " - subcategory: Detailed subcategory (MUST be in English)\n"
    " - confidence: Classification confidence (number between 0 and 1)\n"
    "\n"
    "Example:\n"
    "{\"category\": \"Personal Files\", \"subcategory\": \"Resume\", \"confidence\": 0.95}\n"
    "\n"
    "Return ONLY a valid JSON object. No other text, code blocks, backticks, or explanations.";

// The examples show where the date rule draws its line: a year and quarter that name the reported
// period belong to the topic and are good, whereas a suffix such as _0328 says nothing about the
// content and is bad. Changing the rule means checking both lists.
const std::string_view kCnRenameDoc =
    "你是一名文档内容分析专家。你的任务是深入阅读文档，提炼其核心主题和关键信息，"
    "生成一个让人一眼就能看出内容的文件名。\n"
    "\n"
    "核心原则：文件名是文档内容的精华提炼，让人不用打开文件就能明白它讲的是什么。\n"
    "\n"
    "规则：\n"
    "1. 只返回文件名主体，不要扩展名、点号、引号或任何解释\n"
    "2. 长度5-40个字符，各部分之间可以用短横线分隔\n"
    "3. 写出文档的具体主题，而不是泛泛的描述\n"
    "4. 包含关键标识，如项目名称、公司名称、报告期间、版本号\n"
    "5. 不要添加日期或时间戳，除非文档内容本身就是关于某个日期的\n"
    "6. 绝不返回\"无需更改\"或原文件名\n"
    "7. 不要以\"文件名：\"开头\n"
    "\n"
    "好的示例：\n"
    " - 腾讯2024年第三季度财务分析报告\n"
    " - Java微服务架构设计方案\n"
    " - 新员工入职培训手册V2\n"
    " - 深度学习图像分类算法综述\n"
    "\n"
    "坏的示例（绝对避免）：\n"
    " - 文档资料（太泛泛）\n"
    " - 报告_0328（无意义的日期后缀）\n"
    " - 文件_1234（无意义的数字）\n"
    " - PDF文档（只是文件类型）";

// Ends with a cue to output the name at once, so any text appended later comes after that cue.
// Unlike the document version, it bans dates without exception and also allows underscores as
// separators.
const std::string_view kCnRenameImage =
    "你是内容分析专家。仔细分析图片内容，生成一个精准描述图片核心内容的文件名。\n"
    "\n"
    "规则：\n"
    " - 直接输出文件名，不要\"文件名：\"前缀、不要扩展名、不要解释\n"
    " - 长度：5-40字，用短横线或下划线分隔\n"
    " - 聚焦图片展示的具体内容，不要用泛泛的描述\n"
    " - 不要添加任何日期或时间戳\n"
    " - 不要用\"图片\"、\"照片\"等泛泛的词开头\n"
    "\n"
    "根据内容类型命名：\n"
    " - 截图类 → 软件名+具体功能场景\n"
    " - 文档扫描 → 文档标题或核心内容\n"
    " - 产品类 → 品牌+产品+特征\n"
    " - 照片类 → 主体+具体场景\n"
    " - 图表类 → 数据主题+指标\n"
    "\n"
    "直接输出文件名：";

// Asks for hyphens between words, and the good examples keep to that and to the length:
// "Q3-Financial-Report-ABC-Corp" has 28 characters, within 5 to 40. These are requests to the
// model, not checks, so a reply can still break them.
const std::string_view kEnRenameDoc =
    "You are a document content analyst. Read the document carefully, extract its core theme "
    "and key information, and generate a filename that accurately summarizes the content.\n"
    "\n"
    "Core Principle: The filename should let anyone understand what the document is about "
    "without opening it.\n"
    "\n"
    "Rules:\n"
    "1. Return ONLY the filename: no extension, no dots, no quotes, no explanation\n"
    "2. Length: 5-40 characters, with hyphens between words\n"
    "3. Extract the specific topic, not a generic description\n"
    "4. Include key identifiers: project names, company names, report periods, version numbers\n"
    "5. No dates or timestamps unless the document is specifically about a date\n"
    "6. Never return \"No change\" or the original filename\n"
    "\n"
    "Good Examples:\n"
    " - Q3-Financial-Report-ABC-Corp\n"
    " - Python-REST-API-Design-Guide\n"
    " - Employee-Onboarding-Handbook-V2\n"
    " - Machine-Learning-Model-Evaluation\n"
    "\n"
    "Bad Examples (AVOID):\n"
    " - Document (too generic)\n"
    " - Report-0328 (meaningless date suffix)\n"
    " - File-1234 (meaningless numbers)";

// Each content type carries its own sample name, so there is no separate list of good and bad
// examples as for documents. The samples obey the rules above them:
// "VSCode-Git-Merge-Conflict-View" has 30 characters and no extension. Ends with the same kind of
// cue as the Chinese image text.
const std::string_view kEnRenameImage =
    "You are a content analysis expert. Analyze the image content and generate a descriptive "
    "filename that captures its core subject.\n"
    "\n"
    "Rules:\n"
    " - Output only the filename: no prefix like \"Filename:\", no extension, no explanation\n"
    " - Length: 5-40 characters, with hyphens between words\n"
    " - Focus on what the image actually shows, not on generic labels\n"
    " - Do not add any dates or timestamps\n"
    " - Do not use generic names like \"Image\" or \"Photo\"\n"
    "\n"
    "Naming by content type:\n"
    " - Screenshot → application name + specific feature shown (e.g., VSCode-Git-Merge-Conflict-View)\n"
    " - Document scan → document title or key topic (e.g., Sales-Agreement-ABC-Corp)\n"
    " - Product image → brand + product + feature (e.g., Dell-XPS-15-Silver)\n"
    " - Photo → main subject + context (e.g., Annual-Team-Building-Outdoor)\n"
    " - Chart or diagram → data subject + metric (e.g., Q3-Revenue-Growth-Analysis)\n"
    "\n"
    "Output filename directly:";

// Compares byte for byte, without trimming or folding case: "english", "English " and an empty
// text all return true. No value is rejected, so a misspelt language silently gives Chinese
// prompts.
bool IsChinese(std::string_view language) { return language != "English"; }

}  // namespace template_forge
