// The extractor end to end, on real files made by the test.
#include "host/content_extractor/content_extractor.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <thread>
#include <utime.h>

#include "host/content_extractor/file_digest.h"
#include "host/content_extractor/pix_ptr.h"
#include "host/content_extractor/source_file.h"
#include "host/content_extractor/test_fixtures.h"

namespace content_extraction {
namespace {

using testing::TempFolder;

// OCR may confuse case and spacing; compare letters and digits only.
std::string letters_of(const std::string& text) {
  // "QUARTERLY SALES REPORT" becomes "quarterlysalesreport", so a lost space or a changed case
  // does not fail a test. The cast to unsigned char is needed because isalnum is undefined for
  // negative values, which bytes of UTF-8 can be.
  std::string letters;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) letters += static_cast<char>(std::tolower(c));
  }
  return letters;
}

// Each test gets its own folder and an extractor with default settings, so its cache starts empty
// and pictures go to local OCR. The folder is declared first and is thus removed only after the
// extractor is gone.
class ContentExtractorTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  ContentExtractor extractor_{ExtractorConfig{}};
};

// The file holds GB18030 bytes, and the result must equal the UTF-8 original. The text has 23
// characters, well under the limit of 100, so it must not be flagged as truncated.
TEST_F(ContentExtractorTest, ReadsChineseTextSavedInGb18030) {
  const std::string text = "会议纪要\n第一项：预算审批。第二项：人员安排。";
  auto path = folder_.write("纪要.txt", testing::encode_as(text, "GB18030"));
  ExtractionResult result = extractor_.extract(path, 100);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.text, text);
  EXPECT_FALSE(result.truncated);
}

// Checks extract_with_digest() against a separate digest_file() of the same file, then goes one
// layer down to SourceFile, which makes the single read possible.
TEST_F(ContentExtractorTest, AHeldFileIsReadOnceForItsDigestAndItsText) {
  auto path = folder_.write("notes.txt", "Quarterly notes\nbudget approved");
  const std::string digest = digest_file(path).hex;
  DigestedExtraction reading = extractor_.extract_with_digest(path, 100);
  EXPECT_EQ(reading.digest, digest);
  EXPECT_EQ(reading.result.text, "Quarterly notes\nbudget approved");
  EXPECT_EQ(reading.identity.size, std::filesystem::file_size(path));

  // The file is 31 bytes long, far below the bound of 1 MiB, so it is held in memory.
  SourceFile file(path);
  ASSERT_TRUE(file.hold_contents(1 << 20));
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the new
  // contents are on disk before the checks below.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "Something else entirely, and longer";
  // The same file rewritten in place: what is read is still what was held.
  EXPECT_EQ(digest_source(file).hex, digest);
  // "Quarterly " takes up offsets 0 to 9, so five bytes from offset 10 are "notes". An offset of
  // 100 lies past the 31 held bytes and gives empty text, not an error.
  EXPECT_EQ(file.read_range(10, 5), "notes");
  EXPECT_EQ(file.read_range(100, 5), "");

  // A second SourceFile on the same path sees the rewritten contents, which shows that the old
  // text above came from memory and not from the disk.
  SourceFile larger(path);
  EXPECT_FALSE(larger.hold_contents(4));  // past the bound: read from the file
  EXPECT_EQ(larger.read_prefix(9), "Something");
  EXPECT_EQ(extractor_.extract_with_digest(folder_.path() / "missing.txt", 100).digest, "");
}

// The limit counts code points, not bytes: two Chinese characters, one emoji and "abc" make 6, and
// the line break is the 7th. CR LF has become a single newline by then; counted as two, the cut
// would fall between them.
TEST_F(ContentExtractorTest, CutsTextToTheWantedNumberOfCodePoints) {
  auto path = folder_.write("long.md", "报告😀abc\r\nline two");
  ExtractionResult result = extractor_.extract(path, 7);
  EXPECT_EQ(result.text, "报告😀abc\n");
  EXPECT_TRUE(result.truncated);
}

// Each case checks a fragment of the message and not its full wording, so that texts can be
// improved without touching the test. The label tells which case failed.
TEST_F(ContentExtractorTest, ReportsFailuresAsErrorsNotExceptions) {
  struct Case {
    const char* label;
    std::filesystem::path path;
    std::string error_fragment;
  };
  auto empty = folder_.write("empty.txt", "");
  auto blank = folder_.write("blank.txt", " \n\t\n");
  // The first 16 bytes of a PNG under a .csv name. The length is given because the literal
  // contains NUL bytes, at which the string would otherwise end.
  auto binary = folder_.write("data.csv", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  auto broken_pdf = folder_.write("broken.pdf", "%PDF-1.4 this is not a pdf");
  auto broken_docx = folder_.write("broken.docx", std::string("PK\x03\x04\x14\0\0\0 not really a zip", 26));
  // Text under a picture's name would be read as the text it is; a damaged picture is not.
  auto broken_image = folder_.write("broken.png", "\x89PNG\r\n\x1a\n not an image");
  // A PNG header announcing 25000 x 25000 pixels: decoding it would need gigabytes.
  auto huge_image = folder_.write("huge.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x61\xa8\0\0\x61\xa8"
                                                          "\x08\x00\x00\x00\x00\0\0\0\0", 33) +
                                                  std::string(32, '\0'));
  // A pipe with no writer would block an ordinary open for reading, so this case also shows that
  // extract() returns at all.
  std::filesystem::path fifo = folder_.path() / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const Case& c : {Case{"missing", folder_.path() / "missing.txt", "cannot open"},
                        Case{"directory", folder_.path(), "directory"},
                        Case{"fifo", fifo, "not a regular file"},
                        Case{"empty", empty, "no text"},
                        Case{"blank", blank, "no text"},
                        Case{"binary", binary, "binary"},
                        Case{"broken_pdf", broken_pdf, "PDF"},
                        Case{"broken_docx", broken_docx, "Office"},
                        Case{"broken_image", broken_image, "decoded"},
                        Case{"huge_image", huge_image, "too large"}}) {
    ExtractionResult result = extractor_.extract(c.path, 100);
    EXPECT_NE(result.error.find(c.error_fragment), std::string::npos) << c.label << ": " << result.error;
    // None of these failures may leave partial text behind. Unsupported kinds differ: they return
    // a description along with the error, as the next test shows.
    EXPECT_EQ(result.text, "") << c.label;
  }
}

// Text and error are both set here, so a caller that needs real contents must look at error or
// method and not only at whether text is empty.
TEST_F(ContentExtractorTest, DescribesUnsupportedFilesByNameAndFlagsThem) {
  auto path = folder_.write("holiday.psd", std::string("8BPS\0\x01\0\0", 8));
  ExtractionResult result = extractor_.extract(path, 1000);
  EXPECT_EQ(result.method, "filename");
  EXPECT_NE(result.error.find(".psd"), std::string::npos);
  EXPECT_NE(result.text.find("holiday.psd"), std::string::npos);

  // Unknown suffix, but the content is text: it is read as text.
  auto text_path = folder_.write("Makefile", "all:\n\tbuild everything\n");
  ExtractionResult text = extractor_.extract(text_path, 1000);
  EXPECT_EQ(text.error, "");
  EXPECT_EQ(text.text, "all:\n\tbuild everything\n");
}

// Runs of one paragraph are joined with nothing between them; the space after "Dear" is there
// because a run of its own holds it. Every paragraph starts a new line, also inside table cells,
// w:br and w:tab become a newline and a tab, and deleted text in w:delText is left out.
TEST_F(ContentExtractorTest, ReadsWordDocumentsInOrder) {
  auto path = folder_.path() / "letter.docx";
  testing::write_zip(path, testing::docx_parts(
                               "<w:p><w:r><w:t>Dear</w:t></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
                               "<w:r><w:t>customer,</w:t></w:r></w:p>"
                               "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Item</w:t></w:r></w:p></w:tc>"
                               "<w:tc><w:p><w:r><w:t>价格</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
                               "<w:p><w:r><w:t>Line</w:t><w:br/><w:t>break</w:t><w:tab/><w:t>tab</w:t>"
                               "<w:delText>deleted</w:delText></w:r></w:p>"));
  ExtractionResult result = extractor_.extract(path, 1000);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.method, "docx");
  EXPECT_EQ(result.text, "Dear customer,\nItem\n价格\nLine\nbreak\ttab");
}

// Whatever the file holds, the returned text must be valid UTF-8, or turning it into a Python str
// would fail.
TEST_F(ContentExtractorTest, ReturnsWellFormedTextFromMalformedDocuments) {
  auto path = folder_.path() / "odd.docx";
  testing::write_zip(path, testing::docx_parts("<w:p><w:r><w:t>bad \xFF\xFE bytes</w:t></w:r></w:p>"));
  ExtractionResult result = extractor_.extract(path, 1000);
  // Each bad byte is replaced on its own, so two of them give two U+FFFD characters.
  EXPECT_EQ(result.text, "bad \uFFFD\uFFFD bytes");

  // A file name on Linux is a string of bytes and need not be UTF-8; \xE9 alone is not. The four
  // control bytes are no readable text, so the result is the description, which quotes the name
  // and has to be repaired too.
  auto unnamed = folder_.write("caf\xE9.dat", std::string("\0\x01\x02\x03", 4));
  ExtractionResult described = extractor_.extract(unnamed, 1000);
  EXPECT_NE(described.text.find("caf\uFFFD.dat"), std::string::npos) << described.text;
}

// A cell with t="s" holds an index into the shared strings: 0 is "Name", 1 "Amount" and 2 "差旅".
// Index 99 is beyond the three strings and adds neither text nor a trailing tab. The boolean 1
// reads as TRUE, cells are parted by tabs, and an empty line parts the sheets.
TEST_F(ContentExtractorTest, ReadsWorkbooksWithSharedStringsInSheetOrder) {
  auto path = folder_.path() / "budget.xlsx";
  testing::write_zip(
      path, testing::xlsx_parts({"Name", "Amount", "差旅"},
                                {{"Summary", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
                                             "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\"><v>1250.5</v></c></row>"},
                                 {"Notes", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>checked</t></is></c>"
                                           "<c r=\"B1\" t=\"b\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>99</v></c></row>"}}));
  ExtractionResult result = extractor_.extract(path, 1000);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.text, "Summary\nName\tAmount\n差旅\t1250.5\n\nNotes\nchecked\tTRUE");
}

// Slides are parted by an empty line, like the sheets of a workbook.
TEST_F(ContentExtractorTest, ReadsSlidesInShowOrder) {
  auto path = folder_.path() / "deck.pptx";
  testing::write_zip(path, testing::pptx_parts({"Opening slide", "Second slide", "Closing slide"}));
  ExtractionResult result = extractor_.extract(path, 1000);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.text, "Opening slide\n\nSecond slide\n\nClosing slide");
}

// Parentheses delimit strings inside a PDF, so "(EUR)" also checks that escaped ones come through.
// Lines end with a newline and pages are parted by an empty line.
TEST_F(ContentExtractorTest, ReadsThePdfTextLayerPageByPage) {
  auto path = folder_.write("invoice.pdf", testing::make_pdf({{{"Invoice 2024-117", "Total due (EUR): 300"}},
                                                               {{"Page two"}}}));
  ExtractionResult result = extractor_.extract(path, 1000);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.method, "pdf");
  EXPECT_EQ(result.text, "Invoice 2024-117\nTotal due (EUR): 300\n\nPage two");

  // "Invoice" is exactly 7 characters. The same file was read in full just before, so this also
  // shows that an earlier, longer result does not leak into a smaller request.
  ExtractionResult cut = extractor_.extract(path, 7);
  EXPECT_EQ(cut.text, "Invoice");
  EXPECT_TRUE(cut.truncated);
}

TEST_F(ContentExtractorTest, RecognisesScannedPdfPagesUnlessInSpeedModeForAnOnlineModel) {
  PixPtr picture(testing::render_text_picture({"QUARTERLY SALES REPORT", "NORTH REGION 2024"}));
  // The page has a picture and no lines of text, which is what a scanner produces; without a text
  // layer only OCR can read it.
  auto path = folder_.write("scan.pdf", testing::make_pdf({{{}, picture.get()}}));

  ExtractionResult read = extractor_.extract(path, 1000);
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.method, "pdf+ocr");
  EXPECT_NE(letters_of(read.text).find("quarterlysalesreport"), std::string::npos) << read.text;

  ExtractorConfig fast;
  fast.speed_mode = true;
  // A second extractor is needed because the settings are fixed at construction. Its cache is its
  // own, so the text recognised above cannot be served here.
  ContentExtractor fast_extractor(fast);
  ExtractionResult skipped = fast_extractor.extract(path, 1000);
  EXPECT_EQ(skipped.text, "");
  EXPECT_NE(skipped.error.find("no text layer"), std::string::npos);

  // The built-in model reads scans whatever the folder's size.
  ExtractorConfig builtin = fast;
  // speed_mode is still true in this copy, so it is the address alone that brings the OCR back.
  builtin.api_base = "builtin://local";
  ContentExtractor builtin_extractor(builtin);
  EXPECT_EQ(builtin_extractor.extract(path, 1000).method, "pdf+ocr");
}

// The same picture goes through every format, so a failure points to the decoder and not to the
// recognition. The upper-case .JPG checks that the case of a suffix does not matter.
TEST_F(ContentExtractorTest, RecognisesTextInImagesOfEveryFormat) {
  PixPtr picture(testing::render_text_picture({"INVOICE NUMBER 4711", "PAID IN FULL"}));
  struct Format {
    const char* name;
    int code;
  };
  for (const Format& format : {Format{"photo.png", IFF_PNG}, Format{"photo.JPG", IFF_JFIF_JPEG},
                               Format{"photo.bmp", IFF_BMP}, Format{"photo.tiff", IFF_TIFF_ZIP},
                               Format{"photo.webp", IFF_WEBP}, Format{"photo.gif", IFF_GIF}}) {
    auto path = folder_.write(format.name, testing::encode_picture(picture.get(), format.code));
    ExtractionResult result = extractor_.extract(path, 1000);
    EXPECT_EQ(result.error, "") << format.name;
    EXPECT_EQ(result.method, "ocr");
    EXPECT_NE(letters_of(result.text).find("invoicenumber4711"), std::string::npos)
        << format.name << ": " << result.text;
  }

  // A new pix is all zeros, which is black at 8 bits a pixel, so it is filled with 255 to be white
  // paper. A picture without any text must come back as an error and not as empty success.
  PixPtr blank(pixCreate(300, 200, 8));
  pixSetAllArbitrary(blank.get(), 255);
  auto blank_path = folder_.write("blank.png", testing::encode_picture(blank.get(), IFF_PNG));
  EXPECT_NE(extractor_.extract(blank_path, 1000).error, "");
}

// Both pictures have over 60 million pixels, yet only the PNG is refused. A JPEG can be scaled
// down while it is being decoded, so its full size never has to be held in memory.
TEST_F(ContentExtractorTest, RefusesPictureBombsAndDecodesHugePhotosReduced) {
  PixPtr bomb(pixCreate(8000, 8000, 8));  // 64 million pixels in a file of a few kilobytes
  pixSetAllArbitrary(bomb.get(), 255);
  auto bomb_path = folder_.write("bomb.png", testing::encode_picture(bomb.get(), IFF_PNG));
  // Frees the 64 MB of pixels before the next large picture is built.
  bomb.reset();
  EXPECT_NE(extractor_.extract(bomb_path, 1000).error.find("too large"), std::string::npos);

  PixPtr text(testing::render_text_picture({"INVOICE NUMBER 4711"}));
  // One factor for both directions keeps the letters in proportion while the width grows to 9000.
  float scale = 9000.0f / static_cast<float>(pixGetWidth(text.get()));
  PixPtr wide(pixScale(text.get(), scale, scale));
  // White margins above and below bring the height to about 7000, so 9000 x 7000 gives 63 million
  // pixels. The scaled text must be lower than 7000, or the margin would turn negative.
  int margin = (7000 - pixGetHeight(wide.get())) / 2;
  PixPtr huge(pixAddBorderGeneral(wide.get(), 0, 0, margin, margin, 255));  // 63 million pixels
  wide.reset();
  // Guards the test itself: if the rendered text changed its shape and the picture came out
  // smaller, the check below would pass without covering the reduced decoding.
  ASSERT_GT(static_cast<double>(pixGetWidth(huge.get())) * pixGetHeight(huge.get()), 60e6);
  auto photo_path = folder_.write("huge.jpg", testing::encode_picture(huge.get(), IFF_JFIF_JPEG));
  huge.reset();
  ExtractionResult photo = extractor_.extract(photo_path, 1000);
  EXPECT_EQ(photo.error, "");
  EXPECT_NE(letters_of(photo.text).find("invoicenumber4711"), std::string::npos) << photo.text;
}

// The three versions are all 13 bytes long, so the size never gives a change away and the
// modification time alone decides.
TEST_F(ContentExtractorTest, CacheServesUnchangedFilesAndNoticesChanges) {
  auto path = folder_.write("notes.txt", "first version");
  // Taken before the first extraction, so that the original times can be put back after the file
  // is rewritten.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  EXPECT_EQ(extractor_.extract(path, 100).text, "first version");

  // Same size and same modification time: the cached text is served.
  folder_.write("notes.txt", "other version");
  // utimensat takes the access time first and the modification time second; index 1 is the one
  // moved further down.
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // Returning the old text is the expected result: it proves that the cache answered and the file
  // was not read again.
  EXPECT_EQ(extractor_.extract(path, 100).text, "first version");
  // A different limit is a different entry.
  EXPECT_EQ(extractor_.extract(path, 5).text, "other");

  // A new modification time means the file is read again.
  times[1].tv_sec += 10;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(extractor_.extract(path, 100).text, "other version");

  // Rewritten with unchanged size and times, the file looks the same as before, so only
  // clear_cache() can bring the new text to light.
  folder_.write("notes.txt", "third version");
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  extractor_.clear_cache();
  EXPECT_EQ(extractor_.extract(path, 100).text, "third version");
}

// Eight threads read twelve files three times over, 288 extractions in all, through one extractor,
// mixing OCR, PDF and plain text.
TEST_F(ContentExtractorTest, ServesManyThreadsAtOnce) {
  PixPtr picture(testing::render_text_picture({"SHARED EXTRACTOR"}));
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 4; ++i) {
    paths.push_back(folder_.write("image" + std::to_string(i) + ".png",
                                  testing::encode_picture(picture.get(), IFF_PNG)));
    paths.push_back(folder_.write("doc" + std::to_string(i) + ".pdf",
                                  testing::make_pdf({{{"Document number " + std::to_string(i)}}})));
    paths.push_back(folder_.write("text" + std::to_string(i) + ".txt", "text file " + std::to_string(i)));
  }
  // One slot for each thread, so the threads can note failures without a lock. The slots are read
  // only after every thread has been joined.
  std::vector<std::string> failures(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < failures.size(); ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
          // Each thread starts one file further on: thread 0 with image0.png, thread 1 with
          // doc0.pdf. Different readers thus run side by side, and files are asked for both before
          // and after another thread has cached them.
          const auto& path = paths[(i + t) % paths.size()];
          ExtractionResult result = extractor_.extract(path, 200);
          if (!result.error.empty() || result.text.empty()) failures[t] += path.filename().string() + " ";
          // Empties the cache once, in the second round, while the other threads may be reading
          // from it or adding to it.
          if (t == 0 && round == 1 && i == 3) extractor_.clear_cache();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace content_extraction
