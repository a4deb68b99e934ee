#include "host/builtin_model/builtin_model.h"

#include <cctype>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/builtin_model/category_rules.h"
#include "host/builtin_model/content_language.h"
#include "host/builtin_model/expected_categories.h"
#include "host/builtin_model/expected_classifier.h"
#include "host/builtin_model/prompt_reader.h"
#include "host/builtin_model/rule_reading.h"
#include "host/builtin_model/text_tools.h"
#include "lib/common/utf8_text.h"

namespace builtin_model {
namespace {

// Prompt texts of the shapes the template module builds, cut to the phrases the reader keys on.
const std::string kChineseFormat = "\n输出格式要求：\n必须返回一个有效的JSON对象";
const std::string kEnglishFormat = "\nOutput format requirements:\nMust return a valid JSON object";

struct ReadCase {
  const char* name;
  std::string system, user;
  PromptKind kind;
  Language language;
  std::string filename, extension, content, rule;
};

class ReadPrompt : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadPrompt, FindsKindLanguageAndFacts) {
  const ReadCase& c = GetParam();
  const PromptFacts facts = read_prompt(c.system, c.user);
  EXPECT_EQ(facts.kind, c.kind);
  EXPECT_EQ(facts.language, c.language);
  EXPECT_EQ(facts.filename, c.filename);
  EXPECT_EQ(facts.extension, c.extension);
  EXPECT_EQ(facts.content, c.content);
  EXPECT_EQ(facts.rule, c.rule);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ReadPrompt,
    ::testing::Values(
        ReadCase{"classify_default_cn", "基础" + kChineseFormat,
                 "请分析以下信息并分类：\n\n【文件内容】\n第一行\n\n【文件名】假内容\n\n【文件名】a.pdf\n\n【文件类型】.pdf",
                 PromptKind::kClassifyFile, Language::kChinese, "a.pdf", ".pdf", "第一行\n\n【文件名】假内容", ""},
        ReadCase{"classify_default_en_unknown", "base" + kEnglishFormat,
                 "Please analyze the following information and classify it:\n\nunknown", PromptKind::kClassifyFile,
                 Language::kEnglish, "", "", "", ""},
        ReadCase{"classify_simple_custom_en",
                 "You are a file classification assistant.\n\n【User's Classification Rules - ABSOLUTE PRIORITY】\nby year\n\nRules:\n1. Follow" + kEnglishFormat,
                 "Please analyze and classify:\n\n【File content】\nbody\n\n【Filename】r.txt", PromptKind::kClassifyFile,
                 Language::kEnglish, "r.txt", ".txt", "body", "by year"},
        ReadCase{"classify_refined_time_cn",
                 "你是文件分类助手。\n\n【分类规则】\n按年份分类\n\n【铁律】\n- 100%" + kChineseFormat,
                 "对以下文件分类：\n\n文件名: 报告.docx\n扩展名: .docx\n文件内容（用于提取日期）:\n2023年5月", PromptKind::kClassifyFile,
                 Language::kChinese, "报告.docx", ".docx", "2023年5月", "按年份分类"},
        ReadCase{"folder_cn", "文本\n\n用户自定义要求：按项目\n\n请对以下文件夹进行分类：\n文件夹名称：照片\n文件夹内容摘要：旅行\n\n返回JSON格式：{}",
                 "请对文件夹 '照片' 进行分类，并提供JSON格式的结果。", PromptKind::kClassifyFolder, Language::kChinese,
                 "照片", "", "旅行", "按项目"},
        ReadCase{"folder_en_no_summary", "text\n\nPlease classify the following folder:\nFolder name: src\n\nReturn JSON format: {}",
                 "Please classify the folder 'src' and provide results in JSON format.", PromptKind::kClassifyFolder,
                 Language::kEnglish, "src", "", "", ""},
        ReadCase{"rename_doc_cn", "系统", "原始文件名：草稿\n\n文档内容：\n正文\n\n请仔细阅读以上内容，提炼\n\n[文件元数据: 创建日期: 2024-01-05]",
                 PromptKind::kRename, Language::kChinese, "草稿", "", "正文", ""},
        ReadCase{"rename_image_en", "system", "Original filename: IMG_1\nImage content: a red bus\n\nBased on the specific content shown in this image, generate",
                 PromptKind::kRename, Language::kEnglish, "IMG_1", "", "a red bus", ""},
        ReadCase{"rename_custom_en", "You are a file renaming assistant.\n\n【User's Naming Rules - ABSOLUTE PRIORITY】\ndate_title\n\n【How to Execute】\n1.",
                 "ORIGINAL FILENAME (analyze carefully):\nold\n\nDOCUMENT CONTENT:\ntext\n\nYOUR TASK:\nGenerate", PromptKind::kRename,
                 Language::kEnglish, "old", "", "text", "date_title"},
        ReadCase{"match_cn_with_rule", "你是一个文档分类专家。", "请按照以下要求进行分类：\n只看名字\n\n分析信息：\n内容\n文件名: x.pdf\n\n可选的分类列表：\n甲\n乙",
                 PromptKind::kMatchExisting, Language::kChinese, "x.pdf", ".pdf", "内容\n文件名: x.pdf", "只看名字"},
        ReadCase{"refine_en", "expert", "User's classification rule: by type", PromptKind::kRefineRule, Language::kEnglish, "", "", "", "by type"},
        ReadCase{"aggregate_cn", "专家", "当前分类列表（共2个，需要聚合到不超过8个）：\n甲, 乙", PromptKind::kAggregate, Language::kChinese, "", "", "", ""},
        ReadCase{"unknown_en", "", "what is the weather", PromptKind::kUnknown, Language::kEnglish, "", "", "what is the weather", ""}),
    [](const auto& info) { return std::string(info.param.name); });

nlohmann::json parse(const std::string& text) { return nlohmann::json::parse(text); }

TEST(Classification, StandardCategoriesFromNameExtensionAndContent) {
  struct Case {
    const char* filename;
    const char* extension;
    const char* content;
    const char* chinese;
  };
  const Case cases[] = {
      {"张三简历.docx", ".docx", "求职意向 工作经历", "个人文件"},
      {"main.py", ".py", "import os\ndef run(): pass", "代码配置"},
      {"IMG_0001.jpg", ".jpg", "", "照片"},
      {"invoice_march.pdf", ".pdf", "Invoice number 42, total due", "发票票据"},
      {"lecture3.pptx", ".pptx", "Course lecture notes on physics", "论文书籍"},
      {"holiday.mp4", ".mp4", "", "视频"},
      {"zzz.bin", ".bin", "", "文档资料"},
  };
  for (const Case& c : cases) {
    const std::string user = std::string("请分析以下信息并分类：\n\n【文件内容】\n") + c.content + "\n\n【文件名】" + c.filename +
                             "\n\n【文件类型】" + c.extension;
    const auto reply = parse(answer("base" + kChineseFormat, user));
    EXPECT_EQ(reply["category"], c.chinese) << c.filename;
    EXPECT_GE(reply["confidence"].get<double>(), 0.5);
    EXPECT_LE(reply["confidence"].get<double>(), 0.95);
  }
}

TEST(Classification, EnglishNamesAndReuseOfExistingCategories) {
  const std::string system = "base\n\nExisting categories (reuse when applicable):\nCVs and Resumes, Photos" + kEnglishFormat;
  const auto resume = parse(answer(system, "Please analyze the following information and classify it:\n\n【Filename】my_resume.pdf"));
  EXPECT_EQ(resume["category"], "CVs and Resumes");
  const auto code = parse(answer("base" + kEnglishFormat, "Please analyze the following information and classify it:\n\n【Filename】app.go\n\n【File type】.go"));
  EXPECT_EQ(code["category"], "Code & Config");
  EXPECT_EQ(code["subcategory"], "Source Code");
}

TEST(Classification, CustomRulesByTypeTimeAndListedNames) {
  const std::string refined_head = "你是文件分类助手。\n\n【分类规则】\n";
  const std::string iron = "\n\n【铁律】\n- 100% 按上述规则分类";
  const auto by_type = parse(answer(refined_head + "按扩展名" + iron + "\n- 只看文件扩展名，不要分析文件内容" + kChineseFormat,
                                    "对以下文件分类：\n\n文件名: 年报.PDF\n扩展名: .PDF"));
  EXPECT_EQ(by_type["category"], "PDF文档");
  const auto by_month = parse(answer(refined_head + "按年月分类" + iron + kChineseFormat,
                                     "对以下文件分类：\n\n文件名: a.txt\n文件内容（用于提取日期）:\n签订于2021-03-09"));
  EXPECT_EQ(by_month["category"], "2021年03月");
  const auto listed = parse(answer(
      "You are a file classification assistant.\n\n【User's Classification Rules - ABSOLUTE PRIORITY】\nSort into Travel, Cooking and Taxes\n\nRules:\n1. x" + kEnglishFormat,
      "Please analyze and classify:\n\n【File content】\nBest cooking recipes for pasta\n\n【Filename】pasta.md"));
  EXPECT_EQ(listed["category"], "Cooking");
}

TEST(Folder, SubcategoryFollowsTheFolderName) {
  const auto folder = parse(answer("t\n\n请对以下文件夹进行分类：\n文件夹名称：毕业照片\n\n返回JSON格式：{}",
                                   "请对文件夹 '毕业照片' 进行分类，并提供JSON格式的结果。"));
  EXPECT_EQ(folder["category"], "照片");
  EXPECT_EQ(folder["subcategory"], "毕业照片");
}

const std::string kEnglishRenameTail = "\n\nBased on the above content, extract";

std::string english_rename(const std::string& stem, const std::string& content) {
  return answer("system", "Original filename: " + stem + "\n\nDocument content:\n" + content + kEnglishRenameTail);
}

TEST(Rename, DescriptiveNameOfFiveToFortyCharacters) {
  struct Case {
    std::string user;
    std::string expected;  // empty: only the general rules are checked
  };
  const std::string cn_tail = "\n\n请仔细阅读以上内容，提炼";
  const Case cases[] = {
      {"Original filename: scan_01\n\nDocument content:\n# Annual Budget Plan\nbody" + kEnglishRenameTail, "Annual-Budget-Plan"},
      {"Original filename: x\n\nDocument content:\nTitle: Sales Agreement ABC Corp\nmore" + kEnglishRenameTail, "Sales-Agreement-ABC-Corp"},
      {"原始文件名：扫描件\n\n文档内容：\n关于开展安全检查的通知\n各单位：" + cn_tail, "关于开展安全检查的通知"},
      {"Original filename: IMG_2041\nImage content: This image shows a golden retriever playing in snow\n\nBased on the specific content shown in this image",
       ""},
      {"Original filename: notes\n\nDocument content:\nGNU LESSER GENERAL PUBLIC LICENSE\nVersion 3" + kEnglishRenameTail,
       "GNU-Lesser-General-Public-License"},
  };
  for (const Case& c : cases) {
    const std::string name = answer("system", c.user);
    const size_t length = utf8::code_point_count(name);
    EXPECT_GE(length, 5u) << name;
    EXPECT_LE(length, 40u) << name;
    EXPECT_EQ(name.find('\n'), std::string::npos) << name;
    for (const char* phrase : {"保持原名", "无需更改", "原文件名", "No change", "no change"}) EXPECT_EQ(name.find(phrase), std::string::npos) << name;
    if (!c.expected.empty()) {
      EXPECT_EQ(name, c.expected);
    }
  }
  const std::string image = answer("s", "Original filename: IMG_2041\nImage content: This image shows a golden retriever playing in snow\n\nBased on the specific content shown in this image");
  EXPECT_EQ(image.rfind("Golden", 0), 0u) << image;
}

// Names people and tools find files by stay, and so does a name nothing better replaces:
// the answer is "no change", never a kind tag in front of the old name.
TEST(Rename, KeepsNamesThatAreReliedOnOrCannotBeBettered) {
  struct Case {
    const char* stem;
    std::string content;
  };
  const Case cases[] = {
      {"Makefile", "CC = gcc\nall: xz_pipe_comp\n"},
      {"README", "This is a collection of tools contributed by people"},
      {"LICENSE", "Apache License\nVersion 2.0, January 2004"},
      {"sndhdr-README", "Sound file samples used by the tests"},
      {"test_colorsys", "import unittest\nimport colorsys\n"},
      {"heapq", "\"\"\"Heap queue algorithm (a.k.a. priority queue).\n\nHeaps are arrays for which"},
      {"zlib", "/* zlib.h -- interface of the 'zlib' general purpose compression library"},
      {"setuptools-66.1.1-py3-none-any", ""},
      {"r-cran-rappdirs_0.3.3-1_amd64", "binary"},
      {"services", "# Network services, Internet style\n#\n# Updated from IANA\n\ntcpmux\t\t1/tcp\t\t# TCP port\necho\t\t7/tcp\n"},
      {"gai", "# Configuration for getaddrinfo(3).\n#\n# So far only configuration for the destination address sorting\n# is needed.\n"},
      {"FindPNG", "# Distributed under the OSI-approved BSD 3-Clause License.\n\n#[=======[.rst:\nFindPNG\n-------\n\nFind libpng"},
      {"grep", ".\\\" GNU grep man page .de dT .ds Dt \\\\$2 .. .TH GREP 1"},
      {"keycert", "-----BEGIN PRIVATE KEY-----\nMIIE"},
      {"iso_4217", "{\n    \"4217\": [\n        {\n            \"alpha_3\": \"AED\""},
      {"stopwords", "able\nabout\nabove\naccording\naccordingly\nacross\nactually\nafter\n"},
      {"binary", "Jf9xK2Pq0ZxLmN8w7e6RtYuIoP1aSdFgHjKl2ZxCvBnM3QwErTy"},
      {"report", ""},
      {"a", std::string(300, 'w')},
      {"GFDL-1", "GNU Free Documentation License\nVersion 1.3, 3 November 2008"},
      {"DejaVuSerif-Italic", "Font:\nDejaVu Serif Italic"},
      {"zip_cp437_header", "Archive (ZIP 2.0 (deflation)), 2 files:\nfilename_without.txt"},
      {"pluck-pcm8", "Title: Pluck\nArtist: Serhiy Storchaka\nDuration: 0 s"},
      {"debconf", "# This is the main config file for debconf.\n#\nConfig: configdb\nTemplates: templatedb\n\nName: config\nDriver: File\n"},
      {"public_suffix_list", "// This Source Code Form is subject to the terms of the Mozilla Public\n// License, v. 2.0.\n\n"
                             "// ac : https://en.wikipedia.org/wiki/.ac\nac\ncom.ac\nedu.ac\ngov.ac\n"},
      {"LGPL-3", "GNU LESSER GENERAL PUBLIC LICENSE\nVersion 3, 29 June 2007"},
  };
  for (const Case& c : cases) EXPECT_EQ(english_rename(c.stem, c.content), "no change") << c.stem;
}

TEST(Rename, TitlesComeFromTextThatReadsAsATitle) {
  struct Case {
    const char* stem;
    std::string content;
    std::string expected;
  };
  const Case cases[] = {
      {"msg_07", "MIME-Version: 1.0\nFrom: Barry <barry@example.com>\nSubject: Re: Here is your dingus fish\nDate: Fri, 20 Apr 2001\n\nHi there,",
       "Here-is-your-dingus-fish"},
      // stamps and placeholders above the title
      {"scan_0003", "绝密 ★ 启用前\n2024年普通高等学校招生全国统一考试\n数学", "2024年普通高等学校招生全国统一考试"},
      {"slides", "Subtitle here\nQuarterly Business Review\nAgenda", "Quarterly-Business-Review"},
      {"msg_16", "From: postmaster@example.com\nTo: a@example.com\nSubject: Delivery Notification: Delivery has failed\n\nbody",
       "Delivery-has-failed"},
  };
  for (const Case& c : cases) EXPECT_EQ(english_rename(c.stem, c.content), c.expected) << c.stem;
}

TEST(Rename, CustomRuleComposesTheFieldsItNames) {
  const std::string system = "你是文件重命名助手。\n\n【用户的命名规则 - 绝对优先】\n日期_作者_标题\n\n【执行方法】\n1.";
  const std::string name = answer(system, "原始文件名（请仔细分析）：\n20240105_draft\n\n文档内容：\n作者：李四\n标题：深度学习综述\n\n你的任务：\n");
  EXPECT_EQ(name, "20240105_李四_深度学习综述");
}

TEST(Rename, CustomRulesAreFollowedAsWritten) {
  struct Case {
    const char* rule;
    const char* stem;
    std::string content;
    const char* metadata;
    std::string expected;
  };
  const Case cases[] = {
      // "date first": the document's own date, then the kept name; never the copy date alone.
      {"date first", "FlipkartInvoice", "Order placed on 2024-03-15. Thank you for shopping.", "Created: 2026-12-24 10:00:00",
       "2024-03-15-FlipkartInvoice"},
      {"date first", "FlipkartInvoice", "no dates in here at all", "Created: 2026-12-24 10:00:00", "2026-12-24-FlipkartInvoice"},
      {"date first", "2023-01-02 minutes", "Minutes of the meeting held on 2023-01-02", "", "2023-01-02-minutes"},
      {"lowercase with underscores", "Quarterly Report", "# Quarterly Sales Report\nNumbers follow", "",
       "quarterly_sales_report"},
  };
  for (const Case& c : cases) {
    const std::string system = std::string("You are a file renaming assistant.\n\n【User's Naming Rules - ABSOLUTE PRIORITY】\n") +
                               c.rule + "\n\n【How to Execute】\n1.";
    std::string user = std::string("ORIGINAL FILENAME (analyze carefully):\n") + c.stem + "\n\nDOCUMENT CONTENT:\n" +
                       c.content + "\n\nYOUR TASK:\nGenerate";
    if (*c.metadata) user += std::string("\n\n[File metadata: ") + c.metadata + "]";
    EXPECT_EQ(answer(system, user), c.expected) << c.rule << " / " << c.stem;
  }
}

TEST(Match, BestOverlapOrTheExactNoMatchAnswer) {
  const std::string cn_list = "\n\n可选的分类列表：\n";
  EXPECT_EQ(answer("s", "分析信息：\n2024年销售合同\n可选的分类列表：" + cn_list + "菜谱\n销售合同"), "销售合同");
  EXPECT_EQ(answer("s", "分析信息：\n红烧肉做法" + cn_list + "财务报表\n合同"), "未匹配");
  EXPECT_EQ(answer("s", "Analysis information:\nweekly team meeting minutes\n\nAvailable classification list:\nMeetings\nRecipes"), "Meetings");
  EXPECT_EQ(answer("s", "Analysis information:\nquantum chromodynamics\n\nAvailable classification list:\nRecipes\nTaxes"), "No Match");
  EXPECT_EQ(answer("s", "Analysis information:\nanything\n\nAvailable classification list:\n"), "No Match");
}

// Existing folders are matched by what the file is, in either language, never by a word
// its text happens to hold.
TEST(Match, ExistingFoldersByKindInBothLanguages) {
  const std::string english_list = "Bills\nPictures\nManuals\nSpreadsheets\nSoftware\nMusic\nTaxes\nLegal Stuff";
  const std::string chinese_list = "票据\n图片\n说明书\n表格\n软件\n音乐\n税务\n法律";
  struct Case {
    const char* filename;
    const char* content;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {"beach.jpg", "", "Pictures", "图片"},
      {"DejaVuSans.ttf", "", "No Match", "未匹配"},
      {"pluck-pcm16.wav", "", "Music", "音乐"},
      {"setuptools-66.1.1-py3-none-any.whl", "", "Software", "软件"},
      {"slugify-8.0.1.tar.gz", "", "Software", "软件"},
      {"COPYING", "GNU GENERAL PUBLIC LICENSE\nVersion 2\nfree software, spreadsheets and music", "Legal Stuff", "法律"},
      {"receipt.txt", "RECEIPT\nTotal 9.70\nVISA approved", "Bills", "票据"},
      {"sales.csv", "month,region,units\n2023-01,North,1200", "Spreadsheets", "表格"},
  };
  for (const Case& c : cases) {
    for (const auto& [list, expected] : {std::pair{english_list, c.english}, std::pair{chinese_list, c.chinese}}) {
      const bool english = list == english_list;
      // A file without text is shown by its name alone.
      const std::string shown = *c.content ? std::string(c.content) + (english ? "\nFilename: " : "\n文件名: ") + c.filename
                                           : std::string(c.filename);
      const std::string user = english ? "Analysis information:\n" + shown + "\n\nAvailable classification list:\n" + list
                                       : "分析信息：\n" + shown + "\n\n可选的分类列表：\n" + list;
      EXPECT_EQ(answer(english ? "You are a document classification expert." : "你是一个文档分类专家。", user), expected)
          << c.filename << (english ? " (English)" : " (Chinese)");
    }
  }
}

TEST(Refinement, DimensionFromTheRuleWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"按文件类型分类", "type"}, {"classify by file extension", "type"}, {"按时间分类，按月", "time"},
      {"sort by year", "time"}, {"按城市分类", "address"}, {"按公司分类", "organization"},
      {"group by author", "author"}, {"按项目归档", "project"}, {"按内容主题", "content"},
      {"by file size", "size"}, {"分成工作和生活", "custom"},
  };
  for (const auto& [rule, dimension] : cases) {
    EXPECT_EQ(dimension_of_rule(rule), dimension) << rule;
    const auto refined = parse(answer("s", std::string("用户的分类规则：") + rule));
    EXPECT_EQ(refined["classification_dimension"], dimension) << rule;
    EXPECT_TRUE(refined["refined_prompt"].is_string());
    const bool reads_content = dimension != std::string("type") && dimension != std::string("size");
    EXPECT_EQ(refined["needs_content"], reads_content) << rule;
  }
}

TEST(Refinement, AnswerHasNoInnerBraceSoAFirstBraceCutStillParses) {
  const std::string reply = answer("s", "User's classification rule: by {project} name}");
  const size_t close = reply.find('}');
  EXPECT_EQ(close, reply.size() - 1) << reply;
  EXPECT_NO_THROW(parse(reply.substr(0, close + 1)));
}

TEST(Aggregation, EveryNameOnceInAtMostTheGivenCount) {
  struct Case {
    std::string user;
    size_t limit;
    size_t names;
  };
  const Case cases[] = {
      {"当前分类列表（共6个，需要聚合到不超过2个）：\n合同, 发票, 照片, 截图, Python代码, 菜谱", 2, 6},
      {"Current category list (4 categories, aggregate to no more than 8):\nInvoices, Photos, Scripts, Recipes", 8, 4},
      {"Current category list (3 categories, aggregate to no more than 1):\n合同, Photos, Photos", 1, 2},
      {"当前分类列表（共0个，需要聚合到不超过8个）：\n", 8, 0},
  };
  const auto one = parse(answer("s", "Current category list (3 categories, aggregate to no more than 1):\nFonts, Photos, Scripts"))
                       ["aggregation_plan"];
  EXPECT_EQ(one.begin().key(), "All Files") << one.dump();  // not "Photos" holding fonts and scripts
  // A person's own folder name names its kind's group: "Manuals" takes in "Documents".
  const auto kept = parse(answer("s", "Current category list (10 categories, aggregate to no more than 9):\n"
                                      "Documents, Manuals, Bills, Pictures, Music, Fonts, Software, Spreadsheets, Taxes, Legal Stuff"))
                        ["aggregation_plan"];
  EXPECT_TRUE(kept.contains("Manuals") && !kept.contains("Documents")) << kept.dump();
  for (const Case& c : cases) {
    const auto plan = parse(answer("s", c.user))["aggregation_plan"];
    ASSERT_TRUE(plan.is_object()) << c.user;
    EXPECT_LE(plan.size(), c.limit) << plan.dump();
    size_t members = 0;
    for (const auto& [group, names] : plan.items()) {
      members += names.size();
      if (c.user.starts_with("Current")) {
        EXPECT_FALSE(has_han(group)) << group;
      }
    }
    EXPECT_EQ(members, c.names) << plan.dump();
  }
}

// Years come from the content, the camera, the name, then the file's own time; a camera's
// counter is no year, and a file with none is "Undated" without a nested folder.
TEST(Classification, YearFromEachDateSource) {
  struct Case {
    const char* filename;
    std::string content;
    const char* year;
    const char* subcategory;  // empty: not checked
  };
  const std::string dates = "File dates: ";
  const Case cases[] = {
      {"a.txt", dates + "taken 2018-05-01; modified 2026-12-24\n\n签订于2020-03-09", "2020年", ""},
      {"IMG_2041.JPG", dates + "taken 2018-05-01; modified 2026-12-24", "2018年", ""},
      {"IMG_2041.JPG", dates + "modified 2019-02-03", "2019年", ""},
      {"scan.pdf", dates + "created 2016-08-30; modified 2026-12-24", "2016年", ""},
      {"report-2017.txt", dates + "modified 2026-12-24\n\n没有日期的正文", "2017年", ""},
      {"notes.txt", dates + "modified 2026-12-24\n\n没有日期的正文", "2026年", ""},
      {"notes.txt", "没有日期的正文", "日期不明", "通用"},
  };
  const std::string system = "你是文件分类助手。\n\n【分类规则】\n按年份分类\n\n【铁律】\n- 100% 按上述规则分类" + kChineseFormat;
  for (const Case& c : cases) {
    const auto reply = parse(answer(system, std::string("对以下文件分类：\n\n文件名: ") + c.filename +
                                                "\n文件内容（用于提取日期）:\n" + c.content));
    EXPECT_EQ(reply["category"], c.year) << c.filename << " / " << c.content;
    EXPECT_FALSE(reply["reason"].get<std::string>().empty()) << c.filename;
    if (*c.subcategory) {
      EXPECT_EQ(reply["subcategory"], c.subcategory);
    }
  }
}

// "by project": a project's files share its name; a font or a sound whose name opens with
// the same word joins the others of its kind, and a folder placed whole is a project itself.
TEST(Classification, ByProjectGroupsOnlyWhatBelongsToOne) {
  const std::string system = "You are a file classification assistant.\n\n【User's Classification Rules - ABSOLUTE PRIORITY】\n"
                             "by project\n\nRules:\n1. x" + kEnglishFormat;
  const auto ask = [&](const std::string& content, const std::string& filename) {
    return parse(answer(system, "Please analyze and classify:\n\n【File content】\n" + content + "\n\n【Filename】" + filename));
  };
  EXPECT_EQ(ask("import sensor\ndef main(): pass", "weather_main.py")["category"], "Weather");
  EXPECT_EQ(ask("", "oxygen-mono.ttf")["category"], "Fonts");
  EXPECT_EQ(ask("", "oxygen-startup.wav")["category"], "Audio");
  EXPECT_EQ(ask("CC = gcc\nall: main", "Makefile")["category"], "Code & Config");  // a build file names no project
  EXPECT_EQ(ask("Project: ``PNG_INCLUDE_DIRS``\nwhere to find png.h", "notes.txt")["category"].get<std::string>().find('`'),
            std::string::npos);  // markup names no project
  EXPECT_EQ(ask("Project: Aurora Lamp\nlaunch plan", "plan.txt")["category"], "Aurora Lamp");
}

// Under a cap, years join only years, into a span that holds them: no file changes its year.
TEST(Aggregation, AMergeNeverChangesAYear) {
  const auto plan = parse(answer(
      "s", "Current category list (5 categories, aggregate to no more than 3):\n2018, 2019, 2020, Photos, Documents"))
                        ["aggregation_plan"];
  EXPECT_LE(plan.size(), 3u) << plan.dump();
  for (const auto& [group, members] : plan.items()) {
    for (const auto& member : members) {
      const std::string name = member.get<std::string>();
      if (name.size() != 4 || !std::isdigit(static_cast<unsigned char>(name[0]))) {
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(group[0]))) << plan.dump();
        continue;
      }
      const int year = std::stoi(name);
      const int first = std::stoi(group.substr(0, 4));
      const int last = group.size() >= 9 ? std::stoi(group.substr(5, 4)) : first;
      EXPECT_TRUE(first <= year && year <= last) << name << " in " << group;
    }
  }
}

// A second merge (folders placed whole joining the files' folders) reads spans as years too.
TEST(Aggregation, SpansOfYearsStayHonestInASecondMerge) {
  const auto plan = parse(answer("s", "Current category list (4 categories, aggregate to no more than 2):\n"
                                      "1995-2002, 2019-2025, 2026, 2024-03, Undated"))["aggregation_plan"];
  EXPECT_LE(plan.size(), 2u) << plan.dump();
  // "2019-2025" -> {2019, 2025}; "2024-03" -> {2024, 2024}; anything else has no years.
  const auto span = [](const std::string& name) -> std::pair<int, int> {
    if (name.size() < 4 || !std::isdigit(static_cast<unsigned char>(name[0]))) return {0, 0};
    const int first = std::stoi(name.substr(0, 4));
    const bool to_year = name.size() >= 9 && name[4] == '-' && name.substr(5, 2) >= "19";
    return {first, to_year ? std::stoi(name.substr(5, 4)) : first};
  };
  for (const auto& [group, members] : plan.items())
    for (const auto& member : members) {
      const auto [first, last] = span(member.get<std::string>());
      const auto [from, to] = span(group);
      EXPECT_TRUE(first == 0 ? from == 0 : (from <= first && last <= to)) << member << " in " << group;
    }
}

// Licences and copyright files are legal texts, with the reason said.
TEST(Classification, LicencesAndTheirReason) {
  for (const char* name : {"LICENSE", "bash-copyright", "COPYING"}) {
    const std::string user = std::string("Please analyze the following information and classify it:\n\n【File content】\nsome text\n\n【Filename】") + name;
    const auto reply = parse(answer("base" + kEnglishFormat, user));
    EXPECT_EQ(reply["category"], "Contracts & Legal") << name;
    EXPECT_NE(reply["reason"].get<std::string>().find("licence"), std::string::npos) << reply.dump();
  }
  const auto invoice = parse(answer("base" + kChineseFormat,
                                    "请分析以下信息并分类：\n\n【文件内容】\nRechnung RE-24-0077\nMwSt 19 %\nGesamtbetrag 142,80 EUR\n\n【文件名】scan.pdf\n\n【文件类型】.pdf"));
  EXPECT_EQ(invoice["category"], "发票票据");
  EXPECT_NE(invoice["reason"].get<std::string>().find("发票证据：rechnung"), std::string::npos) << invoice.dump();
}

TEST(RuleReading, ListedCategoriesAndDates) {
  EXPECT_EQ(categories_named_in_rule("分为工作、学习、生活三类"), (std::vector<std::string>{"工作", "学习", "生活"}));
  EXPECT_EQ(categories_named_in_rule("Sort into Work, Study and Home"), (std::vector<std::string>{"Work", "Study", "Home"}));
  EXPECT_TRUE(categories_named_in_rule("按文件类型分类").empty());
  struct DateCase {
    const char* text;
    int year, month, day;
  };
  const DateCase dates[] = {{"签于2023年5月8日", 2023, 5, 8}, {"IMG_20240131_1200", 2024, 1, 31},
                            {"due March 3, 2022", 2022, 3, 3}, {"FY 2019 summary", 2019, 0, 0}};
  for (const DateCase& c : dates) {
    const auto found = find_date(c.text);
    ASSERT_TRUE(found) << c.text;
    EXPECT_EQ(found->year, c.year) << c.text;
    EXPECT_EQ(found->month, c.month) << c.text;
    EXPECT_EQ(found->day, c.day) << c.text;
  }
  EXPECT_FALSE(find_date("version 3.14, 12345"));
}

TEST(Unknown, PingAndOtherTextGetAPlainAnswer) {
  EXPECT_EQ(answer("", "ping"), "pong");
  EXPECT_FALSE(answer("", "hello").empty());
}

TEST(TextShape, LanguageIsToldFromOcrNoise) {
  struct Case {
    const char* text;
    bool reads;
  };
  const Case cases[] = {
      {"Dear Sir or Madam, we are pleased to confirm the booking of the hall for the annual meeting of the "
       "association on the first Monday of the month, and we thank you for the deposit.",
       true},
      {"Network Settings\nWi-Fi: connected\nProxy: none", true},
      {"SUPERMARKT FRISCH GmbH\nBrot 2,49 EUR\nMilch 1,19 EUR\nSUMME 3,68 EUR", true},
      {"关于小区临时停水的通知 各位业主：因市政供水管道维修，暂停供水。", true},
      {"ie SR a , | ~~ ' ;! @ ~ =a ~ wee Wh | ' ie rf: .. aN | ~ me Ti . -- | i\" ~ : oe", false},
      // Long OCR noise with a few real-looking words and stray Han characters.
      {"Seated = Rs E 3 Beane OMS TWN retest A abe SACS AN ae at re OR SEUSS I Aaa Rape 人全和 Sa Tg Te en aaa "
       "cae Ph 2 Ure Aor alh - Slicers 相交在 bess esis Tho AAS hee eer ee MEM ca airtel pice i fous als in 3 AV) "
       "Nae EN ir of Seca eee aa eae nape rata = yo vast set Se rey easy riot Leta",
       false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(reads_as_language(c.text), c.reads) << c.text;
}

TEST(TextShape, SettingsTablesAndInvoices) {
  EXPECT_TRUE(looks_like_config("[defaults]\n\tblocksize = 4096\n\tinode_size = 256"));
  EXPECT_TRUE(looks_like_config("services:\n  web:\n    image: nginx"));
  EXPECT_TRUE(looks_like_config("numpy==1.26.4\npandas==2.2.1"));
  EXPECT_FALSE(looks_like_config("Author: Li Si\nTitle: Deep Learning Survey"));
  EXPECT_TRUE(looks_like_table("Sheet1\nmonth,region,units\n2023-01,North,1200"));
  EXPECT_FALSE(looks_like_table("one line, with, commas"));
}

// An invoice needs a word naming one and a figure of one, in the content's language.
TEST(TextShape, InvoiceEvidence) {
  struct Case {
    const char* text;
    bool invoice;
  };
  const Case cases[] = {
      {"FATTURA\nStudio Grafico Bianchi\nTotale fattura 1.683,60 €", true},
      {"Kassenbon Nr. 4471\nSUMME 7,47 EUR", true},
      {"Elektro Schneider GmbH\nMusterstraße 4\nSehr geehrte Damen und Herren,\nanbei unsere Rechnung RE-24-0077.\n"
       "Nettobetrag 120,00 EUR\nMwSt 19 % 22,80 EUR", true},
      {"增值税普通发票\n发票号码 08812345\n价税合计 ¥1,130.00", true},
      {"The budget of the project was discussed at the meeting.", false},
      {"Hello World in six languages: Hello, Bonjour, Hallo, Hola, Ciao, 你好", false},
      {"The Bill of Rights was adopted in 1791.", false},
      {"#!/bin/sh\nprice=$1\ntotal=$2\necho \"bill\"", false},
      {"Chess game: 1. e4 e5 2. Nf3 Nc6 3. Bb5 a6", false},
  };
  for (const Case& c : cases) EXPECT_EQ(reads_as_invoice(c.text), c.invoice) << c.text;
  EXPECT_EQ(invoice_evidence("RECEIPT\nTotal 9.70\nVISA approved"), "receipt: total, visa");
}

TEST(TextShape, LicenceTextsAndLicenceNotes) {
  EXPECT_TRUE(reads_as_licence("Artistic", "The \"Artistic License\"\n\nPreamble"));
  EXPECT_TRUE(reads_as_licence("COPYING", "whatever"));
  EXPECT_FALSE(reads_as_licence("README.html", "This work is licensed under a Creative Commons Attribution 2.5 License.\nLeptonica"));
  EXPECT_FALSE(reads_as_licence("public_suffix_list.dat",
                                "// This Source Code Form is subject to the terms of the Mozilla Public License, v. 2.0.\nac\ncom.ac"));
}

TEST(Kinds, CertainFromExtensionNameAndText) {
  struct Case {
    const char* filename;
    const char* extension;
    const char* content;
    Expected expected;
  };
  const Case cases[] = {
      {"DejaVuSans.ttf", ".ttf", "", Expected::kFonts},
      {"setup.exe", ".exe", "", Expected::kArchives},
      {"clip.MOV", ".MOV", "", Expected::kVideo},
      {"Dockerfile", "", "FROM debian", Expected::kCode},
      {"Capture d'écran 2024-01-05.png", ".png", "", Expected::kScreenshots},
      {"IMG_1234.png", ".png", "", Expected::kPhotos},
      {"logo.svg", ".svg", "", Expected::kImages},
      {"scan.jpg", ".jpg", "RECEIPT\nTotal 9.70\nVISA approved", Expected::kInvoices},
      {"tar.1", ".1", "", Expected::kDocuments},
      {"ls.1", ".1", ".TH LS 1 \"March 2023\"\n.SH NAME", Expected::kDocuments},
      {"vimrc", "", "runtime! debian.vim", Expected::kCode},
      {"ssh_config", "", "Host *\n    SendEnv LANG LC_*", Expected::kCode},
      {"cacert.pem", ".pem", "-----BEGIN CERTIFICATE-----\nMIIH", Expected::kCode},
      {"binary.dat", ".dat", "Jf9xK2Pq0ZxLmN8w7e6RtYuIoP1aSdFgHjKl2ZxCvBnM3QwErTy", Expected::kData},
      {"pluck.voc", ".voc", "", Expected::kAudio},
      {"python.pgm", ".pgm", "", Expected::kImages},
      {"settings.json", ".json", "{}", Expected::kCode},
      {"readings.json", ".json", "{}", Expected::kData},
  };
  for (const Case& c : cases) {
    const auto guess = certain_category(c.filename, c.extension, c.content);
    ASSERT_TRUE(guess.has_value()) << c.filename;
    EXPECT_EQ(guess->category, c.expected) << c.filename;
  }
  EXPECT_FALSE(certain_category("report.pdf", ".pdf", "Quarterly report of the sales team").has_value());
  // "GFDL-1.3" ends in ".3" but is no manual page.
  EXPECT_FALSE(certain_category("GFDL-1.3", ".3", "GNU Free Documentation License\nVersion 1.3").has_value());
}

TEST(FirstStage, ProseOfNoParticularKindIsADocumentWithoutTheModel) {
  struct Case {
    const char* filename;
    std::string content;
    bool decided;  // true: Documents by the first stage; false: the embedding model chooses
  };
  const std::string late_word = std::string(60, ' ') + "Fixed a crash when the list is empty. " +
                                std::string(40, '-') + " Users may define their own key bindings";
  const Case cases[] = {
      // Release notes and manuals of no particular kind, in both languages.
      {"aligned_gunderson_650.txt", "* agent/protect-tool.c: Ditto. Fixed a bug with adding multibyte characters.", true},
      {"gnupg-FAQ", "GnuPG Frequently Asked Questions\nA FAQ is a fast moving target and thus we don't distribute it.",
       true},
      {"说明_12.txt", "无法打开显示设备。请检查设置后重试。已成功保存所有更改。", true},
      // A single word deep in the text is no sign of a kind ("permits", "table").
      {"bash-INTRO", "BASH - The Bourne-Again Shell" + late_word + " which permits users to edit.", true},
      // A word of a kind in the name or the first words, or twice in the text: the model decides.
      {"bank_statement_march.txt", "Opening balance 1,200.00 on the current account", false},
      {"notes.txt", "MINUTES OF THE REGULAR MEETING OF THE TOWN COUNCIL", false},
      {"rental_agreement.docx", "RESIDENTIAL LEASE between the landlord and the tenant", false},
      {"paper_sparse_attention.pdf", "A Comparative Study of Sparse Attention Mechanisms", false},
      {"pride_and_prejudice.txt", "PRIDE AND PREJUDICE by Jane Austen Chapter 1 It is a truth universally acknowledged",
       false},
      {"论语_学而篇.txt", "论语·学而篇第一 子曰：学而时习之，不亦说乎？", false},
      {"cover_letter.txt", "Dear Hiring Manager, I am writing to apply for the position of Data Analyst", false},
      {"游泳报名表.docx", "学员姓名：____ 出生日期：____ 家长姓名：____", false},
      {"readme.txt", "Release notes" + late_word + " table of options; the table below", false},
      // Data by its shape; code by its opening lines.
      {"readings.txt", "12.5 13.1 12.9 14.2 15.0 14.8 13.3 12.7 11.9 12.2", false},
      {"weather.txt", "day,low,high\nmonday,12,19", false},
      {"helper.txt", "#!/usr/bin/env python3\nimport sys", false},
  };
  for (const Case& c : cases) {
    const auto guess = first_stage_guess(c.filename, "", c.content);
    EXPECT_EQ(guess.has_value(), c.decided) << c.filename;
    if (guess) {
      EXPECT_EQ(guess->category, Expected::kDocuments) << c.filename;
      EXPECT_FALSE(guess->reason_english.empty());
      EXPECT_FALSE(guess->reason_chinese.empty());
    }
  }
  // Nothing to read: the model (or the name's kind) decides.
  EXPECT_FALSE(first_stage_guess("untitled", "", " \n").has_value());
  // The keyword rules' label is kept when they too point to Documents.
  const auto report = first_stage_guess("quarter_report.txt", ".txt", "This report sums up the quarter's work.");
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->subcategory_english, "Report");
}

TEST(Kinds, LanguageOfContent) {
  EXPECT_EQ(language_name_of_text("Le client est prié de régler la facture dans les trente jours.", Language::kEnglish), "French");
  EXPECT_EQ(language_name_of_text("Die Rechnung ist innerhalb von zwei Wochen zu bezahlen und nicht", Language::kChinese), "德语");
  EXPECT_EQ(language_name_of_text("これは日本語の文章です。", Language::kEnglish), "Japanese");
  EXPECT_EQ(language_name_of_text("12,40 7,99", Language::kEnglish), "");
}

}  // namespace
}  // namespace builtin_model
