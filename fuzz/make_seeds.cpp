// vorl-fuzz-seeds: writes the seed corpus of every fuzz target (fuzz/corpus/<target>/) with the
// program's own writers, so that each target starts from small files the program itself makes.
// Usage: vorl-fuzz-seeds FOLDER (the folder that holds one subfolder per target).

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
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

void PutU32(Bytes& bytes, size_t at, uint32_t value) { vorl::WriteU32(bytes.data() + at, value); }

// Offsets in the encoder's 8-bit BMP: height, compression, image size, first pixel byte.
constexpr size_t kHeightAt = 22;
constexpr size_t kCompressionAt = 30;
constexpr size_t kImageSizeAt = 34;
constexpr size_t kPixelsAt = 14 + 40 + 256 * 4;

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
                             "fuzz_mapping", "fuzz_journal"}) {
    ok = MakeFolder(root + "/" + target) && ok;
  }
  ok = ok && WriteBmpSeeds(root + "/fuzz_bmp");
  ok = ok && WriteLibrarySeed(root + "/fuzz_library/type1-5-records-cut.wil", 1);
  ok = ok && WriteLibrarySeed(root + "/fuzz_library/type2-5-records-cut.wil", 2);
  ok = ok && WritePlacementSeeds(root + "/fuzz_placement");
  ok = ok && WriteSettingsSeed(root + "/fuzz_settings/typed-values.conf");
  ok = ok && WriteMappingSeeds(root + "/fuzz_mapping");
  ok = ok && WriteJournalSeeds(root + "/fuzz_journal");
  if (!ok) {
    std::cerr << "vorl-fuzz-seeds: cannot write the seeds under " << root << '\n';
    return 1;
  }
  return 0;
}
