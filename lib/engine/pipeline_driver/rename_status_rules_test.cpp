/*
 * Pins the status texts of a batch rename: how the language option is matched, which text each
 * outcome gives in both languages, and what a failed work item reports.
 */
#include "lib/engine/pipeline_driver/rename_status_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace pipeline_driver {
namespace {

TEST(StatusLanguage, OnlyTheExactLowerCaseTextIsChinese) {
  const std::string chinese = "chinese";
  // Matching is by exact bytes, so other letter case, a leading blank and the empty text all fall
  // to English.
  for (const char* other : {"Chinese", "CHINESE", "english", "zh", "", " chinese"}) {
    const std::string text = other;
    EXPECT_EQ(status_language_of(&text), StatusLanguage::english) << other;
  }
  EXPECT_EQ(status_language_of(&chinese), StatusLanguage::chinese);
  EXPECT_EQ(status_language_of(nullptr), StatusLanguage::english);
}

// One outcome with its expected text in both languages. The status holds string views, which stay
// valid here because they point into string literals.
struct StatusCase {
  RenamedFileStatus status;
  const char* chinese_text;
  const char* english_text;
};

class RenamedFileStatusText : public testing::TestWithParam<StatusCase> {};

TEST_P(RenamedFileStatusText, DependsOnOutcomeAndLanguage) {
  const StatusCase& c = GetParam();
  EXPECT_EQ(renamed_file_status_text(c.status, StatusLanguage::chinese), c.chinese_text);
  EXPECT_EQ(renamed_file_status_text(c.status, StatusLanguage::english), c.english_text);
}

// The third case sets name_changed on a failed file to show that failure wins over the flag. A new
// name reads the same in both languages.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RenamedFileStatusText,
    testing::Values(
        StatusCase{{true, true, "新名字.pdf", ""}, "新名字.pdf", "新名字.pdf"},
        StatusCase{{true, false, "same.pdf", ""}, "未更改", "No change"},
        StatusCase{{false, true, "same.pdf", "timeout"}, "失败: timeout", "Failed: timeout"},
        StatusCase{{false, false, "same.pdf", "None"}, "失败: None", "Failed: None"}));

TEST(FailedItemStatusText, NamesThePoolErrorOrUnknown) {
  EXPECT_EQ(failed_item_status_text("TimeoutError: 300s"), "Error: TimeoutError: 300s");
  EXPECT_EQ(failed_item_status_text(std::nullopt), "Error: Unknown error");
  // A true error value whose text is empty stays empty.
  EXPECT_EQ(failed_item_status_text(""), "Error: ");
}

}  // namespace
}  // namespace pipeline_driver
