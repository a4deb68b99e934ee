/*
 * Holds the table of categories that files are sorted into and the rules that can settle a file's
 * category from its name, extension and text. certain_category walks an ordered chain of tests,
 * names first, then extensions, then content, and returns at the first that holds; an empty result
 * leaves the choice to the caller. The content checks defined here read only a bounded head of the
 * text, so a long file costs no more than a short one. The word lists and the table are built on
 * first use and never changed, so threads can share them and no call order is needed.
 * expected_of_name works the other way, from a folder's name to a category.
 */
#include "host/builtin_model/expected_categories.h"

#include <algorithm>
#include <array>
#include <set>

#include "host/builtin_model/pattern.h"
#include "host/builtin_model/text_tools.h"
#include "lib/common/utf8_text.h"

namespace builtin_model {
namespace {

using Words = std::vector<std::string_view>;

// The comparison is exact and case-sensitive: the lists hold lower-case words, so the caller must
// lower the word first.
bool has(const Words& words, std::string_view word) { return std::find(words.begin(), words.end(), word) != words.end(); }

// Entries are lower case and keep their dot, as the extension passed to certain_category must.
// This list is tested before the other extension lists, so a suffix with two uses, such as ".ts",
// counts as source code and not as video.
const Words& code_extensions() {
  static const Words kWords = {".py", ".pyw", ".pyi", ".js", ".mjs", ".cjs", ".ts", ".tsx", ".jsx", ".c", ".h", ".cc", ".cpp",
                               ".cxx", ".hpp", ".hh", ".hxx", ".java", ".kt", ".kts", ".go", ".rs", ".rb", ".php", ".swift",
                               ".cs", ".lua", ".pl", ".pm", ".r", ".scala", ".sh", ".bash", ".zsh", ".fish", ".bat", ".cmd",
                               ".ps1", ".cmake", ".gradle", ".m", ".mm", ".sql", ".ipynb", ".vue", ".svelte", ".css",
                               ".scss", ".sass", ".less", ".asm", ".s", ".f90", ".hs", ".ex", ".exs", ".erl", ".clj",
                               ".dart", ".jl", ".groovy", ".tcl", ".vim", ".el", ".mk", ".patch", ".diff"};
  return kWords;
}
// Whole names such as ".bashrc" stand here too, so a dotfile is also recognised when its name is
// passed as the extension.
const Words& config_extensions() {
  static const Words kWords = {".conf", ".cfg", ".ini", ".yaml", ".yml", ".toml", ".env", ".properties", ".plist",
                               ".service", ".desktop", ".rc", ".bashrc", ".zshrc", ".editorconfig", ".gitignore", ".gitattributes", ".lock",
                               ".xsd", ".dtd", ".reg", ".inf", ".log"};
  return kWords;
}
// File names (lower case) of build and configuration files whatever their extension.
const Words& config_names() {
  static const Words kWords = {"makefile", "dockerfile", "cmakelists.txt", "requirements.txt", "pipfile", "gemfile",
                               "package.json", "tsconfig.json", "setup.cfg", "pyproject.toml", "cargo.toml", "go.mod",
                               ".bashrc", ".profile", ".vimrc", ".zshrc", "vagrantfile", "procfile", "jenkinsfile",
                               "composer.json", ".npmrc", "manifest.in", "meson.build", "build.gradle",
                               // system tables kept as settings
                               "services", "hosts", "protocols", "networks", "fstab", "crontab", "shells",
                               "inittab", "ethers", "rpc"};
  return kWords;
}
// These suffixes are tested late in certain_category: an invoice saved as ".xlsx" or ".csv" is
// filed as an invoice before this list is reached.
const Words& data_extensions() {
  static const Words kWords = {".csv", ".tsv", ".xlsx", ".xls", ".xlsm", ".ods", ".numbers", ".json", ".jsonl", ".ndjson",
                               ".parquet", ".sqlite", ".sqlite3", ".db", ".sav", ".dta", ".h5", ".hdf5", ".npy", ".npz",
                               ".feather", ".arrow", ".dbf", ".mdb", ".accdb", ".geojson", ".kml", ".gpx", ".rdata", ".mat", ".xml"};
  return kWords;
}
// Installers and disk images share one category with compressed files, so they share this list.
const Words& archive_extensions() {
  static const Words kWords = {".zip", ".rar", ".7z", ".tar", ".gz", ".tgz", ".bz2", ".tbz2", ".xz", ".txz", ".zst",
                               ".lz", ".lzma", ".z", ".cab", ".iso", ".img", ".dmg", ".deb", ".rpm", ".apk", ".msi",
                               ".exe", ".pkg", ".whl", ".jar", ".appimage", ".snap", ".egg", ".xpi", ".crx", ".ipa"};
  return kWords;
}
const Words& font_extensions() {
  static const Words kWords = {".ttf", ".otf", ".woff", ".woff2", ".ttc", ".pfb", ".pfm", ".eot", ".fon", ".bdf", ".pcf",
                               ".afm"};
  return kWords;
}
const Words& audio_extensions() {
  static const Words kWords = {".mp3", ".wav", ".flac", ".aac", ".m4a", ".ogg", ".oga", ".opus", ".aiff", ".aif",
                               ".aifc", ".au", ".snd", ".wma", ".mid", ".midi", ".amr", ".ape", ".alac", ".caf", ".voc", ".8svx"};
  return kWords;
}
const Words& video_extensions() {
  static const Words kWords = {".mp4", ".mov", ".avi", ".mkv", ".webm", ".m4v", ".wmv", ".flv", ".mpg", ".mpeg", ".3gp",
                               ".mts", ".m2ts", ".vob", ".ogv", ".rmvb", ".f4v"};
  return kWords;
}
// Belonging to this list does not settle the category by itself. It opens the branch of
// certain_category that tells screenshots, receipts, photos and other pictures apart.
const Words& image_extensions() {
  static const Words kWords = {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".webp", ".heic", ".heif", ".tif", ".tiff",
                               ".svg", ".ico", ".raw", ".cr2", ".nef", ".arw", ".dng", ".psd", ".xcf", ".eps", ".avif",
                               ".jxl", ".xpm", ".xbm", ".pbm", ".pgm", ".ppm", ".pnm", ".ras", ".sgi", ".exr", ".tga", ".pcx"};
  return kWords;
}
// A subset of image_extensions, and it must stay one: it is consulted only inside the image
// branch, so a suffix added here alone would have no effect.
const Words& photo_extensions() {
  static const Words kWords = {".jpg", ".jpeg", ".heic", ".heif", ".raw", ".cr2", ".nef", ".arw", ".dng"};
  return kWords;
}
const Words& book_extensions() {
  static const Words kWords = {".epub", ".mobi", ".azw", ".azw3", ".djvu", ".fb2", ".cbz", ".cbr"};
  return kWords;
}

// The opening word of an invoice, receipt or bill in many languages (lower case).
const Words& invoice_kinds() {
  // The order counts: when several entries match, the first becomes the kind that invoice_evidence
  // reports.
  static const Words kWords = {
      "invoice", "tax invoice", "receipt", "bill", "guest folio", "facture", "reçu", "note de frais", "rechnung",
      "quittung", "kassenbon", "kassenzettel", "beleg", "factura", "recibo", "ticket de compra", "fattura", "ricevuta",
      "scontrino", "fatura", "nota fiscal", "faktura", "rachunek", "paragon", "factuur", "kwitantie", "kvitto", "счёт",
      "счет-фактура", "квитанция", "发票", "收据", "小票", "账单", "收款收据", "增值税普通发票", "增值税专用发票",
      "請求書", "領収書", "영수증", "세금계산서"};
  return kWords;
}
// Words of amounts, tax and payment on such papers (lower case).
const Words& invoice_vocabulary() {
  // The order decides which figures invoice_evidence quotes, since it collects them in list order
  // and not in the order of the text.
  static const Words kWords = {
      "total", "subtotal", "sub-total", "amount due", "total due", "balance due", "vat", "tax", "unit price", "qty",
      "invoice number", "invoice no", "invoice date", "receipt #", "payment terms", "paid", "visa", "mastercard",
      "tva", "ttc", "total ht", "montant", "prix unitaire", "facture n", "mwst", "ust", "nettobetrag", "summe",
      "rechnungsnummer", "rechnungsbetrag", "einzelpreis", "iva", "importe", "base imponible", "número de factura",
      "imponibile", "totale", "fattura n", "btw", "totaal", "合计", "价税合计", "税额", "税率", "金额", "小计", "总计",
      "实付", "应付", "单价", "开票日期", "发票号码", "发票代码", "收款人", "今收到", "人民币", "due date", "amount",
      "fällig", "zahlbar bis", "gesamtbetrag", "bruttobetrag", "endbetrag", "zu zahlen", "échéance", "€", "£", "¥", "$"};
  return kWords;
}

const Words& screenshot_words() {
  // These are searched for anywhere in a file name that has been lowered, so new entries must be
  // lower case.
  static const Words kWords = {"screenshot", "screen shot", "screen-shot", "capture d'écran", "capture d écran",
                               "bildschirmfoto", "captura de pantalla", "schermata", "snip", "截图", "截屏",
                               "屏幕截图", "屏幕快照", "スクリーンショット"};
  return kWords;
}

// Camera and phone file names: IMG_1234, DSC01234, PXL_20230101_..., 照片.
bool camera_name(std::string_view lowered_name) {
  // The prefix must open the name and be followed by at least three digits, with at most one
  // separator between: "IMG_1234" and "P1234567" match, while "img_12" and "page3" do not.
  static const Pattern kCamera(R"(^(?:img|dsc|dscn|dscf|dcim|pxl|mvimg|vid|p|pict|gopr|dji|sam|wp)[_\- ]?\d{3,})", true);
  if (kCamera.search(lowered_name)) return true;
  for (std::string_view word : {"photo", "照片", "相片", "合影", "holiday", "vacation", "trip", "wedding"})
    if (lowered_name.find(word) != std::string_view::npos) return true;
  return false;
}

// ".1", ".5", ".3pm", ".1ssl": a manual page.
bool manual_page_extension(std::string_view extension) {
  // The length includes the dot, so ".1ssl" with 5 just fits. ".7z" and ".3gp" fit as well, which
  // is why certain_category must test the archive and video lists before this.
  return extension.size() >= 2 && extension.size() <= 5 && extension[0] == '.' && extension[1] >= '1' &&
         extension[1] <= '9';
}

size_t word_count(std::string_view text) {
  size_t words = 0;
  bool in_word = false;
  // Only the first 2000 code points are read. "Hello 世界 42" counts 4: one for "Hello", one for
  // each Han character and one for "42".
  for (char32_t c : utf8::to_code_points(utf8::first_code_points(text, 2000))) {
    const bool letter = is_ascii_alnum(c) || is_han(c);
    if (letter && !in_word) ++words;
    // Clearing the flag also lets a Latin letter right after a Han character start a new word.
    if (is_han(c)) in_word = false;  // every Han character counts as one word
    else in_word = letter;
  }
  return words;
}

}  // namespace

const std::vector<ExpectedCategory>& expected_categories() {
  // Each row holds the id, the English and Chinese names, example texts, folder names that mean
  // the same, and a broader heading in both languages that related rows share. The rows must stand
  // in the order of the Expected values, because expected() uses the id as an index. Some folder
  // names stand in several rows, and then the earlier row wins in expected_of_name, so moving a
  // row or a word can change where an existing folder is matched.
  static const std::vector<ExpectedCategory> kCategories = {
      {Expected::kInvoices, "Invoices & Receipts", "发票票据",
       {"Invoice number, invoice date, bill to, total due, VAT", "Receipt: subtotal, tax, total, paid by card", "Facture n°, total TTC, TVA", "Rechnung, Rechnungsbetrag, MwSt", "发票号码 开票日期 价税合计 税额", "收据 今收到 人民币"},
       {"invoices", "invoice", "receipts", "receipt", "bills", "finance", "financial", "accounting", "expenses",
        "business", "发票", "收据", "票据", "账单", "财务", "报销", "商务资料", "factures", "rechnungen", "facturas"},
       "Finance", "财务票据"},
      {Expected::kFinance, "Finance", "财务",
       {"Bank statement: opening balance, closing balance, transfers", "Budget: planned and actual spending", "Tax return, taxable income, amount owed", "银行流水 余额 转账", "财务报表 预算 税务"},
       {"finance", "financial", "money", "banking", "bank", "tax", "taxes", "accounting", "budget", "business",
        "财务", "银行", "税务", "理财", "账单", "商务资料", "票据"},
       "Finance", "财务票据"},
      {Expected::kLegal, "Contracts & Legal", "合同法律",
       {"Agreement between the parties; obligations; governing law", "Software licence: terms and conditions for copying, distribution and modification", "Permission is hereby granted, free of charge; copyright notice; licence", "Lease: landlord, tenant, rent", "合同 甲方 乙方 签订", "合同 协议 条款 违约责任"},
       {"legal", "contracts", "contract", "agreements", "licenses", "licences", "license", "law", "合同", "法律", "协议",
        "许可", "许可证"},
       "Legal & Records", "法律公文"},
      {Expected::kRecords, "Public Records & Forms", "公文表格",
       {"Minutes of a public meeting; motion carried", "Official notice to residents from the authority", "Form to fill in: name, address, date, signature", "通知 公告 各位居民", "申请表 登记表 填写 签字", "政府公告 公文"},
       {"records", "forms", "official", "government", "public records", "notices", "certificates", "公文", "表格", "通知",
        "政府", "档案", "证明", "公告"},
       "Legal & Records", "法律公文"},
      {Expected::kPapers, "Papers & Books", "论文书籍",
       {"Abstract. We propose a method; experiments show; references", "A study of; introduction; related work; conclusion", "Chapter one of a novel; story", "论文 摘要 关键词 参考文献 研究", "书籍 章节 小说", "经典古籍 诗词"},
       {"papers", "books", "ebooks", "e-books", "research", "articles", "library", "reading", "literature", "thesis",
        "learning materials", "论文", "书籍", "电子书", "文献", "阅读", "学习资料"},
       "Documents", "文档资料"},
      {Expected::kDocuments, "Documents", "文档资料",
       {"User manual: installation, usage, options", "README: how to build and run this software", "Release notes: new features and bug fixes", "Frequently asked questions", "Meeting notes: attendees, decisions", "Annual report; work summary; plans", "Letter: Dear Sir or Madam, yours sincerely", "Recipe: ingredients and method", "会议纪要 参会人员 会议内容", "工作总结 工作计划", "使用说明 手册"},
       {"documents", "docs", "documentation", "reports", "notes", "manuals", "work", "work files", "文档", "文档资料",
        "资料", "报告", "笔记", "手册", "工作文件", "文件", "project assets", "projects", "项目资料"},
       "Documents", "文档资料"},
      {Expected::kPersonal, "Personal Files", "个人文件",
       {"Curriculum vitae: education, work experience, skills", "Passport, identity card, driving licence",
        "Boarding pass, flight, hotel booking", "Medical report: patient, diagnosis", "个人简历 教育经历 工作经历",
        "身份证 护照 户口本 登机牌 病历"},
       {"personal", "private", "personal files", "resumes", "cvs", "cv", "résumés", "job applications", "个人", "个人文件",
        "私人", "简历"},
       "Documents", "文档资料"},
      {Expected::kData, "Data & Spreadsheets", "数据表格",
       {"columns and rows of numbers", "table of records with columns", "JSON dataset of readings", "数据表 统计 名单"},
       {"data", "datasets", "spreadsheets", "spreadsheet", "tables", "excel", "csv", "数据", "表格", "数据表格",
        "统计", "work files", "工作文件"},
       "Data & Spreadsheets", "数据表格"},
      {Expected::kCode, "Code & Config", "代码配置",
       {"def main(): import sys; return 0", "#include <stdio.h> int main(void)", "#!/bin/sh set -e; shell script", "configuration file: key = value settings", "CMake module: find_package, set, if", "源代码 程序 脚本 配置"},
       {"code", "source", "src", "dev", "development", "programming", "scripts", "config", "configs", "configuration",
        "tech & development", "代码", "源码", "开发", "技术开发", "编程", "配置", "脚本"},
       "Code & Config", "代码配置"},
      {Expected::kArchives, "Archives & Installers", "压缩包与安装包",
       {"compressed archive", "software installer package", "压缩包 安装包"},
       {"archives", "archive", "compressed", "zip", "installers", "packages", "software", "setup", "压缩包", "安装包",
        "软件", "归档"},
       "Archives & Installers", "压缩包与安装包"},
      {Expected::kFonts, "Fonts", "字体", {"font file, typeface", "字体文件"},
       {"fonts", "font", "typefaces", "字体", "creative design", "创意设计"}, "Images & Fonts", "图片字体"},
      {Expected::kAudio, "Audio", "音频", {"music, song, sound recording, podcast", "音乐 录音"},
       {"audio", "music", "sounds", "sound", "songs", "podcasts", "recordings", "media", "音频", "音乐", "录音",
        "视频音频", "媒体"},
       "Audio & Video", "音频视频"},
      {Expected::kVideo, "Video", "视频", {"video, movie, clip, screen recording", "视频 电影"},
       {"videos", "video", "movies", "films", "clips", "media", "视频", "影片", "电影", "视频音频", "媒体"},
       "Audio & Video", "音频视频"},
      {Expected::kPhotos, "Photos", "照片", {"photograph from a camera or phone", "照片"},
       {"photos", "photo", "pictures", "images", "photography", "camera", "gallery", "照片", "图片", "相册",
        "图片素材", "相片"},
       "Pictures", "图片"},
      {Expected::kScreenshots, "Screenshots", "截图", {"screenshot of an application window", "屏幕截图"},
       {"screenshots", "screenshot", "screen captures", "captures", "pictures", "images", "截图", "截屏", "图片",
        "图片素材"},
       "Pictures", "图片"},
      {Expected::kImages, "Images", "图片", {"picture, icon, logo, graphic", "图片 图标"},
       {"images", "image", "pictures", "graphics", "icons", "artwork", "design", "photos", "图片", "图像", "图标",
        "图片素材", "设计", "创意设计"},
       "Pictures", "图片"},
  };
  return kCategories;
}

// There is no range check: the id must be one of the values that has a row in the table.
const ExpectedCategory& expected(Expected id) { return expected_categories()[static_cast<size_t>(id)]; }

std::string expected_name(Expected id, Language language) {
  // Any language other than English gets the Chinese name.
  const ExpectedCategory& category = expected(id);
  return std::string(language == Language::kEnglish ? category.english : category.chinese);
}

std::optional<Expected> expected_of_name(std::string_view name) {
  // Only ASCII letters are lowered, so Chinese names pass through unchanged and can be compared as
  // they are.
  const std::string lowered = ascii_lower(trim(name));
  if (lowered.empty()) return std::nullopt;
  // The categories' own names are checked across the whole table before any synonym. Otherwise
  // "Finance" would match the synonym "finance" in the invoices row, which comes first.
  // "financial" is no category's own name, so it does go to invoices.
  for (const ExpectedCategory& category : expected_categories())
    if (lowered == ascii_lower(category.english) || lowered == category.chinese) return category.id;
  for (const ExpectedCategory& category : expected_categories())
    if (has(category.synonyms, lowered)) return category.id;
  return std::nullopt;
}

const std::vector<Expected>& text_categories() {
  // The categories that a file's words can point to. The seven left out (archives, fonts, audio,
  // video, photos, screenshots, images) are the ones certain_category gives by extension or
  // picture rules.
  static const std::vector<Expected> kCategories = {Expected::kInvoices, Expected::kFinance,   Expected::kLegal,
                                                     Expected::kRecords,  Expected::kPapers,    Expected::kDocuments,
                                                     Expected::kPersonal, Expected::kData,      Expected::kCode};
  return kCategories;
}

bool looks_like_code(std::string_view content) {
  // One matching line is enough. The keyword must open the line, after blanks at most, and "import
  // " includes its blank, so a line that begins with "important" does not count.
  static const Pattern kCodeLine(
      R"((?m)^[ \t]*(?:import |from \S+ import |#include|#!|package |using |def |class |function |const |let |var |public |private |<\?php|func |fn |SELECT |CREATE TABLE))");
  return kCodeLine.search(utf8::first_code_points(content, 600)).has_value();
}

bool reads_as_licence(std::string_view filename, std::string_view content) {
  const std::string name = ascii_lower(filename);
  // "LICENSE.txt" matches by its start and "mit-license" by its end. A name that matches settles
  // the question without reading the content.
  for (std::string_view stem : {"license", "licence", "copying", "copyright", "notice", "许可"})
    if (name.starts_with(stem) || name.ends_with(std::string("-") + std::string(stem))) return true;
  int seen = 0;
  // The title must be near the top. A "#" line is skipped as a comment only when it is longer than
  // 40 code points, so a Markdown heading such as "# MIT License" (13) can still count.
  for (const std::string& raw : split_lines(utf8::first_code_points(content, 1500))) {
    const std::string line = ascii_lower(trim(raw));
    if (line.empty()) continue;
    // Comment lines use up the three places too, so a long comment header ends the search instead
    // of being skipped down to the text below it.
    if (++seen > 3) break;
    // "// This Source Code Form is subject to the Mozilla Public License": a header in a
    // file of its own kind (data, code), not a licence text.
    if (line.starts_with("//") || line.starts_with("/*") || line.starts_with("*") || line.starts_with(";") ||
        line.starts_with("--") || (line.starts_with("#") && utf8::code_point_count(line) > 40))
      continue;
    if (line.starts_with("format: http") && line.find("copyright-format") != std::string::npos) return true;
    // A title ("GNU GENERAL PUBLIC LICENSE"), not a note ("This work is licensed under ...").
    if (line.find("licensed") != std::string::npos || line.find("this work") != std::string::npos) continue;
    // The limit of 80 code points keeps this to title-like lines, so a sentence that merely
    // mentions a licence in a long paragraph does not count.
    for (std::string_view word : {"license", "licence", "许可证", "许可协议", "public domain dedication"})
      if (contains_keyword(line, word) && utf8::code_point_count(line) <= 80) return true;
  }
  return false;
}

bool looks_like_config(std::string_view content) {
  // A setting is a "[section]", a "key =", a "key:" that starts in lower case, a pinned version
  // such as "name==1.2", or a "- item". The lower-case rule keeps headings such as "Note:" from
  // counting as keys.
  static const Pattern kSetting(R"(^\s*(?:\[[^\]]{1,40}\]|[A-Za-z_][\w.\-]*\s*=|[a-z_][\w.\-]*:(?:\s|$)|[A-Za-z][\w.\-]*\s*(?:==|>=|~=)\s*\d|-\s+\S))");
  int settings = 0, other = 0;
  for (const std::string& raw : split_lines(utf8::first_code_points(content, 1500))) {
    const std::string line = trim(raw);
    // Blank lines and comments speak for neither side, so a heavily commented file is judged by
    // its settings alone.
    if (line.empty() || line.starts_with("#") || line.starts_with(";") || line.starts_with("//")) continue;
    if (kSetting.search(line)) ++settings;
    else ++other;
    // Fifteen counted lines are enough to decide, which also limits the number of pattern
    // searches.
    if (settings + other >= 15) break;
  }
  // Settings must be at least two and at least twice the other lines: 6 against 3 passes, 5
  // against 3 does not. The minimum of two keeps a text with a single "x = 1" from passing.
  return settings >= 2 && settings >= 2 * other;
}

// roff source: ".TH LS 1", ".SH NAME", or a page that opens with its own macros and
// comments (".\\\" Copyright", ".de Id", ".ds Ed").
bool looks_like_manual_page(std::string_view content) {
  static const Pattern kMacro(R"((?m)^\.(?:TH|SH|Dd|Dt)\s)");
  // Requests after a blank too: an extractor may have joined the lines.
  static const Pattern kRequest(R"((?:^|\s)(?:\.\\"|'\\"|\.(?:de|ds|nr|if|ie|ig|so|TH|SH)\s))");
  const std::string_view head = utf8::first_code_points(content, 4000);
  // One title or section macro at the start of a line is enough by itself. The looser requests can
  // turn up by chance, so at least three of them are needed.
  return kMacro.search(head).has_value() || kRequest.search_all(head, 3).size() >= 3;
}

bool looks_like_table(std::string_view content) {
  std::vector<std::string> lines = split_lines(utf8::first_code_points(content, 2000));
  static const Pattern kSheetName(R"(^(?:sheet\d*|工作表\d*)$)", true);
  // A sheet name on a line of its own has no separators. Left in place it would be compared with
  // the header row and the table would be missed.
  if (!lines.empty() && kSheetName.search(trim(lines.front()))) lines.erase(lines.begin());
  // The comparison below reads the first two lines, so both must exist.
  if (lines.size() < 2) return false;
  for (char separator : {',', '\t'}) {
    // The number of fields is the number of separators plus one: "name,age,city" has 3.
    const auto fields = [&](const std::string& line) { return std::count(line.begin(), line.end(), separator) + 1; };
    // Two rows of equal width make a table, but only from three columns up: two sentences with one
    // comma each have two fields apiece and would otherwise pass.
    if (fields(lines[0]) >= 3 && fields(lines[0]) == fields(lines[1])) return true;
  }
  return false;
}

std::string invoice_evidence(std::string_view text) {
  // The text is lowered once here because the word lists are lower case, so the evidence returned
  // is in lower case too.
  const std::string head = ascii_lower(utf8::first_code_points(text, 3000));
  // The paper's kind: named in one of its first lines (a heading) or anywhere in the text.
  std::string kind;
  bool heading = false;
  int lines_seen = 0;
  for (const std::string& raw : split_lines(head)) {
    const std::string line = trim(raw);
    if (line.empty()) continue;
    // Only the first three lines that are not blank can be a heading. Lines too long for one still
    // use up a place.
    if (++lines_seen > 3) break;
    if (utf8::code_point_count(line) > 48) continue;
    // A short line, up to 24 code points, may hold the word anywhere, as in "your receipt". A
    // longer one, up to 48, must begin with it.
    for (std::string_view word : invoice_kinds())
      if (contains_keyword(line, word) && (line.starts_with(word) || utf8::code_point_count(line) <= 24)) {
        kind = word;
        heading = true;
        break;
      }
    // The inner break leaves only the word loop; this one stops the search through the lines, so a
    // later line cannot replace the kind.
    if (heading) break;
  }
  // With no heading, the kind may stand anywhere in the head. `heading` stays false, so more
  // figures are required below.
  if (kind.empty())
    for (std::string_view word : invoice_kinds())
      if (contains_keyword(head, word)) {
        kind = word;
        break;
      }
  if (kind.empty()) return {};
  // Its figures: an amount, a total, tax, a due date or a number, in words. A currency sign
  // is no figure (shell scripts and prices in prose have them).
  std::vector<std::string_view> figures;
  for (std::string_view word : invoice_vocabulary()) {
    const bool sign = word.size() <= 2 && !is_ascii_alnum(static_cast<unsigned char>(word[0]));
    if (!sign && contains_keyword(head, word)) figures.push_back(word);
  }
  // A heading needs one figure to support it; a word found in running text needs two, because
  // prose often mentions a bill or a receipt in passing.
  if (figures.size() < (heading ? 1u : 2u)) return {};
  std::string evidence(kind);
  // At most three figures are quoted. "Invoice 1042", "Total 50" and "VAT 10" on three lines give
  // "invoice: total, vat".
  for (size_t i = 0; i < figures.size() && i < 3; ++i) evidence.append(i == 0 ? ": " : ", ").append(figures[i]);
  return evidence;
}

// Uses the same test that produces the evidence, so the two can never disagree about a text.
bool reads_as_invoice(std::string_view text) { return !invoice_evidence(text).empty(); }

std::optional<CertainGuess> certain_category(std::string_view filename, std::string_view extension,
                                             std::string_view content) {
  // The lists are compared exactly and are in lower case, so "Makefile" and ".JPG" must be lowered
  // to match.
  const std::string name = ascii_lower(filename);
  const std::string ext = ascii_lower(extension);
  // Settings named for their program: "vimrc", ".bashrc", "ssh_config", "sshd_config".
  const bool settings_name = ext.empty() && (name.ends_with("rc") || name.ends_with("_config") || name.ends_with("config"));
  // Names come before extensions because they say more: "CMakeLists.txt" would otherwise pass as
  // plain text and "package.json" as data. The prefixes cover variants such as
  // "requirements-dev.txt" and "Dockerfile.prod".
  if (has(config_names(), name) || name.starts_with("requirements") || name.starts_with("inputrc") ||
      name.starts_with("dockerfile") || name.starts_with("makefile") || settings_name)
    return CertainGuess{Expected::kCode, "Config", "配置"};
  // From here to the e-books the suffix alone decides and the content is not read, so a source
  // file that prints invoices stays source code.
  if (has(code_extensions(), ext)) return CertainGuess{Expected::kCode, "Source Code", "源代码"};
  if (has(config_extensions(), ext)) return CertainGuess{Expected::kCode, "Config", "配置"};
  if (has(archive_extensions(), ext)) return CertainGuess{Expected::kArchives, "Archive", "压缩包"};
  if (has(font_extensions(), ext)) return CertainGuess{Expected::kFonts, "Font", "字体"};
  if (has(audio_extensions(), ext)) return CertainGuess{Expected::kAudio, "Audio", "音频"};
  if (has(video_extensions(), ext)) return CertainGuess{Expected::kVideo, "Video", "视频"};
  if (has(book_extensions(), ext)) return CertainGuess{Expected::kPapers, "E-books", "电子书"};
  // "GFDL-1.3" ends in ".3" too: a manual page is roff source.
  if (manual_page_extension(ext) && (trim(content).empty() || looks_like_manual_page(content)))
    return CertainGuess{Expected::kDocuments, "Manual Pages", "手册页"};
  // The armour line of PEM keys and certificates. It is looked for in the content because such
  // files come with many suffixes or none.
  if (utf8::first_code_points(content, 3000).find("-----BEGIN ") != std::string_view::npos)
    return CertainGuess{Expected::kCode, "Keys & Certificates", "密钥证书"};
  // Every path in this branch returns, so the general rules below never see a picture. The order
  // matters: a name that says screenshot comes first, then receipt text, then a camera name.
  if (has(image_extensions(), ext)) {
    for (std::string_view word : screenshot_words())
      if (name.find(word) != std::string::npos) return CertainGuess{Expected::kScreenshots, "Screenshots", "截图"};
    // Placed before the camera name, so a receipt photographed as "IMG_1234.jpg" is filed with the
    // receipts when its text was read.
    if (reads_as_invoice(content)) return CertainGuess{Expected::kInvoices, "Receipts", "收据"};
    if (camera_name(name)) return CertainGuess{Expected::kPhotos, "Photos", "照片"};
    // Plenty of readable text on a picture is a captured screen or page.
    if (word_count(content) >= 12 && reads_as_language(content))
      return CertainGuess{Expected::kScreenshots, "Screenshots", "截图"};
    // The suffix is the weakest sign of a photo, so it comes last: a ".jpg" full of readable text
    // has already been taken as a screenshot.
    if (has(photo_extensions(), ext)) return CertainGuess{Expected::kPhotos, "Photos", "照片"};
    return CertainGuess{Expected::kImages, "Pictures", "图片"};
  }
  // Reached only when no list above claimed the file. It must come before the data suffixes, or an
  // invoice kept as a spreadsheet would be filed as data.
  if (reads_as_invoice(content)) return CertainGuess{Expected::kInvoices, "Invoices", "发票"};
  // Limited to files without an extension: a ".csv" is settled by its suffix below, and a table
  // inside a ".txt" is left undecided.
  if (ext.empty() && looks_like_table(content)) return CertainGuess{Expected::kData, "Spreadsheet", "数据表格"};
  // A suffix that says nothing (".dat", ".bin") on content of no language: data.
  if ((ext == ".dat" || ext == ".bin" || ext == ".data") && !trim(content).empty() && !reads_as_language(content))
    return CertainGuess{Expected::kData, "Data", "数据"};
  if (has(data_extensions(), ext)) {
    // A JSON file is data unless its name says it holds settings, as in "app-settings.json".
    if (ext == ".json" && (name.find("config") != std::string::npos || name.find("settings") != std::string::npos))
      return CertainGuess{Expected::kCode, "Config", "配置"};
    return CertainGuess{Expected::kData, "Spreadsheet", "数据表格"};
  }
  // No rule was sure. Types such as ".txt" or ".pdf" usually end here, since their suffix says
  // nothing about the subject.
  return std::nullopt;
}

}  // namespace builtin_model
