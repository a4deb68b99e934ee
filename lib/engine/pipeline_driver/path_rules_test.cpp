#include "lib/engine/pipeline_driver/path_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace pipeline_driver {
namespace {

struct SplitCase {
  std::string path;
  std::string last;
  std::string parent;
};

class PathSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(PathSplitTest, LastComponentAndParent) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(last_component(c.path), c.last);
  EXPECT_EQ(parent_path(c.path), c.parent);
}

INSTANTIATE_TEST_SUITE_P(
    BothSeparators, PathSplitTest,
    ::testing::Values(
        SplitCase{R"(C:\docs\report.pdf)", "report.pdf", R"(C:\docs)"},
        SplitCase{"C:/docs/report.pdf", "report.pdf", "C:/docs"},
        SplitCase{R"(C:\docs/sub\a.txt)", "a.txt", R"(C:\docs/sub)"},
        SplitCase{R"(C:\report.pdf)", "report.pdf", R"(C:\)"},
        SplitCase{"d:/report.pdf", "report.pdf", "d:/"},
        SplitCase{R"(\\server\share\a.txt)", "a.txt", R"(\\server\share\)"},
        SplitCase{R"(\\server\share\dir\a.txt)", "a.txt", R"(\\server\share\dir)"},
        SplitCase{"/home/user/a.txt", "a.txt", "/home/user"},
        SplitCase{"/a.txt", "a.txt", "/"},
        SplitCase{"a.txt", "a.txt", ""},
        SplitCase{"", "", ""},
        SplitCase{R"(C:\docs\)", "", R"(C:\docs)"},
        SplitCase{"docs//a.txt", "a.txt", "docs"},
        SplitCase{"文件/报告.pdf", "报告.pdf", "文件"}));

struct SuffixCase {
  std::string component;
  std::string suffix;
};

class SuffixTest : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(SuffixTest, FromTheLastInnerDot) {
  EXPECT_EQ(suffix_of(GetParam().component), GetParam().suffix);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SuffixTest,
    ::testing::Values(SuffixCase{"report.pdf", ".pdf"}, SuffixCase{"REPORT.PDF", ".PDF"},
                      SuffixCase{"archive.tar.gz", ".gz"}, SuffixCase{".gitignore", ""},
                      SuffixCase{"name.", ""}, SuffixCase{"README", ""}, SuffixCase{"", ""},
                      SuffixCase{"..", ""}, SuffixCase{"a.b.", ""}, SuffixCase{".a.b", ".b"}));

TEST(ExistenceTest, TellsFilesFromFoldersAndMissingPaths) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("path_rules_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::path file = folder / "a.txt";
  std::ofstream(file) << "x";

  EXPECT_TRUE(names_regular_file(file.string()));
  EXPECT_FALSE(names_directory(file.string()));
  EXPECT_TRUE(names_directory(folder.string()));
  EXPECT_FALSE(names_regular_file(folder.string()));
  EXPECT_FALSE(names_regular_file((folder / "missing.txt").string()));
  EXPECT_FALSE(names_directory((folder / "missing").string()));
  EXPECT_FALSE(names_regular_file(""));

  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace pipeline_driver
