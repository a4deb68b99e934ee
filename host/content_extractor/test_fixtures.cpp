/*
 * Builds the inputs for extractor tests: temporary folders, re-encoded text, pictures of text, PDF
 * files and Office packages. Pictures are drawn with Leptonica and can be encoded alone or
 * embedded in a hand-written PDF. The Office builders return maps from part name to content, which
 * a test can alter before write_zip packs them into an archive. Markup passed to those builders is
 * inserted unescaped, so callers must supply valid XML.
 */
#include "host/content_extractor/test_fixtures.h"

#include <iconv.h>
#include <leptonica/allheaders.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace content_extraction::testing {

TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  // The process id separates test programs running at once, and the counter separates folders
  // within one process.
  path_ = std::filesystem::temp_directory_path() /
          ("content_extractor_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  // A folder left behind by an earlier process with the same id would otherwise bring its old
  // files into this test.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  // The overload with an error code reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Replaces an existing file of that name. Only the temporary folder itself is created, so a name
// with a subfolder needs that subfolder to exist already.
std::filesystem::path TempFolder::write(const std::string& name, const std::string& bytes) const {
  std::filesystem::path file = path_ / name;
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot create " + file.string());
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  return file;
}

std::string encode_as(const std::string& utf8, const char* encoding) {
  iconv_t converter = iconv_open(encoding, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("unknown encoding");
  // Four output bytes per input byte cover ASCII turned into UTF-32, and the 8 spare bytes leave
  // room for a byte order mark; "Hi" gets a buffer of 16.
  std::string out(utf8.size() * 4 + 8, '\0');
  // The iconv interface takes a non-const pointer although it only advances through the input.
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  std::size_t rc = iconv(converter, &in, &in_left, &out_ptr, &out_left);
  iconv_close(converter);
  // Also reached when the input is not valid UTF-8, not just when the target encoding lacks a
  // character.
  if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("text not representable");
  // out_left counts the unused bytes, so this cuts the zero padding from the end.
  out.resize(out.size() - out_left);
  return out;
}

// Draws black text on white, one string per line, and hands the picture to the caller, who must
// destroy it.
Pix* render_text_picture(const std::vector<std::string>& lines) {
  L_BMF* font = bmfCreate(nullptr, 12);
  const l_int32 line_height = 50;
  l_int32 widest = 0;
  for (const auto& line : lines) {
    l_int32 width = 0;
    bmfGetStringWidth(font, line.c_str(), &width);
    widest = std::max(widest, width);
  }
  // Leaves 30 pixels on either side of the widest line. Two lines give a height of 140 with
  // baselines at 50 and 100, before the doubling below.
  Pix* small = pixCreate(widest + 60, line_height * static_cast<l_int32>(lines.size()) + 40, 8);
  pixSetAllArbitrary(small, 255);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // y is the baseline of the line.
    pixSetTextline(small, font, lines[i].c_str(), 0, 30, 50 + line_height * static_cast<l_int32>(i), nullptr,
                   nullptr);
  }
  bmfDestroy(&font);
  // At twice the size the bitmap font reads like a clean 12 pt scan.
  Pix* picture = pixScale(small, 2.0f, 2.0f);
  pixDestroy(&small);
  return picture;
}

// Takes one of Leptonica's IFF_ format values. The picture stays with the caller, and the encoded
// bytes are copied before Leptonica's buffer is freed.
std::string encode_picture(Pix* picture, int format) {
  l_uint8* data = nullptr;
  size_t size = 0;
  if (pixWriteMem(&data, &size, picture, format) != 0) throw std::runtime_error("image encoding failed");
  std::string bytes(reinterpret_cast<char*>(data), size);
  lept_free(data);
  return bytes;
}

namespace {

std::string escape_pdf_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Parentheses delimit a PDF string and a backslash escapes within it, so a(b) must become
    // a\(b\) to be read as text.
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Gives one byte per pixel, row by row from the top, as an 8-bit DeviceGray image expects. Reading
// pixel by pixel leaves out the padding and word order of Leptonica's rows. The picture must be 8
// bits deep for the values to fit.
std::string grey_pixels(Pix* picture) {
  std::string pixels;
  l_int32 width = pixGetWidth(picture), height = pixGetHeight(picture);
  for (l_int32 y = 0; y < height; ++y) {
    for (l_int32 x = 0; x < width; ++x) {
      l_uint32 value = 0;
      pixGetPixel(picture, x, y, &value);
      pixels += static_cast<char>(value);
    }
  }
  return pixels;
}

}  // namespace

// Assembles the file in two passes: first the object bodies, whose numbers follow from their place
// in the vector, then the bytes with the offset of each object, which the cross-reference table
// needs. Pages may hold text, a picture or both; pictures are only read, not taken over.
std::string make_pdf(const std::vector<PdfPage>& pages) {
  // Objects: 1 catalog, 2 page tree, 3 font, then per page: page, contents, image.
  std::vector<std::string> objects(3);
  std::string kids;
  for (const PdfPage& page : pages) {
    // Object numbers start at 1, so an object's number is its index plus one. The first page gets
    // 4, 5 and 6, the second 7, 8 and 9.
    int page_id = static_cast<int>(objects.size()) + 1;
    int contents_id = page_id + 1;
    int image_id = page_id + 2;
    kids += std::to_string(page_id) + " 0 R ";
    std::string content;
    for (std::size_t i = 0; i < page.text_lines.size(); ++i) {
      // Coordinates are in points from the bottom of the page: the first line sits at y = 720, the
      // second at 690, both 72 from the left.
      content += "BT /F1 18 Tf 72 " + std::to_string(720 - 30 * static_cast<int>(i)) + " Td (" +
                 escape_pdf_text(page.text_lines[i]) + ") Tj ET\n";
    }
    std::string image_object;
    if (page.picture != nullptr) {
      l_int32 width = pixGetWidth(page.picture), height = pixGetHeight(page.picture);
      // 468 is the page width of 612 less 72 on each side. A picture of 936 by 468 is shown 234
      // high, with its lower edge at 700 - 234 = 466, so the top edge is at 700 whatever its
      // height.
      double shown_height = 468.0 * height / width;
      content += "q 468 0 0 " + std::to_string(shown_height) + " 72 " + std::to_string(700 - shown_height) +
                 " cm /Im1 Do Q\n";
      std::string pixels = grey_pixels(page.picture);
      // Pixel data can contain any byte sequence, even one that looks like endstream, so a reader
      // depends on the exact /Length.
      image_object = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                     std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
                     std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream";
    } else {
      // Keeps three objects per page, so that the numbering holds and the page's reference to Im1
      // has a target; the page content does not draw it.
      image_object = "<< >>";
    }
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                      "/XObject << /Im1 " + std::to_string(image_id) + " 0 R >> >> /Contents " +
                      std::to_string(contents_id) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    objects.push_back(image_object);
  }
  // The reserved first three objects are filled in now because the page tree needs the complete
  // list of kids.
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

  // The comment line of bytes above 127 marks the file as binary for tools that would otherwise
  // treat it as text.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it points at the object's number; the header is 15
    // bytes long, which is the offset of object 1.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  // The count is one higher than the number of objects because entry 0, the head of the free list,
  // belongs to the table.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    // Each entry must be exactly 20 bytes, since readers find entry n by multiplication; the space
    // before the newline makes up the length.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Creates the archive or replaces an existing one, with one entry per map item in name order.
// Nothing reaches the disk until zip_close, and every failure throws.
void write_zip(const std::filesystem::path& path, const std::map<std::string, std::string>& parts) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create zip " + path.string());
  for (const auto& [name, content] : parts) {
    // libzip reads the buffer at zip_close, so it must outlive this loop: parts does.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      // A source belongs to the archive only once it has been added, so here it must be freed
      // separately; freeing null does nothing. Discarding then drops the archive without writing
      // it.
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + name);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write zip " + path.string());
}

namespace {

const char* kXmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* kOfficeRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Each entry carries the same type, so a reader can tell the parts apart only by Id and Target.
// Targets are relative to the folder of the document that owns the list.
std::string relationships(const std::vector<std::pair<std::string, std::string>>& id_and_target) {
  std::string xml = std::string(kXmlHeader) + "<Relationships xmlns=\"" + kRelationshipsNs + "\">";
  for (const auto& [id, target] : id_and_target) {
    xml += "<Relationship Id=\"" + id + "\" Type=\"" + kOfficeRelNs + "/part\" Target=\"" + target + "\"/>";
  }
  return xml + "</Relationships>";
}

}  // namespace

// The smallest package that leads from the root relationships to a Word document. body_xml is
// placed directly inside w:body and should use the w prefix declared here.
std::map<std::string, std::string> docx_parts(const std::string& body_xml) {
  return {
      {"[Content_Types].xml", std::string(kXmlHeader) +
                                  "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                  "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                                  "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"_rels/.rels", relationships({{"rId1", "word/document.xml"}})},
      {"word/document.xml",
       std::string(kXmlHeader) +
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           body_xml + "</w:body></w:document>"},
  };
}

// Each sheet is a pair of its name and the rows of its sheetData. Cells refer to shared strings by
// position, the first being 0, so the order of shared_strings matters.
std::map<std::string, std::string> xlsx_parts(const std::vector<std::string>& shared_strings,
                                              const std::vector<std::pair<std::string, std::string>>& sheets) {
  std::map<std::string, std::string> parts;
  std::string strings = std::string(kXmlHeader) +
                        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (const auto& text : shared_strings) strings += "<si><t>" + text + "</t></si>";
  parts["xl/sharedStrings.xml"] = strings + "</sst>";
  std::string workbook = std::string(kXmlHeader) +
                         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                         "xmlns:r=\"" + kOfficeRelNs + "\"><sheets>";
  std::vector<std::pair<std::string, std::string>> targets;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    std::string id = "rId" + std::to_string(i + 1);
    // Parts are numbered against the workbook order, to prove the order comes from the list.
    std::string part = "worksheets/sheet" + std::to_string(sheets.size() - i) + ".xml";
    workbook += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" + id + "\"/>";
    targets.emplace_back(id, part);
    parts["xl/" + part] = std::string(kXmlHeader) +
                          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "<sheetData>" + sheets[i].second + "</sheetData></worksheet>";
  }
  parts["xl/workbook.xml"] = workbook + "</sheets></workbook>";
  parts["xl/_rels/workbook.xml.rels"] = relationships(targets);
  return parts;
}

// Slides are numbered backwards as the sheets are: of three texts, the first shown goes to
// slide3.xml and the last to slide1.xml. Sorting by part name would therefore give the reverse of
// the show order, which stands only in the slide list.
std::map<std::string, std::string> pptx_parts(const std::vector<std::string>& slide_texts_in_show_order) {
  std::map<std::string, std::string> parts;
  std::string presentation = std::string(kXmlHeader) +
                             "<p:presentation xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
                             "xmlns:r=\"" + kOfficeRelNs + "\"><p:sldIdLst>";
  std::vector<std::pair<std::string, std::string>> targets;
  const std::size_t count = slide_texts_in_show_order.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::string id = "rId" + std::to_string(i + 10);
    std::string part = "slides/slide" + std::to_string(count - i) + ".xml";
    // The format reserves slide ids below 256, so numbering starts there; the link to the part is
    // the separate r:id, which starts at rId10.
    presentation += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"" + id + "\"/>";
    targets.emplace_back(id, part);
    parts["ppt/" + part] =
        std::string(kXmlHeader) +
        "<p:sld xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><p:cSld><p:spTree><p:sp><p:txBody>"
        "<a:p><a:r><a:t>" + slide_texts_in_show_order[i] + "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
  }
  parts["ppt/presentation.xml"] = presentation + "</p:sldIdLst></p:presentation>";
  parts["ppt/_rels/presentation.xml.rels"] = relationships(targets);
  return parts;
}

}  // namespace content_extraction::testing
