/*
 * Covers the two ways an old file name feeds a new one: its leading date is carried over, or, as a
 * fallback, its stem is joined with a type name. The tables call the functions directly, without a
 * model answer. Stem, extension and language are passed as the flow would hold them, with
 * extensions in lower case.
 */
#include <gtest/gtest.h>

#include "lib/engine/renamer/renamer.h"

namespace renamer {
namespace {

// A date counts only at the very start and with full digit groups, so 2024-1-15 is ignored.
// Nothing has to follow the date: 123456789 yields its first eight digits. A new name that already
// starts with a date, in whichever form, stays as it is.
TEST(DateCarryOver, KeepsTheOldLeadingDateInItsForm) {
  struct Case {
    std::string new_name, old_stem, expected;
  } cases[] = {
      {"Budget_review", "2024-01-15_minutes", "2024-01-15-Budget_review"},
      {"Budget_review", "20240115_scan", "20240115-Budget_review"},
      {"Budget_review", "2024_01_15 scan", "2024_01_15-Budget_review"},
      {"Budget_review", "2024.13.45_x", "2024.13.45-Budget_review"},  // no calendar check
      {"Budget_review", "123456789_x", "12345678-Budget_review"},
      {"20231201_Budget", "2024-01-15_minutes", "20231201_Budget"},
      {"2024.01.01 plan", "20240115", "2024.01.01 plan"},
      {"Budget_review", "minutes_2024-01-15", "Budget_review"},
      {"Budget_review", "2024-1-15", "Budget_review"},
      {"报告", "２０２４-０１-１５记录", "２０２４-０１-１５-报告"},  // Unicode digits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply_date_postprocess(c.new_name, c.old_stem), c.expected) << c.old_stem;
  }
}

// The type goes last when cleaning changed the stem and left enough of it, otherwise first before
// the untouched stem. In IMG_20240115_123456 only the final number goes, because the pattern is
// tied to the end; a_1234 would shrink to one letter, so it is kept whole.
TEST(FallbackName, TypeNameAndCleanStem) {
  struct Case {
    std::string stem, ext, chinese, english;
  } cases[] = {
      {"scan_0001", ".pdf", "scan-PDF文档", "scan-PDF"},
      {"IMG_20240115_123456", ".jpg", "IMG_20240115-照片", "IMG_20240115-JPG"},
      {"report", ".docx", "Word文档-report", "DOCX-report"},
      {"a_1234", ".png", "图片-a_1234", "PNG-a_1234"},
      {"notes", ".txt", "文件-notes", "File-notes"},
      {"notes", ".bmp", "文件-notes", "File-notes"},
      {"notes", ".tiff", "文件-notes", "File-notes"},
      {"notes", "", "文件-notes", "File-notes"},
      {"2024-01-15", ".pdf", "PDF文档-2024-01-15", "PDF-2024-01-15"},
      {"_draft_", ".jpeg", "draft-照片", "draft-JPEG"},
      {"clip - 00012", ".mov", "clip-视频", "clip-MOV"},
      {"录音 2024", ".mp3", "音频-录音 2024", "MP3-录音 2024"},  // cleaned stem too short
      {"会议纪要_20240101", ".wav", "会议纪要-音频", "会议纪要-WAV"},
      {"deck", ".pptx", "PPT演示-deck", "PPTX-deck"},
      {"s", ".xls", "Excel表格-s", "XLS-s"},
      {"anim", ".gif", "动图-anim", "GIF-anim"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(generate_from_filename(c.stem, c.ext, Language::chinese), c.chinese) << c.stem;
    EXPECT_EQ(generate_from_filename(c.stem, c.ext, Language::english), c.english) << c.stem;
  }
  // Lower-case "english" is not recognised as English, so the Chinese type name comes out.
  EXPECT_EQ(generate_from_filename("scan_0001", ".pdf", language_from("english")), "scan-PDF文档");
}

TEST(FallbackNewName, ExtensionAppendedWithoutFurtherTest) {
  PathParts parts = split_path("dir/scan_0001.pdf");
  EXPECT_EQ(fallback_new_name("scan-PDF文档", parts, true), "scan-PDF文档.pdf");
  EXPECT_EQ(fallback_new_name("scan-PDF", parts, false), "scan-PDF");
  // Only the last extension is split off, leaving the stem report.pdf; the fallback then appends
  // .pdf again.
  PathParts pdf_stem = split_path("x/report.pdf.pdf");
  EXPECT_EQ(fallback_new_name(generate_from_filename(pdf_stem.stem, pdf_stem.file_ext,
                                                     Language::english),
                              pdf_stem, true),
            "PDF-report.pdf.pdf");
}

}  // namespace
}  // namespace renamer
