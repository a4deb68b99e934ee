#pragma once
// The categories people expect a tidied folder to have (invoices, data, code, fonts, photos,
// ...), each with its names in both languages, short examples of such files that the
// embedding model compares a file with, and the folder names that mean the same; and the rules that are certain
// enough to decide without it: a file's kind from its extension and name, and the
// vocabulary of invoices and receipts in many languages.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/builtin_model/prompt_reader.h"

namespace builtin_model {

enum class Expected {
  kInvoices,
  kFinance,
  kLegal,
  kRecords,
  kPapers,
  kDocuments,
  kPersonal,
  kData,
  kCode,
  kArchives,
  kFonts,
  kAudio,
  kVideo,
  kPhotos,
  kScreenshots,
  kImages,
};
inline constexpr int kExpectedCount = 16;

struct ExpectedCategory {
  Expected id;
  std::string_view english, chinese;
  std::vector<std::string_view> examples;  // short texts of such files in several languages, for the embedding model
  std::vector<std::string_view> synonyms;  // folder names (lower case) meaning the same
  std::string_view family_english, family_chinese;  // the broader group it joins under a cap
};

const std::vector<ExpectedCategory>& expected_categories();
const ExpectedCategory& expected(Expected id);
std::string expected_name(Expected id, Language language);

// The category a name of either language is, by its own name or a synonym; nullopt if none.
std::optional<Expected> expected_of_name(std::string_view name);

// Categories whose files are told apart by what they say (the embedding's candidates).
const std::vector<Expected>& text_categories();

// A decision from the file's kind, name and the invoice vocabulary, when it is certain.
struct CertainGuess {
  Expected category;
  std::string_view subcategory_english, subcategory_chinese;
};
std::optional<CertainGuess> certain_category(std::string_view filename, std::string_view extension,
                                             std::string_view content);

// The evidence that the text is an invoice, receipt or bill ("rechnung: mwst, summe"): a
// word naming one in any language, and a figure of one (an amount, total, tax, due date or
// invoice number); two figures when the word is not in a heading. Empty when there is none.
std::string invoice_evidence(std::string_view text);
bool reads_as_invoice(std::string_view text);

// Licence texts and copyright files say so in their first lines or in their name.
bool reads_as_licence(std::string_view filename, std::string_view content);

// Lines of settings ("key = value", "key: value", "[section]", "package==1.2", "- item").
bool looks_like_config(std::string_view content);
bool looks_like_manual_page(std::string_view content);
// Comma- or tab-separated rows (a workbook's sheet name above them aside).
bool looks_like_table(std::string_view content);

// Source code opens with imports, includes and declarations.
bool looks_like_code(std::string_view content);

}  // namespace builtin_model
