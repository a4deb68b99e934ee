/*
 * Checks the complete text of the prompt built from a naming rule and file metadata, including the
 * blank line, brackets, labels and entry order. The fixtures differ in which metadata fields are
 * filled, so each case shows what a missing field leads to.
 */
#include <gtest/gtest.h>

#include "lib/engine/renamer/renamer.h"

namespace renamer {
namespace {

// Every field is filled, so an entry absent from a result was left out because of the rule.
PromptMetadata full_metadata() {
  PromptMetadata metadata;
  metadata.empty = false;
  metadata.modified = "2024-04-02 08:00:00";
  metadata.created = "2024-03-01 10:22:05";
  metadata.size_mb = "1.5";
  return metadata;
}

TEST(EnhancedPrompt, MergesTheMetadataTheRuleSpeaksOf) {
  // `none` keeps its default state, which counts as empty, so even a rule that names the date
  // comes back unchanged.
  PromptMetadata none;
  PromptMetadata only_created;
  only_created.empty = false;
  only_created.created = "2024-03-01 10:22:05";
  // Not empty, but its size is left at the default, which appears as 0MB instead of the entry
  // being dropped.
  PromptMetadata no_size_key;
  no_size_key.empty = false;
  PromptMetadata dateless_stamp;
  // A timestamp without a blank has no time part to cut and is used whole.
  dateless_stamp.empty = false;
  dateless_stamp.modified = "20240402";

  // "Time first" gains nothing because date words are case-sensitive, while "Type" and "TYPE"
  // match in lowered text. "prototype" matches too, since a keyword may sit inside a longer word.
  // The order of the entries does not follow the order of words in the rule.
  struct Case {
    std::string rule;
    Language language;
    std::string path;
    PromptMetadata metadata;
    std::string expected;
  } cases[] = {
      {"", Language::english, "a.pdf", full_metadata(), ""},
      {"Use the title", Language::english, "a.pdf", full_metadata(), "Use the title"},
      {"Put the creation date first", Language::english, "a.pdf", only_created,
       "Put the creation date first\n\n[File metadata: Created date=2024-03-01]"},
      {"Time first", Language::english, "a.pdf", full_metadata(), "Time first"},
      {"Mention the Type", Language::english, "C:\\x\\Scan.PDF", full_metadata(),
       "Mention the Type\n\n[File metadata: File type=.PDF]"},
      {"prototype style", Language::english, "notes", full_metadata(),
       "prototype style\n\n[File metadata: File type=]"},
      {"add size", Language::english, "a.pdf", no_size_key,
       "add size\n\n[File metadata: File size=0MB]"},
      {"加上文件大小", Language::chinese, "a.pdf", no_size_key,
       "加上文件大小\n\n[文件元数据: 文件大小=0MB]"},
      {"date first", Language::english, "a.pdf", dateless_stamp,
       "date first\n\n[File metadata: Modified date=20240402]"},
      {"use the date", Language::english, "a.pdf", none, "use the date"},
      {"日期+类型+大小", Language::chinese, "d/报告.Docx", full_metadata(),
       "日期+类型+大小\n\n[文件元数据: 文件修改日期=2024-04-02, 文件创建日期=2024-03-01, "
       "文件类型=.Docx, 文件大小=1.5MB]"},
      {"time, TYPE and Size", Language::english, "a.txt", full_metadata(),
       "time, TYPE and Size\n\n[File metadata: Modified date=2024-04-02, Created date=2024-03-01, "
       "File type=.txt, File size=1.5MB]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_enhanced_prompt(c.rule, c.language, c.path, c.metadata), c.expected)
        << c.rule;
  }
}

// The language text selects the labels by exact match: "english" falls back to Chinese labels,
// although the rule itself is in English.
TEST(EnhancedPrompt, EnglishNeedsTheExactLanguageText) {
  PromptMetadata metadata = full_metadata();
  EXPECT_EQ(build_enhanced_prompt("size", language_from("english"), "a", metadata),
            "size\n\n[文件元数据: 文件大小=1.5MB]");
  EXPECT_EQ(build_enhanced_prompt("size", language_from("English"), "a", metadata),
            "size\n\n[File metadata: File size=1.5MB]");
}

}  // namespace
}  // namespace renamer
