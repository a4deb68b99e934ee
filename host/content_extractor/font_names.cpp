// Font files: family and style names, from every face a collection holds, read with
// FreeType (which the PDF renderer loads anyway).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>
#include <vector>

#include "host/content_extractor/document_text_builder.h"
#include "host/content_extractor/readers.h"

namespace content_extraction {
namespace {

struct LibraryCloser {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceCloser {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// A collection of hundreds of faces says no more than its first few.
constexpr FT_Long kMaxFaces = 16;

}  // namespace

// Returns at most kMaxFaces names after a heading line; family, style and title metadata come from
// the first face alone.
ExtractionResult read_font_names(const std::string& data, std::size_t max_chars) {
  FT_Library raw_library = nullptr;
  if (FT_Init_FreeType(&raw_library) != 0) return failure("font reader unavailable", "font");
  std::unique_ptr<FT_LibraryRec_, LibraryCloser> library(raw_library);
  ExtractionResult result;
  result.method = "font";
  std::vector<std::string> faces;
  // The real number is known only once a face is open, so the loop starts with a bound of 1 and
  // widens it from num_faces after the first pass.
  FT_Long count = 1;
  for (FT_Long index = 0; index < std::min(count, kMaxFaces); ++index) {
    FT_Face raw_face = nullptr;
    // FreeType reads the font in place rather than copying it, so data must outlive every face
    // opened here.
    if (FT_New_Memory_Face(library.get(), reinterpret_cast<const FT_Byte*>(data.data()),
                           static_cast<FT_Long>(data.size()), index, &raw_face) != 0) {
      // Only a failure on the first face rejects the file; a later one ends the list and keeps the
      // names already read.
      if (index == 0) return failure("not a readable font", "font");
      break;
    }
    // Declared inside the loop, so each face is closed before the library that owns it.
    std::unique_ptr<FT_FaceRec_, FaceCloser> face(raw_face);
    count = face->num_faces;
    std::string family = face->family_name != nullptr ? face->family_name : "";
    std::string style = face->style_name != nullptr ? face->style_name : "";
    if (index == 0) {
      if (!family.empty()) result.metadata["family"] = family;
      if (!style.empty()) result.metadata["style"] = style;
      if (!family.empty()) result.metadata["title"] = family + (style.empty() ? "" : " " + style);
    }
    faces.push_back(family + (style.empty() ? "" : " " + style));
  }
  DocumentTextBuilder builder(max_chars);
  // Uses the collection's own count, not the number listed: 40 faces give "Font collection of 40
  // faces:" followed by 16 names.
  builder.append(count > 1 ? "Font collection of " + std::to_string(count) + " faces:" : "Font:");
  for (const auto& face : faces) {
    builder.end_line();
    builder.append(face);
  }
  result.text = builder.finish(result.truncated);
  return result;
}

}  // namespace content_extraction
