/*
 * Table-driven checks of the renamer's path and text helpers. Path cases run through `split_path`,
 * with a few direct calls to `written_extension`, which keeps the letter case that `file_ext`
 * folds away. The remaining tests cover the image extensions and the two content rules, where
 * lengths count code points and not bytes.
 */
#include <gtest/gtest.h>

#include "lib/engine/renamer/renamer.h"

namespace renamer {
namespace {

TEST(SplitPath, LastComponentExtensionAndStem) {
  struct Case {
    std::string path, name, ext, stem;
  } cases[] = {
      {"C:\\docs\\Report.PDF", "Report.PDF", ".pdf", "Report"},
      {"/home/u/a/b.tar.gz", "b.tar.gz", ".gz", "b.tar"},
      {"C:/mixed\\sep/notes", "notes", "", "notes"},
      {"dir\\.bashrc", ".bashrc", "", ".bashrc"},   // a leading dot starts no extension
      {"trailing.", "trailing.", "", "trailing."},  // nor does a final dot
      {"季度报告.DOCX", "季度报告.DOCX", ".docx", "季度报告"},
      {"x/..a", "..a", ".a", "."},
      {"", "", "", ""},
      {"C:Report.PDF", "Report.PDF", ".pdf", "Report"},  // relative to drive C's folder
      {"d:", "", "", ""},
      {"报:a.txt", "报:a.txt", ".txt", "报:a"},  // only an ASCII letter names a drive
  };
  for (const Case& c : cases) {
    PathParts parts = split_path(c.path);
    EXPECT_EQ(parts.original_name, c.name) << c.path;
    EXPECT_EQ(parts.file_ext, c.ext) << c.path;
    EXPECT_EQ(parts.stem, c.stem) << c.path;
  }
  EXPECT_EQ(written_extension("C:\\a\\Scan.PDF"), ".PDF");
  // The dot belongs to the folder `a.b`; only the last component is searched for an extension.
  EXPECT_EQ(written_extension("C:\\a.b\\scan"), "");
  EXPECT_EQ(written_extension("C:Scan.PDF"), ".PDF");
}

TEST(ImageExtensions, ExactLowerCaseMatchesOnly) {
  for (const char* ext : {".jpg", ".jpeg", ".png", ".bmp", ".gif", ".tiff", ".webp"}) {
    EXPECT_TRUE(is_image_extension(ext)) << ext;
  }
  // The lookup folds no case itself, so callers pass the lower-case `file_ext` that `split_path`
  // makes.
  for (const char* ext : {".JPG", ".tif", ".svg", "", "jpg"}) {
    EXPECT_FALSE(is_image_extension(ext)) << ext;
  }
}

TEST(ContentLimit, CutsCodePointsAndTestsStrippedLength) {
  EXPECT_EQ(content_limit(true), 3000u);
  EXPECT_EQ(content_limit(false), 1500u);
  std::string cjk;
  for (int i = 0; i < 1600; ++i) cjk += "字";
  // Each 字 takes three UTF-8 bytes, so 1500 code points are 4500 bytes.
  EXPECT_EQ(limit_content(cjk, 1500).size(), 1500u * 3);
  EXPECT_EQ(limit_content(cjk, 3000), cjk);

  // The threshold is ten code points after stripping: `"  123456789 \n"` has thirteen characters
  // but only nine count, and U+3000 is stripped as white space too.
  struct Case {
    std::string content;
    bool enough;
  } cases[] = {
      {"123456789", false},        {"1234567890", true},
      {"  123456789 \n", false},   {"\u3000一二三四五六七八九\u3000", false},
      {"一二三四五六七八九十", true}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_enough_content(c.content), c.enough) << c.content;
}

}  // namespace
}  // namespace renamer
