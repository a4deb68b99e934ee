/*
 * Checks path splitting on literal texts and the file system queries on real folders. The
 * splitting cases are tables fed to parameterised tests, so a new case is one more row. The tests
 * that touch the disk build their own folder under the system's temporary directory, with the
 * process id in its name to keep parallel processes apart, and remove it afterwards. The category
 * rule is tested on hand-made entries without any disk access.
 */
#include "lib/engine/pipeline_driver/path_rules.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace pipeline_driver {
namespace {

struct SplitCase {
  std::string path;
  std::string last;
  std::string parent;
};

class PathSplitTest : public ::testing::TestWithParam<SplitCase> {};

// The reference keeps the case alive while the returned views into its path are compared.
TEST_P(PathSplitTest, LastComponentAndParent) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(last_component(c.path), c.last);
  EXPECT_EQ(parent_path(c.path), c.parent);
}

// The share rows show where a root ends: the head "\\server\share" is a root and keeps its
// separator, while "\\server\share\dir" has one component more and loses it. A trailing separator,
// as in "C:\docs\", gives an empty last component and the folder itself as parent.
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

// In ".a.b" the last dot is at 2, neither first nor last, so the suffix is ".b"; in ".." the last
// dot is also the last character, so there is none.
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
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // queries below.
  std::ofstream(file) << "x";

  EXPECT_TRUE(names_regular_file(file.string()));
  EXPECT_FALSE(names_directory(file.string()));
  EXPECT_TRUE(names_directory(folder.string()));
  EXPECT_FALSE(names_regular_file(folder.string()));
  EXPECT_FALSE(names_regular_file((folder / "missing.txt").string()));
  EXPECT_FALSE(names_directory((folder / "missing").string()));
  // An empty path names nothing and must give false without throwing.
  EXPECT_FALSE(names_regular_file(""));

  std::filesystem::remove_all(folder);
}

// The names and folder flags of a listing, for comparing whole listings at once.
std::vector<std::pair<std::string, bool>> flattened(const std::vector<FolderEntry>& entries) {
  std::vector<std::pair<std::string, bool>> flat;
  for (const FolderEntry& entry : entries) flat.emplace_back(entry.name, entry.is_folder);
  return flat;
}

// Compares list_folder with a direct readdir pass over the same folder, which must stay unchanged
// between the two passes for the orders to match.
TEST(ListFolderTest, EveryEntryInTheSystemsOrderWithLinksFollowed) {
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::temp_directory_path() / ("list_folder_test_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Removes the folder in a destructor because a failing ASSERT returns from the test early and
  // would skip a plain call at the end.
  struct RemovedAtExit {
    fs::path path;
    ~RemovedAtExit() { fs::remove_all(path); }
  } removed{folder};
  // Forty folders make it unlikely that the system's order matches a sorted one by chance, so a
  // listing that sorted its entries would be noticed.
  for (int i = 0; i < 40; ++i) fs::create_directory(folder / std::to_string(i));
  fs::create_directory(folder / ".hidden");
  std::ofstream(folder / "file.txt") << "x";
  fs::create_directory_symlink(folder / "0", folder / "link_to_folder");
  // The target is never created, so following the link fails; the entry must still appear, marked
  // as no folder.
  fs::create_symlink(folder / "missing", folder / "broken_link");
  // A name that is not valid UTF-8 must come back byte for byte. This needs a file system that
  // accepts such names.
  fs::create_directory(folder / "\xff-not-utf8");

  // The order readdir gives, which is the order the host's own listing keeps.
  std::vector<std::pair<std::string, bool>> expected;
  DIR* stream = ::opendir(folder.c_str());
  ASSERT_NE(stream, nullptr);
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // All names but these two are folders once links are followed, including "link_to_folder",
    // which leads to "0".
    expected.emplace_back(name, name != "file.txt" && name != "broken_link");
  }
  ::closedir(stream);

  const auto entries = list_folder(folder.string());
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(flattened(*entries), expected);

  EXPECT_FALSE(list_folder((folder / "missing").string()).has_value());
  EXPECT_FALSE(list_folder((folder / "file.txt").string()).has_value());
  EXPECT_FALSE(list_folder("").has_value());
  // Folder "1" was left empty: its listing has a value with no entries, unlike the failures above,
  // which have no value.
  ASSERT_TRUE(list_folder((folder / "1").string()).has_value());
  EXPECT_TRUE(list_folder((folder / "1").string())->empty());
}

TEST(ExistingCategoryNames, VisibleFoldersInListingOrderOrNoneAtAll) {
  // Holds two visible folders, a hidden folder, and a plain and a dotted file, so each way of
  // being left out occurs.
  const std::vector<FolderEntry> listing = {
      {"合同", true}, {".git", true}, {"notes.txt", false}, {"Invoices", true}, {".~x", false}};
  using Names = std::vector<std::string>;
  EXPECT_EQ(existing_category_names(listing, ListedNames::texts), (Names{"合同", "Invoices"}));
  EXPECT_EQ(existing_category_names({}, ListedNames::texts), Names{});
  // Bytes names fail the "." test as soon as a folder is judged; files are never tested.
  EXPECT_EQ(existing_category_names(listing, ListedNames::bytes), std::nullopt);
  EXPECT_EQ(existing_category_names({{"a.txt", false}}, ListedNames::bytes), Names{});
  // Names under a file descriptor cannot be joined to it, so any entry fails.
  EXPECT_EQ(existing_category_names({{"a.txt", false}}, ListedNames::descriptor), std::nullopt);
  // With no entries the loop body never runs, so even a descriptor gives an empty list.
  EXPECT_EQ(existing_category_names({}, ListedNames::descriptor), Names{});
}

}  // namespace
}  // namespace pipeline_driver
