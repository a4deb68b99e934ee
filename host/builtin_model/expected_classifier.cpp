#include "host/builtin_model/expected_classifier.h"

#include <algorithm>
#include <atomic>
#include <map>

#include "host/builtin_model/category_rules.h"
#include "host/builtin_model/embedder.h"
#include "host/builtin_model/pattern.h"
#include "host/builtin_model/text_tools.h"
#include "lib/common/utf8_text.h"

namespace builtin_model {
namespace {

constexpr size_t kEvidenceCodePoints = 100;
// A name alone is taken for a category by meaning only when it is this close to one of the
// category's examples and clearly closer than to any other category (e5 puts unrelated short
// names at 0.82-0.87, with the runner-up within 0.01).
constexpr float kNameSimilarityNeeded = 0.87f;
constexpr float kNameMarginNeeded = 0.015f;

// Every category's examples, embedded once per process in one batch.
struct ExampleVectors {
  std::vector<Vector> vectors;
  std::vector<std::pair<size_t, size_t>> range_of;  // per category: [first, end) in vectors
};

const ExampleVectors* example_vectors() {
  const Embedder* embedder = Embedder::shared();
  if (embedder == nullptr) return nullptr;
  static const ExampleVectors kVectors = [embedder] {
    ExampleVectors result;
    std::vector<std::string> texts;
    for (const ExpectedCategory& category : expected_categories()) {
      const size_t first = texts.size();
      for (std::string_view example : category.examples) texts.emplace_back(example);
      texts.emplace_back(std::string(category.english) + " / " + std::string(category.chinese));
      result.range_of.emplace_back(first, texts.size());
    }
    result.vectors = embedder->embed_remembered(texts);
    return result;
  }();
  return kVectors.vectors.empty() || kVectors.vectors.front().empty() ? nullptr : &kVectors;
}

struct Ranking {
  Expected best = Expected::kDocuments;
  float best_score = 0, second_score = 0;
  size_t best_example = 0;  // index in ExampleVectors::vectors
};

// The closest of `candidates` to `vector`, each scored by its closest example.
Ranking rank(const Vector& vector, const std::vector<Expected>& candidates, const ExampleVectors& examples) {
  Ranking ranking;
  bool first = true;
  for (Expected candidate : candidates) {
    const auto [begin, end] = examples.range_of[static_cast<size_t>(candidate)];
    float score = 0;
    size_t closest = begin;
    for (size_t i = begin; i < end; ++i)
      if (const float of_example = similarity(vector, examples.vectors[i]); of_example > score) {
        score = of_example;
        closest = i;
      }
    if (first || score > ranking.best_score) {
      ranking.second_score = first ? 0 : ranking.best_score;
      ranking.best_score = score;
      ranking.best = candidate;
      ranking.best_example = closest;
      first = false;
    } else if (score > ranking.second_score) {
      ranking.second_score = score;
    }
  }
  return ranking;
}

double confidence_of_margin(const Ranking& ranking) {
  const double confidence = 0.6 + 8.0 * (ranking.best_score - ranking.second_score);
  return std::clamp(static_cast<int>(confidence * 100 + 0.5) / 100.0, 0.6, 0.92);
}

std::vector<Expected> all_categories() {
  std::vector<Expected> all;
  for (const ExpectedCategory& category : expected_categories()) all.push_back(category.id);
  return all;
}

// The keyword rules' standard category, read as an expected one.
ExpectedGuess from_keyword_rules(std::string_view filename, std::string_view extension, std::string_view content) {
  const CategoryGuess guess = guess_standard_category(filename, extension, content);
  static const std::map<std::string, Expected, std::less<>> kBySubcategory = {
      {"Contract", Expected::kLegal},     {"Spreadsheet", Expected::kData},   {"Papers", Expected::kPapers},
      {"E-books", Expected::kPapers},     {"Invoices", Expected::kInvoices},  {"Finance", Expected::kFinance},
      {"Video", Expected::kVideo},        {"Audio", Expected::kAudio},        {"Screenshots", Expected::kScreenshots},
      {"Photos", Expected::kPhotos},      {"Resume", Expected::kPersonal},    {"ID Documents", Expected::kPersonal},
      {"Source Code", Expected::kCode},   {"Config", Expected::kCode},        {"Database", Expected::kData}};
  // Standard categories in their order: Documents, Work, Learning, Images, Media, Tech,
  // Personal, Project, Business, Creative.
  constexpr Expected kByStandard[kStandardCategoryCount] = {
      Expected::kDocuments, Expected::kDocuments, Expected::kPapers,   Expected::kImages,   Expected::kAudio,
      Expected::kCode,      Expected::kPersonal,  Expected::kDocuments, Expected::kFinance, Expected::kImages};
  ExpectedGuess result;
  result.confidence = confidence_of(guess);
  if (auto found = kBySubcategory.find(guess.subcategory_english); found != kBySubcategory.end()) {
    result.category = found->second;
  } else if (guess.index >= 0) {
    result.category = kByStandard[guess.index];
  }
  result.subcategory_english = guess.subcategory_english;
  result.subcategory_chinese = guess.subcategory_chinese;
  result.reason_english = "keywords of its name and content point to " + std::string(expected(result.category).english);
  result.reason_chinese = "文件名和内容的关键词指向" + std::string(expected(result.category).chinese);
  return result;
}

// The example text the ranking's winner was closest to ("" without the model).
std::string_view closest_example(const Ranking& ranking, const ExampleVectors& examples) {
  const auto [begin, end] = examples.range_of[static_cast<size_t>(ranking.best)];
  const std::vector<std::string_view>& texts = expected(ranking.best).examples;
  const size_t offset = ranking.best_example - begin;
  return offset < texts.size() ? texts[offset] : std::string_view();
}

ExpectedGuess certain_guess(const CertainGuess& certain, std::string_view extension, std::string_view content) {
  ExpectedGuess guess{certain.category, std::string(certain.subcategory_english),
                      std::string(certain.subcategory_chinese), 0.92};
  if (certain.category == Expected::kInvoices) {
    const std::string evidence = invoice_evidence(content);
    guess.reason_english = "invoice evidence: " + evidence;
    guess.reason_chinese = "发票证据：" + evidence;
    return guess;
  }
  const std::string shown = extension.empty() ? std::string() : std::string(extension);
  guess.reason_english = "its kind: " + std::string(certain.subcategory_english) +
                         (shown.empty() ? " (by its name and content)" : " (" + shown + ")");
  guess.reason_chinese = "文件类型：" + std::string(certain.subcategory_chinese) +
                         (shown.empty() ? "（据文件名和内容）" : "（" + shown + "）");
  return guess;
}


// Words without one of which a text is not of the category, however much it resembles its
// examples: a manual page is no bank statement for sharing a layout with one.
const std::vector<std::string_view>* evidence_words(Expected category) {
  static const std::vector<std::string_view> kFinance = {
      "bank", "balance", "budget", "tax", "taxes", "account", "statement", "expense", "expenses", "income", "payment",
      "salary", "invoice", "loan", "mortgage", "interest", "dividend", "revenue", "profit", "financial", "finance",
      "transaction", "transfer", "iban", "kontoauszug", "steuer", "impôt", "banque", "solde", "saldo", "gehalt",
      "salaire", "财务", "银行", "余额", "预算",
      "税", "账户", "流水", "收入", "支出", "工资", "贷款", "利息", "报表"};
  static const std::vector<std::string_view> kLegal = {
      "agreement", "contract", "license", "licence", "licensed", "copyright", "terms", "party", "parties", "law",
      "legal", "lease", "tenant", "landlord", "clause", "hereby", "warranty", "liability", "obligations",
      "vertrag", "contrat", "contrato", "contratto", "bail", "locataire", "propriétaire", "loyer", "mieter",
      "vermieter", "miete", "arrendatario", "arrendador", "inquilino", "affitto", "合同", "协议", "甲方", "乙方", "条款",
      "法律", "许可", "版权", "违约", "租赁", "房东", "租客"};
  static const std::vector<std::string_view> kRecords = {
      "minutes", "notice", "form", "application", "council", "government", "certificate", "registration", "official",
      "residents", "authority", "municipal", "permit", "signature", "applicant", "通知", "公告", "申请", "登记", "表格",
      "报名", "政府", "证明", "居民", "签字", "公文"};
  switch (category) {
    case Expected::kFinance: return &kFinance;
    case Expected::kLegal: return &kLegal;
    case Expected::kRecords: return &kRecords;
    default: return nullptr;
  }
}

// The words a file's text shows it is a paper or book, a personal file or data by. Without
// any of them, nor a word of finance, contracts or records, nor code, only Documents is left
// and the first stage answers without the model.
const std::vector<std::string_view>* first_stage_words(Expected category) {
  static const std::vector<std::string_view> kPapers = {
      "abstract", "references", "bibliography", "thesis", "dissertation", "journal", "proceedings", "university",
      "et al", "doi", "isbn", "arxiv", "chapter", "novel", "edition", "published", "study", "research", "paper",
      "book", "author", "poem", "论文", "摘要", "参考文献", "研究", "大学", "学报", "期刊", "章", "篇", "著", "作者",
      "textbook", "ebook", "lecture", "教材", "电子书", "讲义", "课件", "小说", "诗"};
  static const std::vector<std::string_view> kPersonal = {
      "dear", "diary", "family", "resume", "cv", "curriculum vitae", "cover letter", "passport", "visa", "medical",
      "patient", "diagnosis", "prescription", "health", "doctor", "travel", "flight", "itinerary", "boarding",
      "hotel", "recipe", "ingredients", "bake", "cooking", "birthday", "wedding", "personal", "letter", "id card",
      "driver license", "job application", "简历", "履历", "求职", "应聘", "日记", "家庭", "个人", "亲爱的", "护照",
      "身份证", "驾照", "证件", "户口", "病历", "体检", "诊断", "化验", "处方", "患者", "旅行", "行程", "机票",
      "登机牌", "航班", "酒店", "菜谱", "食谱", "食材", "烹饪", "姓名", "出生", "家长", "婚礼", "生日"};
  static const std::vector<std::string_view> kData = {
      "data", "dataset", "statistics", "table", "column", "columns", "rows", "csv", "spreadsheet", "survey",
      "measurements", "数据", "统计", "表格", "报表", "调查", "测量"};
  switch (category) {
    case Expected::kPapers: return &kPapers;
    case Expected::kPersonal: return &kPersonal;
    case Expected::kData: return &kData;
    default: return nullptr;
  }
}

// Figures make up a good part of the text (a log of measurements, a list of amounts).
bool mostly_figures(std::string_view content) {
  size_t digits = 0, others = 0;
  for (char32_t c : utf8::to_code_points(utf8::first_code_points(content, 600))) {
    if (utf8::is_python_space(c)) continue;
    ++(c >= U'0' && c <= U'9' ? digits : others);
  }
  return digits * 10 >= (digits + others) * 3 && digits > 0;
}

// How many times (at most `limit`) the words occur in `lowered_text`.
size_t word_hits(const std::vector<std::string_view>& words, std::string_view lowered_text, size_t limit) {
  size_t hits = 0;
  for (std::string_view word : words) {
    if (has_han(word)) {
      for (size_t at = lowered_text.find(word); at != std::string_view::npos && hits < limit;
           at = lowered_text.find(word, at + word.size()))
        ++hits;
    } else {
      hits += count_keyword(lowered_text, word, limit - hits);
    }
    if (hits >= limit) break;
  }
  return hits;
}

bool has_evidence(Expected category, std::string_view lowered_text) {
  const std::vector<std::string_view>* words = evidence_words(category);
  return words == nullptr || word_hits(*words, lowered_text, 1) > 0;
}

// The first stage's test of a candidate other than Documents for a file's text: whether the
// text clearly shows it, by a word of the category in what the model reads (the name and
// first words, `lowered_evidence`) or by two in the text's head (`lowered_text`), or for data
// by the shape of a table or of figures. A single word deep in a text ("permits", "table")
// is no sign of a kind: a document that mentions it is still a document. Code left among
// the candidates opens like code.
bool clearly_shows(Expected category, std::string_view lowered_evidence, std::string_view lowered_text,
                   std::string_view content) {
  if (category == Expected::kCode) return true;
  const std::vector<std::string_view>* words = evidence_words(category);
  if (words == nullptr) words = first_stage_words(category);
  if (words == nullptr) return true;
  if (category == Expected::kData && (looks_like_table(content) || mostly_figures(content))) return true;
  return word_hits(*words, lowered_evidence, 1) > 0 || word_hits(*words, lowered_text, 2) >= 2;
}

// How many classifications each stage decided, over the process.
std::atomic<uint64_t> decided_by_rules{0}, decided_by_first_stage{0}, decided_by_model{0};

// The first stage's answer: a text that shows no more particular kind is a document.
ExpectedGuess documents_by_first_stage(const ExpectedGuess& keywords) {
  ExpectedGuess guess;
  guess.category = Expected::kDocuments;
  guess.confidence = 0.8;
  if (keywords.category == Expected::kDocuments) {
    guess.subcategory_english = keywords.subcategory_english;
    guess.subcategory_chinese = keywords.subcategory_chinese;
  }
  const ExpectedCategory& documents = expected(Expected::kDocuments);
  guess.reason_english = "its name and first lines show no more particular kind (finance, contract, record, paper, "
                         "personal, data, code): " + std::string(documents.english);
  guess.reason_chinese = "文件名和开头内容不属于更具体的类别（财务、合同、公文、论文、个人、数据、代码）：" +
                         std::string(documents.chinese);
  return guess;
}

}  // namespace

std::string evidence_of(std::string_view filename, std::string_view content) {
  std::string name(filename);
  std::replace_if(name.begin(), name.end(), [](char c) { return c == '_' || c == '-' || c == '.'; }, ' ');
  std::string text;
  bool blank = false;
  for (char32_t c : utf8::to_code_points(utf8::first_code_points(content, kEvidenceCodePoints * 3))) {
    if (utf8::is_python_space(c)) {
      blank = !text.empty();
      continue;
    }
    if (blank) text.push_back(' ');
    blank = false;
    text += utf8::to_utf8(std::u32string(1, c));
  }
  return trim(name) + ": " + std::string(utf8::first_code_points(text, kEvidenceCodePoints));
}

namespace {

// The file's name and the head of its text in lower case, where category words are looked for.
std::string lowered_head(std::string_view filename, std::string_view content) {
  return ascii_lower(std::string(filename) + "\n" + std::string(utf8::first_code_points(content, 3000)));
}

// The categories the model chooses among for what the certain rules leave. `file_text`: a
// file's own text, not a folder's summary (which describes code in prose) or a bare name.
std::vector<Expected> model_candidates(std::string_view content, std::string_view lowered, bool file_text) {
  std::vector<Expected> candidates = trim(content).empty() ? all_categories() : text_categories();
  // Resembling an invoice is not enough: without invoice evidence (certain_category would
  // have taken it) a text is no invoice.
  candidates.erase(std::remove(candidates.begin(), candidates.end(), Expected::kInvoices), candidates.end());
  // Finance, contracts and public records need a word of their own too.
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                  [&](Expected candidate) { return !has_evidence(candidate, lowered); }),
                   candidates.end());
  // Prose that mentions programs is documentation, not code.
  if (file_text && !looks_like_code(content))
    candidates.erase(std::remove(candidates.begin(), candidates.end(), Expected::kCode), candidates.end());
  return candidates;
}

// Whether the text clearly shows none of `candidates` but Documents.
bool shows_only_documents(std::string_view filename, std::string_view content, std::string_view lowered,
                          const std::vector<Expected>& candidates) {
  const std::string lowered_evidence = ascii_lower(evidence_of(filename, content));
  return std::none_of(candidates.begin(), candidates.end(), [&](Expected candidate) {
    return candidate != Expected::kDocuments && clearly_shows(candidate, lowered_evidence, lowered, content);
  });
}

// `prose_may_be_code`: a folder's summary describes code in prose, a file's text would not.
ExpectedGuess classify(std::string_view filename, std::string_view extension, std::string_view content,
                       bool prose_may_be_code) {
  if (auto certain = certain_category(filename, extension, content)) {
    ++decided_by_rules;
    return certain_guess(*certain, extension, content);
  }
  if (reads_as_licence(filename, content)) {
    ++decided_by_rules;
    return {Expected::kLegal, "Licence", "许可证", 0.9, "a licence or copyright text (its name or first lines say so)",
            "许可证或版权文本（文件名或开头几行如此说明）"};
  }
  const ExampleVectors* examples = example_vectors();
  if (examples == nullptr) {
    ++decided_by_rules;
    return from_keyword_rules(filename, extension, content);
  }
  const bool file_text = !prose_may_be_code && !trim(content).empty();
  const std::string lowered = lowered_head(filename, content);
  const std::vector<Expected> candidates = model_candidates(content, lowered, file_text);
  // The first stage: a file's text that clearly shows no candidate but Documents leaves the
  // model nothing to tell apart. Otherwise the model chooses among all the candidates.
  if (file_text && shows_only_documents(filename, content, lowered, candidates)) {
    ++decided_by_first_stage;
    return documents_by_first_stage(from_keyword_rules(filename, extension, content));
  }
  ++decided_by_model;
  const Ranking ranking = rank(Embedder::shared()->embed(evidence_of(filename, content)), candidates, *examples);
  ExpectedGuess result{ranking.best, {}, {}, confidence_of_margin(ranking)};
  const std::string example(closest_example(ranking, *examples));
  result.reason_english = "its name and first words read most like " + std::string(expected(ranking.best).english) +
                          (example.empty() ? std::string() : " (\"" + example + "\")");
  result.reason_chinese = "文件名和开头内容最接近" + std::string(expected(ranking.best).chinese) +
                          (example.empty() ? std::string() : "（“" + example + "”）");
  // The keyword rules' label names the subcategory when they agree with the model.
  const ExpectedGuess keywords = from_keyword_rules(filename, extension, content);
  if (keywords.category == ranking.best) {
    result.subcategory_english = keywords.subcategory_english;
    result.subcategory_chinese = keywords.subcategory_chinese;
  }
  return result;
}

}  // namespace

std::optional<ExpectedGuess> first_stage_guess(std::string_view filename, std::string_view extension,
                                               std::string_view content) {
  if (trim(content).empty()) return std::nullopt;
  const std::string lowered = lowered_head(filename, content);
  if (!shows_only_documents(filename, content, lowered, model_candidates(content, lowered, true))) return std::nullopt;
  return documents_by_first_stage(from_keyword_rules(filename, extension, content));
}

StageCounts stage_counts() { return {decided_by_rules.load(), decided_by_first_stage.load(), decided_by_model.load()}; }

ExpectedGuess classify_file(std::string_view filename, std::string_view extension, std::string_view content) {
  return classify(filename, extension, content, false);
}

ExpectedGuess classify_folder_items(std::string_view folder_name, std::string_view summary) {
  static const Pattern kFileName(R"(([^\s,;，、/\\]+)(\.[A-Za-z0-9]{1,5})(?=[\s,;，、)]|$))");
  std::map<Expected, int> votes;
  int names = 0;
  for (const auto& match : kFileName.search_all(summary, 200)) {
    ++names;
    if (auto certain = certain_category(match[1] + match[2], match[2], "")) ++votes[certain->category];
  }
  // Entries without an extension vote by name: "Makefile", "Dockerfile", "README".
  const size_t list_at = std::min(summary.find(": "), summary.find("："));
  if (list_at != std::string_view::npos)
    for (const std::string& raw : split_any(summary.substr(list_at), {",", "，", ":", "："})) {
      const std::string entry = trim(raw);
      if (entry.empty() || entry.ends_with("/") || entry.find('.') != std::string::npos || entry.find(' ') != std::string::npos)
        continue;
      ++names;
      if (auto certain = certain_category(entry, "", "")) ++votes[certain->category];
    }
  auto most = std::max_element(votes.begin(), votes.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  if (most != votes.end() && most->second * 2 >= names && most->second >= 1) {
    const std::string english(expected(most->first).english), chinese(expected(most->first).chinese);
    const std::string count = std::to_string(most->second) + "/" + std::to_string(names);
    return {most->first, english, chinese, 0.85, count + " of its files are " + english,
            count + " 个文件属于" + chinese};
  }
  // "src", "Invoices 2021", "照片": a folder's own name often says what it holds.
  const std::string lowered = ascii_lower(trim(folder_name));
  for (const ExpectedCategory& category : expected_categories())
    for (std::string_view synonym : category.synonyms)
      if (utf8::code_point_count(synonym) >= 2 && contains_keyword(lowered, synonym))
        return {category.id, std::string(category.english), std::string(category.chinese), 0.8,
                "its name says " + std::string(synonym), "文件夹名含“" + std::string(synonym) + "”"};
  return classify(folder_name, "", summary, true);
}

std::optional<Expected> category_of_name(std::string_view name) {
  if (auto named = expected_of_name(name)) return named;
  const std::string lowered = ascii_lower(trim(name));
  for (const ExpectedCategory& category : expected_categories())
    for (std::string_view synonym : category.synonyms)
      if (utf8::code_point_count(synonym) >= 2 && contains_keyword(lowered, synonym)) return category.id;
  const ExampleVectors* examples = example_vectors();
  if (examples == nullptr || lowered.empty()) return std::nullopt;
  const Ranking ranking = rank(Embedder::shared()->embed(trim(name)), all_categories(), *examples);
  if (ranking.best_score < kNameSimilarityNeeded || ranking.best_score - ranking.second_score < kNameMarginNeeded)
    return std::nullopt;
  return ranking.best;
}

std::optional<std::string> name_meaning(Expected category, const std::vector<std::string>& names) {
  const ExpectedCategory& wanted = expected(category);
  const auto means_wanted = [&](const std::string& name) {
    const std::string lowered = ascii_lower(trim(name));
    if (lowered == ascii_lower(wanted.english) || lowered == wanted.chinese) return true;
    return std::find(wanted.synonyms.begin(), wanted.synonyms.end(), lowered) != wanted.synonyms.end();
  };
  for (const std::string& name : names)
    if (means_wanted(name)) return name;
  for (const std::string& name : names) {
    // "数据表格" holds "表格" (forms) but is the name of the data category itself.
    if (auto own = expected_of_name(name); own && *own != category) continue;
    const std::string lowered = ascii_lower(trim(name));
    for (std::string_view synonym : wanted.synonyms)
      if (utf8::code_point_count(synonym) >= 2 && contains_keyword(lowered, synonym)) return name;
  }
  // "Documents" is everyone's fallback: a folder that only resembles it is no evidence.
  if (category == Expected::kDocuments) return std::nullopt;
  for (const std::string& name : names)
    if (category_of_name(name) == category) return name;
  // A folder of the same broader family ("Finance" for a receipt) is the next best home.
  for (const std::string& name : names)
    if (auto of_name = category_of_name(name);
        of_name && *of_name != Expected::kDocuments && expected(*of_name).family_english == wanted.family_english)
      return name;
  return std::nullopt;
}

}  // namespace builtin_model
