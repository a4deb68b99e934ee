#pragma once
// Small real files for the extractor's tests, made from scratch: hand-written PDFs,
// Office packages zipped with libzip, and images of rendered text.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct Pix;

namespace content_extraction::testing {

// A fresh, empty folder under the system's temporary folder, removed on destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

// utf8 converted to the named character set (iconv names: "GB18030", "UTF-16LE").
std::string encode_as(const std::string& utf8, const char* encoding);

// Black text lines on white, grey levels, large enough for OCR. The caller owns the Pix.
Pix* render_text_picture(const std::vector<std::string>& lines);
// format is a Leptonica IFF_ code such as IFF_PNG or IFF_JFIF_JPEG.
std::string encode_picture(Pix* picture, int format);

struct PdfPage {
  std::vector<std::string> text_lines;  // a text layer in Helvetica (ASCII only)
  Pix* picture = nullptr;               // drawn as an 8-bit grey image, not as text
};
std::string make_pdf(const std::vector<PdfPage>& pages);

// A zip archive holding the given part names and contents.
void write_zip(const std::filesystem::path& path, const std::map<std::string, std::string>& parts);

std::map<std::string, std::string> docx_parts(const std::string& body_xml);
std::map<std::string, std::string> xlsx_parts(const std::vector<std::string>& shared_strings,
                                              const std::vector<std::pair<std::string, std::string>>& sheets);
std::map<std::string, std::string> pptx_parts(const std::vector<std::string>& slide_texts_in_show_order);

}  // namespace content_extraction::testing
