/*
 * Scores a file's name, extension and text against fixed keyword and extension tables to pick a
 * standard category and subcategory, and separately maps an extension to a display family. The
 * guess carries a winning score and a runner-up score, and the confidence figure is worked out
 * from the gap between them, so the guess has to come first. The tables are constant and are
 * shared by every call; a category's enum value, its place in the name table and its slot in the
 * score arrays are one and the same number. Name lookup works in both directions, from index to
 * name and from a Chinese or English name back to index.
 */
#include "host/builtin_model/category_rules.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "host/builtin_model/text_tools.h"
#include "lib/common/utf8_text.h"

namespace builtin_model {
namespace {

struct StandardCategory {
  std::string_view chinese, english;
};

// Rows must stay in the order of the Category enum, because names are fetched by index. Swapping
// two rows would leave scoring intact but report the wrong category name.
constexpr std::array<StandardCategory, kStandardCategoryCount> kStandardCategories = {{
    {"文档资料", "Documents"},
    {"工作文件", "Work Files"},
    {"学习资料", "Learning Materials"},
    {"图片素材", "Images"},
    {"视频音频", "Media"},
    {"技术开发", "Tech & Development"},
    {"个人文件", "Personal Files"},
    {"项目资料", "Project Assets"},
    {"商务资料", "Business"},
    {"创意设计", "Creative Design"},
}};

// Unscoped on purpose of use: the values convert to int and serve directly as subscripts into the
// score arrays, so they must run from 0 without gaps and stay below kStandardCategoryCount.
enum Category { kDocuments, kWork, kLearning, kImages, kMedia, kTech, kPersonal, kProject, kBusiness, kCreative };

// One clue: words (lower case) that point to a category, with the subcategory they suggest.
struct Clue {
  Category category;
  // These views, like those in the word lists, point at string literals and so never dangle.
  std::string_view subcategory_chinese, subcategory_english;
  // The name is searched after '_', '-' and '.' have become spaces, so a word containing one of
  // those could match only in the text.
  std::vector<std::string_view> words;
  // Doubled for a name hit and ignored for hits in the text, which have a flat value.
  int weight;  // how strongly one hit in the file name counts
};

// Several rows may share a category. Their scores add up for the category, but only the strongest
// row supplies the subcategory.
const std::vector<Clue>& clues() {
  // Built on the first call and kept until exit, so the scoring code can hold plain pointers to
  // rows during a guess.
  static const std::vector<Clue> kClues = {
      {kPersonal, "简历", "Resume", {"简历", "履历", "求职", "应聘", "resume", "cv", "curriculum vitae", "job application", "cover letter"}, 5},
      {kPersonal, "证件", "ID Documents", {"身份证", "护照", "驾照", "证件", "户口", "passport", "id card", "driver license", "visa"}, 4},
      {kPersonal, "个人资料", "Personal Records", {"个人", "日记", "家庭", "生活", "家居", "体检", "personal", "diary", "family", "home", "life", "household", "medical record"}, 2},
      {kPersonal, "医疗健康", "Health", {"病历", "诊断", "化验", "处方", "患者", "medical", "patient", "diagnosis", "prescription", "health"}, 3},
      {kPersonal, "旅行出行", "Travel", {"旅行", "行程", "机票", "登机牌", "航班", "酒店预订", "travel", "flight", "boarding pass", "itinerary", "hotel booking"}, 3},
      {kPersonal, "菜谱", "Recipes", {"菜谱", "食谱", "做法", "食材", "烹饪", "recipe", "recipes", "ingredients", "bake", "cooking"}, 3},
      {kDocuments, "合同", "Contract", {"合同", "协议", "条款", "contract", "agreement", "terms and conditions", "nda"}, 4},
      {kDocuments, "报告", "Report", {"报告", "白皮书", "report", "whitepaper", "white paper"}, 3},
      {kDocuments, "方案", "Plan", {"方案", "计划书", "计划", "proposal", "plan"}, 2},
      {kDocuments, "手册", "Manual", {"手册", "规范", "指南", "说明书", "制度", "manual", "handbook", "guideline", "specification", "policy"}, 3},
      {kWork, "会议纪要", "Meeting Notes", {"会议", "纪要", "meeting", "minutes", "agenda"}, 4},
      {kWork, "工作汇报", "Work Report", {"汇报", "周报", "月报", "述职", "总结", "工作", "办公", "weekly report", "status report", "presentation", "slides", "work", "office"}, 3},
      {kWork, "数据表格", "Spreadsheet", {"表格", "统计", "数据", "报表", "分析", "spreadsheet", "statistics", "analytics", "dataset", "data"}, 2},
      {kLearning, "教程", "Tutorial", {"教程", "入门", "课程", "tutorial", "course", "lesson", "guide for beginners"}, 4},
      {kLearning, "课件笔记", "Notes", {"课件", "讲义", "笔记", "作业", "学习", "courseware", "lecture", "notes", "homework", "study"}, 3},
      {kLearning, "培训考试", "Training", {"培训", "考试", "试卷", "证书", "题库", "training", "exam", "certificate", "quiz"}, 3},
      {kLearning, "论文", "Papers", {"论文", "学位论文", "摘要", "参考文献", "thesis", "dissertation", "abstract", "references", "research paper"}, 3},
      {kLearning, "电子书", "E-books", {"电子书", "教材", "ebook", "textbook", "book"}, 2},
      {kImages, "照片", "Photos", {"照片", "相片", "合影", "photo", "photograph", "selfie"}, 4},
      {kImages, "截图", "Screenshots", {"截图", "截屏", "screenshot", "screen shot"}, 4},
      {kImages, "图片", "Pictures", {"图片", "壁纸", "海报", "图标", "宣传图", "image", "picture", "wallpaper", "poster", "icon"}, 3},
      {kMedia, "视频", "Video", {"视频", "录像", "电影", "动画", "video", "movie", "recording", "animation", "film"}, 4},
      {kMedia, "音频", "Audio", {"音乐", "录音", "歌曲", "播客", "音频", "music", "audio", "song", "podcast"}, 4},
      {kTech, "代码", "Source Code", {"代码", "源码", "脚本", "程序", "函数", "编程", "code", "source", "script", "program", "function", "def", "class", "import", "#include"}, 3},
      {kTech, "配置", "Config", {"配置", "config", "configuration", "settings", "yaml"}, 3},
      {kTech, "数据库", "Database", {"数据库", "database", "sql", "schema", "query"}, 3},
      {kTech, "API文档", "API Docs", {"接口", "api", "sdk", "开发文档", "developer"}, 3},
      {kProject, "项目文档", "Project Docs", {"项目", "里程碑", "立项", "project", "milestone", "roadmap"}, 3},
      {kProject, "需求原型", "Requirements", {"需求", "原型", "prd", "requirement", "prototype", "wireframe", "user story"}, 4},
      {kBusiness, "财务发票", "Invoices", {"发票", "收据", "报销", "invoice", "receipt", "reimbursement"}, 5},
      {kBusiness, "财务", "Finance", {"财务", "预算", "账单", "报价", "税", "银行", "流水", "对账单", "finance", "budget", "bill", "quotation", "tax", "payment",
        "bank", "statement of account", "balance"}, 3},
      {kBusiness, "招投标", "Bids", {"招标", "投标", "标书", "bid", "tender", "rfp"}, 4},
      {kBusiness, "商业计划", "Business Plan", {"商业计划", "融资", "营销", "销售", "客户", "市场", "business plan", "marketing", "sales", "customer", "market"}, 3},
      {kCreative, "UI设计", "UI Design", {"ui设计", "界面设计", "交互", "ui", "ux", "mockup"}, 4},
      {kCreative, "平面设计", "Graphic Design", {"平面设计", "设计", "logo", "插画", "字体", "graphic design", "design", "illustration", "font", "branding"}, 3},
      {kCreative, "音效素材", "Sound Effects", {"音效", "素材", "sound effect", "assets"}, 3},
  };
  return kClues;
}

// Extension lists that both the category clues and the file-type families use.
using Extensions = std::vector<std::string_view>;

// Entries here are lower case with the leading dot, since lookups compare the whole lowered
// extension. A new entry affects both the category score and the family shown to the user.
Extensions source_code_extensions() {
  return {".py", ".js", ".ts", ".jsx", ".tsx", ".cpp", ".cc", ".c", ".h", ".hpp", ".java", ".go", ".rs", ".rb", ".php",
          ".sh", ".bat", ".ps1", ".kt", ".swift", ".cs", ".lua", ".r", ".ipynb", ".css", ".vue"};
}
Extensions image_extensions() {
  return {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".webp", ".heic", ".tif", ".tiff", ".svg", ".ico", ".raw"};
}
Extensions video_extensions() { return {".mp4", ".mov", ".avi", ".mkv", ".wmv", ".flv", ".webm", ".m4v"}; }
Extensions audio_extensions() { return {".mp3", ".wav", ".flac", ".aac", ".m4a", ".ogg", ".wma"}; }
Extensions archive_extensions() { return {".zip", ".rar", ".7z", ".tar", ".gz", ".bz2", ".xz"}; }
Extensions ebook_extensions() { return {".epub", ".mobi", ".azw3"}; }
Extensions spreadsheet_extensions() { return {".xls", ".xlsx", ".csv", ".numbers", ".ods"}; }
Extensions presentation_extensions() { return {".ppt", ".pptx", ".key", ".odp"}; }

// Takes the list by value, so the additions go to a copy. This lets the code family include config
// and SQL extensions while the category clues keep those under their own subcategories.
Extensions with_more(Extensions extensions, std::initializer_list<std::string_view> more) {
  extensions.insert(extensions.end(), more);
  return extensions;
}

struct ExtensionClue {
  Extensions extensions;
  Category category;
  std::string_view subcategory_chinese, subcategory_english;
  // Added once, without doubling. General document and archive types have 1, so even a single text
  // hit, worth 2, outweighs them.
  int weight;
};

const std::vector<ExtensionClue>& extension_clues() {
  static const std::vector<ExtensionClue> kExtensions = {
      {source_code_extensions(), kTech, "代码", "Source Code", 4},
      {{".json", ".yaml", ".yml", ".toml", ".ini", ".cfg", ".conf", ".env", ".xml"}, kTech, "配置", "Config", 4},
      {{".sql", ".db", ".sqlite", ".mdb"}, kTech, "数据库", "Database", 4},
      {{".log"}, kTech, "日志", "Logs", 4},
      {image_extensions(), kImages, "图片", "Pictures", 4},
      {video_extensions(), kMedia, "视频", "Video", 5},
      {audio_extensions(), kMedia, "音频", "Audio", 5},
      {{".psd", ".ai", ".sketch", ".fig", ".xd", ".indd", ".cdr", ".afdesign"}, kCreative, "设计稿", "Design Files", 5},
      {spreadsheet_extensions(), kWork, "数据表格", "Spreadsheet", 3},
      {presentation_extensions(), kWork, "演示文稿", "Presentation", 3},
      {ebook_extensions(), kLearning, "电子书", "E-books", 4},
      {{".pdf", ".doc", ".docx", ".txt", ".md", ".rtf", ".odt", ".pages", ".html", ".htm"}, kDocuments, "文档", "Document", 1},
      {archive_extensions(), kDocuments, "压缩包", "Archive", 1},
  };
  return kExtensions;
}

struct TypeFamilyEntry {
  Extensions extensions;
  std::string_view chinese, english;
};

// The first row containing the extension wins, so an extension listed twice would take the earlier
// family.
const std::vector<TypeFamilyEntry>& type_families() {
  static const std::vector<TypeFamilyEntry> kFamilies = {
      {{".pdf"}, "PDF文档", "PDF"},
      {{".doc", ".docx", ".odt", ".rtf", ".pages"}, "Word文档", "Word"},
      {spreadsheet_extensions(), "Excel表格", "Excel"},
      {presentation_extensions(), "PPT演示文稿", "PowerPoint"},
      {{".html", ".htm"}, "HTML网页", "HTML"},
      {{".txt", ".md", ".log"}, "文本文件", "Text"},
      {image_extensions(), "图片", "Images"},
      {video_extensions(), "视频", "Videos"},
      {audio_extensions(), "音频", "Audio"},
      {archive_extensions(), "压缩包", "Archives"},
      {with_more(source_code_extensions(), {".json", ".yaml", ".yml", ".toml", ".ini", ".cfg", ".conf", ".xml", ".sql"}),
       "代码文件", "Code"},
      {{".psd", ".ai", ".sketch", ".fig", ".xd", ".indd", ".cdr"}, "设计文件", "Design Files"},
      {ebook_extensions(), "电子书", "E-books"},
      {{".exe", ".msi", ".dmg", ".deb", ".apk"}, "安装程序", "Installers"},
  };
  return kFamilies;
}

}  // namespace

std::string standard_category_name(int index, Language language) {
  // An out-of-range index, including the -1 of a failed lookup, falls back to the documents
  // category instead of reading past the table.
  if (index < 0 || index >= kStandardCategoryCount) index = kDocuments;
  const StandardCategory& category = kStandardCategories[static_cast<size_t>(index)];
  return std::string(language == Language::kEnglish ? category.english : category.chinese);
}

// Ignores surrounding whitespace and ASCII case, and accepts either language: " work files " gives
// 1. Returns -1 when the name is not a standard one.
int standard_category_index(std::string_view name) {
  const std::string lowered = ascii_lower(trim(name));
  for (int i = 0; i < kStandardCategoryCount; ++i) {
    if (lowered == kStandardCategories[static_cast<size_t>(i)].chinese ||
        lowered == ascii_lower(kStandardCategories[static_cast<size_t>(i)].english))
      return i;
  }
  return -1;
}

// Adds up evidence per category, then picks the highest total. For example, "invoice.pdf" with
// empty text gives business 5 * 2 = 10 from the name and documents 1 from the extension, so
// business wins with a runner-up of 1.
CategoryGuess guess_standard_category(std::string_view filename, std::string_view extension, std::string_view content) {
  std::array<int, kStandardCategoryCount> scores{};
  std::array<int, kStandardCategoryCount> best_clue_score{};
  std::array<const Clue*, kStandardCategoryCount> best_clue{};
  std::array<const ExtensionClue*, kStandardCategoryCount> extension_clue{};

  const std::string lowered_extension = ascii_lower(extension);
  for (const ExtensionClue& clue : extension_clues()) {
    if (std::find(clue.extensions.begin(), clue.extensions.end(), lowered_extension) == clue.extensions.end()) continue;
    scores[clue.category] += clue.weight;
    // If two rows of one category listed the same extension, both weights would count and the
    // later row would be remembered.
    extension_clue[clue.category] = &clue;
  }
  // Separators in names ("weekly_report-v2") read as word breaks.
  std::string name = ascii_lower(filename);
  std::replace_if(name.begin(), name.end(), [](char c) { return c == '_' || c == '-' || c == '.'; }, ' ');
  // The limit is in code points, not bytes, so multi-byte characters such as Chinese ones are not
  // cut in half. It also bounds the cost of searching every keyword.
  const std::string text = ascii_lower(utf8::first_code_points(content, 4000));
  for (const Clue& clue : clues()) {
    int clue_score = 0;
    for (std::string_view word : clue.words) {
      // Counts once per word however often it occurs in the name, but different words of the same
      // clue add up.
      if (contains_keyword(name, word)) clue_score += clue.weight * 2;
      clue_score += 2 * static_cast<int>(count_keyword(text, word, 3));
    }
    if (clue_score == 0) continue;
    scores[clue.category] += clue_score;
    // Strictly greater, so on equal scores the row listed first keeps the subcategory.
    if (clue_score > best_clue_score[clue.category]) {
      best_clue_score[clue.category] = clue_score;
      best_clue[clue.category] = &clue;
    }
  }

  CategoryGuess guess;
  for (int i = 0; i < kStandardCategoryCount; ++i) {
    // Strictly greater again: in a tie the lower category index wins, and the other one becomes
    // the runner-up with an equal score.
    if (scores[i] > guess.score) {
      // The old best is at least as high as the old runner-up, so overwriting the runner-up loses
      // nothing.
      guess.runner_up = guess.score;
      guess.score = scores[i];
      guess.index = i;
    } else if (scores[i] > guess.runner_up) {
      guess.runner_up = scores[i];
    }
  }
  if (guess.index < 0) return guess;
  // A keyword clue is more specific than the extension and takes precedence. A .png named
  // "screenshot" becomes Screenshots, not Pictures; without any keyword hit the extension's
  // subcategory is used.
  if (const Clue* clue = best_clue[guess.index]) {
    guess.subcategory_chinese = clue->subcategory_chinese;
    guess.subcategory_english = clue->subcategory_english;
  } else if (const ExtensionClue* clue = extension_clue[guess.index]) {
    guess.subcategory_chinese = clue->subcategory_chinese;
    guess.subcategory_english = clue->subcategory_english;
  }
  return guess;
}

// Gives 0.6 when nothing matched, otherwise 0.7 for a tie up to 0.95 for a clear win.
double confidence_of(const CategoryGuess& guess) {
  if (guess.index < 0 || guess.score == 0) return 0.6;
  const int margin = guess.score - guess.runner_up;
  // Each point of lead adds 0.03, up to 8 points. A score of 10 against 4 gives 0.7 + 0.18 + 0.01
  // = 0.89.
  const double confidence = 0.7 + 0.03 * std::min(margin, 8) + (guess.score >= 8 ? 0.01 : 0.0);
  // Adding 0.5 before the truncation rounds to two decimals.
  return std::min(0.95, static_cast<int>(confidence * 100 + 0.5) / 100.0);
}

// Returns the family name in the requested language together with the bare extension in upper
// case: ".JPG" in English gives "Images" and "JPG".
TypeFamily type_family(std::string_view extension, Language language) {
  const std::string lowered = ascii_lower(extension);
  // The dot is dropped for display only; the table lookup below still uses the dotted form.
  std::string bare = lowered.starts_with(".") ? lowered.substr(1) : lowered;
  std::string upper = bare;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Catches both an empty extension and a lone ".", which would otherwise produce a label with
  // nothing before " Files".
  if (bare.empty())
    return {language == Language::kEnglish ? "No Extension" : "无扩展名文件",
            language == Language::kEnglish ? "none" : "无"};
  for (const TypeFamilyEntry& family : type_families())
    if (std::find(family.extensions.begin(), family.extensions.end(), lowered) != family.extensions.end())
      return {std::string(language == Language::kEnglish ? family.english : family.chinese), upper};
  // Unlisted extensions get a family of their own, for example "ABC Files" for ".abc".
  return {language == Language::kEnglish ? upper + " Files" : upper + "文件", upper};
}

}  // namespace builtin_model
