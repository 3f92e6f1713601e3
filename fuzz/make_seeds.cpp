// vorl-fuzz-seeds: writes the seed corpus of every fuzz target (fuzz/corpus/<target>/) with the
// program's own writers, so that each target starts from small files the program itself makes.
// Usage: vorl-fuzz-seeds FOLDER (the folder that holds one subfolder per target).

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "colour/colour_mapping.h"
#include "exchange/placement_file.h"
#include "library/library_format.h"
#include "library/library_writer.h"
#include "library/palette.h"
#include "platform/bitmap8.h"
#include "platform/bmp_codec.h"
#include "platform/file_stream.h"
#include "platform/little_endian.h"
#include "platform/png_codec.h"
#include "platform/settings_store.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool MakeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  return WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

// A small picture in the built-in palette whose pixels differ from row to row and column to column.
vorl::Bitmap8 Pattern(int width, int height) {
  vorl::Bitmap8 picture(width, height);
  picture.SetPalette(vorl::BuiltInPalette());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.SetPixel(x, y, static_cast<uint8_t>(x * 16 + y * 3));
  }
  return picture;
}

void PutU32(Bytes& bytes, size_t at, uint32_t value) {
  vorl::StoreLE<uint32_t>(bytes.data() + at, value);
}

// Offsets in the encoder's 8-bit BMP: height, compression, image size, first pixel byte.
constexpr size_t kHeightAt = 22;
constexpr size_t kCompressionAt = 30;
constexpr size_t kImageSizeAt = 34;
constexpr size_t kPixelsAt = 14 + 40 + 256 * 4;

void PutU16(Bytes& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendU32(Bytes& bytes, uint32_t value) {
  PutU16(bytes, static_cast<uint16_t>(value));
  PutU16(bytes, static_cast<uint16_t>(value >> 16));
}

// A bottom-up true-colour BMP with a 40-byte header, pixels of varied colours; with bit fields,
// the masks of B-G-R-X follow the header.
Bytes TrueColourBmp(int width, int height, int bitsPerPixel, bool bitFields) {
  const uint32_t stride = static_cast<uint32_t>((width * bitsPerPixel + 31) / 32 * 4);
  const uint32_t pixelsAt = 14 + 40 + (bitFields ? 12 : 0);
  Bytes bmp = {'B', 'M'};
  AppendU32(bmp, pixelsAt + stride * static_cast<uint32_t>(height));
  AppendU32(bmp, 0);
  AppendU32(bmp, pixelsAt);
  AppendU32(bmp, 40);
  AppendU32(bmp, static_cast<uint32_t>(width));
  AppendU32(bmp, static_cast<uint32_t>(height));
  PutU16(bmp, 1);
  PutU16(bmp, static_cast<uint16_t>(bitsPerPixel));
  AppendU32(bmp, bitFields ? 3 : 0);
  for (int i = 0; i < 5; ++i) AppendU32(bmp, 0);
  if (bitFields) {
    AppendU32(bmp, 0x00FF0000);
    AppendU32(bmp, 0x0000FF00);
    AppendU32(bmp, 0x000000FF);
  }
  for (int y = 0; y < height; ++y) {
    const size_t rowStart = bmp.size();
    for (int x = 0; x < width; ++x) {
      for (int channel = 0; channel < bitsPerPixel / 8; ++channel) {
        bmp.push_back(static_cast<uint8_t>(x * 80 + y * 40 + channel * 30));
      }
    }
    bmp.resize(rowStart + stride, 0);
  }
  return bmp;
}

bool WriteBmpSeeds(const std::string& folder) {
  bool ok = WriteBytes(folder + "/rgb8-5x3.bmp", vorl::EncodeBmp(Pattern(5, 3)));
  ok = WriteBytes(folder + "/rgb8-1x1.bmp", vorl::EncodeBmp(Pattern(1, 1))) && ok;

  // The same rows stored top row first (a negative height).
  Bytes topDown = vorl::EncodeBmp(Pattern(4, 2));
  PutU32(topDown, kHeightAt, static_cast<uint32_t>(-2));
  ok = WriteBytes(folder + "/rgb8-top-down-4x2.bmp", topDown) && ok;

  // The encoder's headers over an RLE8 stream: an encoded run, end of line, an absolute run of
  // three (padded to four), a delta, another run and the end-of-bitmap marker.
  Bytes rle = vorl::EncodeBmp(Pattern(6, 3));
  rle.resize(kPixelsAt);
  const Bytes stream = {4, 9, 0, 0, 0, 3, 1, 2, 3, 0, 0, 2, 1, 1, 2, 7, 0, 1};
  rle.insert(rle.end(), stream.begin(), stream.end());
  PutU32(rle, kCompressionAt, 1);
  PutU32(rle, kImageSizeAt, static_cast<uint32_t>(stream.size()));
  PutU32(rle, 2, static_cast<uint32_t>(rle.size()));
  ok = WriteBytes(folder + "/rle8-6x3.bmp", rle) && ok;

  // True colour: 24-bit B-G-R rows, and 32-bit with 8-bit bit fields behind a 40-byte header.
  ok = WriteBytes(folder + "/bgr24-3x2.bmp", TrueColourBmp(3, 2, 24, false)) && ok;
  ok = WriteBytes(folder + "/bitfields32-2x2.bmp", TrueColourBmp(2, 2, 32, true)) && ok;
  return ok;
}

// A PNG of the given kind written by libpng: rows of varied samples, 8 or 16 bits each.
bool WritePng(const std::string& path, int width, int height, int bitDepth, int colourType,
              bool interlaced, bool transparency) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               bitDepth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i) {
    palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 16),
                  static_cast<png_byte>(i * 7)};
  }
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 16);
  png_byte alphas[2] = {0, 128};
  png_color_16 transparent{};
  transparent.red = transparent.green = transparent.blue = transparent.gray = 1;
  if (transparency) png_set_tRNS(png, info, alphas, 2, &transparent);
  png_write_info(png, info);
  const int channels = colourType == PNG_COLOR_TYPE_RGB          ? 3
                       : colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                       : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                 : 1;
  const size_t rowBytes = (static_cast<size_t>(width) * channels * bitDepth + 7) / 8;
  std::vector<png_byte> row(rowBytes);
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<png_byte>(i * 29 + y * 53);
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

bool WritePngSeeds(const std::string& folder) {
  bool ok = vorl::SavePngFile(folder + "/indexed8-5x3.png", Pattern(5, 3)).IsOk();
  ok = vorl::SavePngFile(folder + "/indexed8-1x1.png", Pattern(1, 1)).IsOk() && ok;
  ok = WritePng(folder + "/indexed4-trns-6x2.png", 6, 2, 4, PNG_COLOR_TYPE_PALETTE, false, true) &&
       ok;
  ok = WritePng(folder + "/rgb8-4x3.png", 4, 3, 8, PNG_COLOR_TYPE_RGB, false, false) && ok;
  ok = WritePng(folder + "/rgba8-interlaced-9x9.png", 9, 9, 8, PNG_COLOR_TYPE_RGB_ALPHA, true,
                false) &&
       ok;
  ok = WritePng(folder + "/grey1-10x2.png", 10, 2, 1, PNG_COLOR_TYPE_GRAY, false, false) && ok;
  ok = WritePng(folder + "/grey-alpha16-3x3.png", 3, 3, 16, PNG_COLOR_TYPE_GRAY_ALPHA, false,
                false) &&
       ok;
  ok = WritePng(folder + "/rgb16-trns-2x2.png", 2, 2, 16, PNG_COLOR_TYPE_RGB, false, true) && ok;
  return ok;
}

// A library of a few small records: pictures of several sizes, a 0 × 0 record, and a last record
// cut short by the end of the file.
bool WriteLibrarySeed(const std::string& path, int libraryType) {
  const vorl::LibraryLayout layout = vorl::LayoutOf(libraryType);
  Bytes header(static_cast<size_t>(layout.LibraryHeaderSize), 0);
  header[0] = libraryType == 2 ? vorl::kType2Mark : 0x01;
  const std::string title = "fuzz seed";
  std::copy(title.begin(), title.end(), header.begin() + 2);

  vorl::FileStream out;
  if (!out.Open(path, vorl::FileMode::Create)) return false;
  vorl::SetImageCount(header, 5);
  if (!out.Write(header.data(), static_cast<int64_t>(header.size()))) return false;
  int64_t offset = 0;
  const struct {
    int Width, Height;
    int16_t X, Y;
  } records[] = {{3, 2, -1, 4}, {0, 0, 0, 0}, {1, 1, 7, -7}, {4, 4, -2, -2}, {5, 3, 10, 20}};
  for (const auto& record : records) {
    if (!vorl::WriteRecord(out, libraryType, Pattern(record.Width, record.Height), record.X,
                           record.Y, offset)) {
      return false;
    }
  }
  // Cut the last record in the middle of its pixels.
  return out.Truncate(out.Size() - 6).IsOk() && out.Close().IsOk();
}

bool WritePlacementSeeds(const std::string& folder) {
  bool ok = vorl::WritePlacementFile(folder + "/minus12-7.txt", -12, 7).IsOk();
  ok = vorl::WritePlacementFile(folder + "/zero-zero.txt", 0, 0).IsOk() && ok;
  ok = vorl::WritePlacementFile(folder + "/extremes.txt", 32767, -32768).IsOk() && ok;
  return ok;
}

bool WriteSettingsSeed(const std::string& path) {
  std::map<std::string, vorl::SettingsValue> values;
  values["Window"].Type = vorl::SettingsType::Binary;
  values["Window"].Binary = {0x00, 0x01, 0x7f, 0x80, 0xff};
  values["Zoom"].Type = vorl::SettingsType::Int32;
  values["Zoom"].Integer = -150;
  values["Last library"].Type = vorl::SettingsType::String;
  values["Last library"].Text = "/home/user/Données/\"Tiles\"\t\x01.wil";
  values[" odd=name "].Type = vorl::SettingsType::String;
  values[" odd=name "].Text = "line\nbreak\\";
  return WriteBytes(path, vorl::SettingsKey::Format(values));
}

bool WriteMappingSeeds(const std::string& folder) {
  const vorl::ColourTable colours = vorl::CapturePalette(vorl::BuiltInPalette());
  std::string list = vorl::MappingLine(colours, 4, 249) + "\n";
  list += vorl::MappingLine(colours, 0, 255) + "\n";
  list += vorl::MappingLine(colours, 249, 7) + "\n";
  bool ok = WriteBytes(folder + "/three-lines.txt", list);
  ok = WriteBytes(folder + "/one-line.txt", vorl::MappingLine(colours, 128, 16)) && ok;
  ok = WriteBytes(folder + "/hex-integer.txt", std::string("$FFFFFFFF")) && ok;
  ok = WriteBytes(folder + "/decimal-integer.txt", std::string("  -2147483648")) && ok;
  return ok;
}

// Journal damage: the edit kind, the edits undone first, the entry damaged, then 4-byte damages
// (offset low and high, what to do, a value).
bool WriteJournalSeeds(const std::string& folder) {
  bool ok = WriteBytes(folder + "/placement-flip.bin", Bytes{0, 0, 2, 40, 0, 0, 8});
  ok = WriteBytes(folder + "/remap-undone-cut.bin", Bytes{1, 2, 1, 200, 1, 1, 0}) && ok;
  ok = WriteBytes(folder + "/merge-zeroed.bin", Bytes{2, 1, 1, 90, 0, 2, 30, 7, 1, 0, 1}) && ok;
  // Once taken for an edit a crash cut short: the seal and a record of the newest entry flipped.
  ok = WriteBytes(folder + "/seal-and-piece-flipped.bin",
                  Bytes{0xfe, 0xe1, 0x02, 0xb8, 0xfe, 0x00, 0xf8, 0x01, 0xfe, 0xff, 0xf9}) &&
       ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Usage: vorl-fuzz-seeds FOLDER\n";
    return 2;
  }
  const std::string root = argv[1];
  bool ok = MakeFolder(root);
  for (const char* target : {"fuzz_bmp", "fuzz_library", "fuzz_placement", "fuzz_settings",
                             "fuzz_mapping", "fuzz_png", "fuzz_journal"}) {
    ok = MakeFolder(root + "/" + target) && ok;
  }
  ok = ok && WriteBmpSeeds(root + "/fuzz_bmp");
  ok = ok && WriteLibrarySeed(root + "/fuzz_library/type1-5-records-cut.wil", 1);
  ok = ok && WriteLibrarySeed(root + "/fuzz_library/type2-5-records-cut.wil", 2);
  ok = ok && WritePlacementSeeds(root + "/fuzz_placement");
  ok = ok && WriteSettingsSeed(root + "/fuzz_settings/typed-values.conf");
  ok = ok && WriteMappingSeeds(root + "/fuzz_mapping");
  ok = ok && WritePngSeeds(root + "/fuzz_png");
  ok = ok && WriteJournalSeeds(root + "/fuzz_journal");
  if (!ok) {
    std::cerr << "vorl-fuzz-seeds: cannot write the seeds under " << root << '\n';
    return 1;
  }
  return 0;
}
