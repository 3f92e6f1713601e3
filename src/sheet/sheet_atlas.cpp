/*
 * Builds the JSON text that tells where each picture lies in a sheet. AtlasJson walks the entries
 * and puts the text together from small helpers for numbers, rectangles and quoted strings. IsUtf8
 * and SheetPathFromAtlas serve the caller beforehand: the sheet's name must be made relative and
 * checked before AtlasJson quotes it, since JsonString passes bytes from 0x80 up through
 * unchanged.
 */
#include "sheet/sheet_atlas.h"

#include <cstdio>
#include <filesystem>

#include "exchange/file_naming.h"
#include "vorl_version.h"

namespace vorl {

namespace {

// Enough digits that pivot × side gives the placement back for any side a record can have.
std::string Number(double value) {
  if (value == 0) return "0";  // never "-0"
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// A null x leaves out the position, giving a bare size such as {"w": 64, "h": 32}; y is then not
// read either.
std::string Rect(const char* x, int64_t xValue, const char* y, int64_t yValue, int64_t w,
                 int64_t h) {
  std::string text = "{";
  if (x != nullptr) {
    text += std::string("\"") + x + "\": " + std::to_string(xValue) + ", \"" + y +
            "\": " + std::to_string(yValue) + ", ";
  }
  return text + "\"w\": " + std::to_string(w) + ", \"h\": " + std::to_string(h) + "}";
}

}  // namespace

std::string AtlasFrameName(int image) { return FormatFileName(image); }

bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code = lead & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, which must be a valid index before the loop
    // below reads it.
    if (i + static_cast<size_t>(extra) >= text.size()) return false;  // cut short
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: 0xC3 0xA9 gives 3, then 3 * 64 + 0x29 = 0xE9.
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + '"';
}

std::string SheetPathFromAtlas(const std::string& sheetPath, const std::string& atlasPath) {
  namespace fs = std::filesystem;
  std::error_code error;
  // Both paths are made absolute and normalised first, because lexically_relative compares path
  // parts as text and does not consult the disk.
  const fs::path sheet = fs::absolute(sheetPath, error).lexically_normal();
  const fs::path folder = fs::absolute(atlasPath, error).lexically_normal().parent_path();
  const fs::path relative = sheet.lexically_relative(folder);
  // The relative path is empty when none can be formed, as between two drives; the bare file name
  // is used then.
  return (relative.empty() ? sheet.filename() : relative).generic_string();
}

std::string AtlasJson(const LibraryIndex& index, const std::vector<AtlasEntry>& atlas,
                      const AtlasSheet& sheet) {
  std::string json = "{\"frames\": {";
  bool first = true;
  for (const AtlasEntry& entry : atlas) {
    // Besides leaving out empty slots, this keeps zero sides away from the pivot divisions below.
    if (entry.Rect.Width == 0 || entry.Rect.Height == 0) continue;
    // Image numbers start at 0 while their slots in the index start at 1.
    const auto slot = static_cast<size_t>(entry.Image) + 1;
    // The record's own size, not the drawn one, so the pivot does not depend on shrinking: a
    // placement of -24 in a width of 48 gives 0.5.
    const double width = index.Widths[slot];
    const double height = index.Heights[slot];
    json += first ? "\n  " : ",\n  ";
    first = false;
    json += JsonString(AtlasFrameName(entry.Image)) + ": {\"frame\": " +
            Rect("x", entry.Rect.X, "y", entry.Rect.Y, entry.Rect.Width, entry.Rect.Height) +
            ", \"rotated\": false, \"trimmed\": false, \"spriteSourceSize\": " +
            Rect("x", 0, "y", 0, entry.Rect.Width, entry.Rect.Height) + ", \"sourceSize\": " +
            Rect(nullptr, 0, nullptr, 0, entry.Rect.Width, entry.Rect.Height) +
            ", \"pivot\": {\"x\": " + Number(-index.PlacementX[slot] / width) +
            ", \"y\": " + Number(-index.PlacementY[slot] / height) + "}}";
  }
  json += "\n},\n\"meta\": {\"app\": \"vorl-wil\", \"version\": " + JsonString(VORL_VERSION) +
          ", \"image\": " + JsonString(sheet.Image) + ", \"format\": " + JsonString(sheet.Format) +
          ", \"size\": " + Rect(nullptr, 0, nullptr, 0, sheet.Width, sheet.Height) +
          ", \"scale\": \"1\"}\n}\n";
  return json;
}

}  // namespace vorl
