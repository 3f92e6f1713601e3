// Damage to undo journal entries: a library gets three edits (a placement edit, an edit of the
// kind the input picks, another placement edit), one entry is damaged as the input says (bits
// flipped, cut short, a stretch zeroed), the last edits may have been undone first; then the
// journal is opened again and everything is tried: roll back, undo until refused, redo until
// refused. The library must only ever be in a state one of its edits produced, and no damaged
// entry may be deleted.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "builder/library_merge.h"
#include "colour/library_remap.h"
#include "fuzz_check.h"
#include "journal/journal.h"
#include "library/demo_library.h"
#include "library/library_file.h"
#include "library/library_walk.h"
#include "library/placement_edit.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

struct Files {
  Bytes Library;
  Bytes Index;
  bool operator==(const Files&) const = default;
};

// One edit kind's scene, made once: the files before the damage, the journal's entries, and the
// states the library went through.
struct Scene {
  std::string Folder;
  Files Start;
  std::vector<std::string> EntryNames;
  std::vector<Bytes> Entries;
  std::vector<Files> States;
  std::string JournalFolder;
};

std::string Root() {
  static const std::string root = [] {
    std::string pattern = (fs::temp_directory_path() / "vorl-fuzz-journal-XXXXXX").string();
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }();
  return root;
}

Files Now(const std::string& folder) {
  return {ReadBytes(folder + "/lib.wil"), ReadBytes(folder + "/lib.wix")};
}

bool Edit(const std::string& folder, vorl::Journal& journal, int kind, int value) {
  vorl::FileStream library;
  int type = 0;
  vorl::LibraryIndex index;
  if (!vorl::OpenLibraryStream(folder + "/lib.wil", vorl::FileMode::ReadWrite, library, type) ||
      !vorl::WalkLibrary(library, type, index) || !journal.Open(library, {}, folder + "/state") ||
      !journal.Begin(library, vorl::EditKind::Placement, "edit " + std::to_string(value))) {
    return false;
  }
  vorl::Status status;
  if (kind == 0) {
    status = vorl::WritePlacementField(library, index.Offsets[1], vorl::PlacementAxis::X,
                                       static_cast<int16_t>(value), journal.Log());
  } else if (kind == 1) {
    vorl::ColourMapping mapping;
    for (int v = 0; v < 256; ++v) mapping.Add(static_cast<uint8_t>(v), static_cast<uint8_t>(v ^ 5));
    status = vorl::RemapLibrary(library, type, index.Offsets, 0, index.LastIndex, mapping, nullptr,
                                journal.Log(), 64)
                 .Outcome;
  } else {
    const vorl::MergeResult merged = vorl::MergeLibrary(
        library, type, folder + "/lib.wil", folder + "/other.wil", nullptr, journal.Log());
    status = merged.Outcome == vorl::MergeOutcome::Merged ? vorl::Status::Ok() : merged.Failure;
  }
  return status && journal.Finish(library);
}

Scene MakeScene(int kind) {
  Scene scene;
  scene.Folder = Root() + "/kind" + std::to_string(kind);
  fs::create_directories(scene.Folder);
  VORL_FUZZ_CHECK(vorl::WriteDemoLibrary(scene.Folder + "/lib.wil", scene.Folder + "/lib.wix", 2));
  VORL_FUZZ_CHECK(
      vorl::WriteDemoLibrary(scene.Folder + "/other.wil", scene.Folder + "/other.wix", 2));
  scene.Start = Now(scene.Folder);
  scene.States.push_back(scene.Start);
  vorl::Journal journal;
  VORL_FUZZ_CHECK(Edit(scene.Folder, journal, 0, 11));
  scene.States.push_back(Now(scene.Folder));
  VORL_FUZZ_CHECK(Edit(scene.Folder, journal, kind, 0));
  scene.States.push_back(Now(scene.Folder));
  VORL_FUZZ_CHECK(Edit(scene.Folder, journal, 0, 12));
  scene.States.push_back(Now(scene.Folder));
  scene.JournalFolder = journal.Folder();
  for (const vorl::JournalEntry& entry : journal.Entries()) {
    scene.EntryNames.push_back(entry.FilePath);
    scene.Entries.push_back(ReadBytes(entry.FilePath));
  }
  VORL_FUZZ_CHECK(scene.Entries.size() == 3);
  return scene;
}

bool Holds(const Scene& scene, const Files& files) {
  return std::find(scene.States.begin(), scene.States.end(), files) != scene.States.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static std::vector<Scene> scenes = {MakeScene(0), MakeScene(1), MakeScene(2)};
  Scene& scene = scenes[data[0] % scenes.size()];
  const int undone = data[1] % 3;  // edits undone before the damage
  const size_t victim = data[2] % 3;
  data += 3;
  size -= 3;

  // The scene as it was made: the files after the three edits, the entries, nothing else.
  WriteBytes(scene.Folder + "/lib.wil", scene.States[3].Library);
  WriteBytes(scene.Folder + "/lib.wix", scene.States[3].Index);
  fs::remove_all(scene.JournalFolder);
  fs::create_directories(scene.JournalFolder);
  fs::permissions(scene.JournalFolder, fs::perms::owner_all);
  for (size_t n = 0; n < scene.Entries.size(); ++n) {
    WriteBytes(scene.EntryNames[n], scene.Entries[n]);
    fs::permissions(scene.EntryNames[n], fs::perms::owner_read | fs::perms::owner_write);
  }
  vorl::FileStream library;
  int type = 0;
  VORL_FUZZ_CHECK(
      vorl::OpenLibraryStream(scene.Folder + "/lib.wil", vorl::FileMode::ReadWrite, library, type));
  {
    vorl::Journal journal;
    VORL_FUZZ_CHECK(journal.Open(library, {}, scene.Folder + "/state"));
    for (int n = 0; n < undone; ++n) VORL_FUZZ_CHECK(journal.Undo(library));
  }
  // The damage: records of 4 bytes, offset (u16, scaled to the entry) and what to do there.
  const std::string& path = scene.EntryNames[victim];
  Bytes entry = ReadBytes(path);
  for (size_t at = 0; at + 4 <= size && !entry.empty(); at += 4) {
    const size_t offset = (size_t{data[at]} | size_t{data[at + 1]} << 8) % entry.size();
    switch (data[at + 2] % 3) {
      case 0:
        entry[offset] ^= data[at + 3] | 1;
        break;
      case 1:
        entry.resize(offset);
        break;
      default:
        std::fill_n(entry.begin() + static_cast<long>(offset),
                    std::min<size_t>(data[at + 3] % 64 + 1, entry.size() - offset), uint8_t{0});
    }
  }
  WriteBytes(path, entry);

  vorl::Journal journal;
  VORL_FUZZ_CHECK(journal.Open(library, {}, scene.Folder + "/state"));
  std::vector<uint64_t> damaged;
  for (const vorl::JournalEntry& listed : journal.Entries()) {
    if (!listed.Sound()) damaged.push_back(listed.Number);
  }
  VORL_FUZZ_CHECK(Holds(scene, Now(scene.Folder)));
  if (journal.Interrupted() != nullptr) (void)journal.RollBack(library);
  VORL_FUZZ_CHECK(Holds(scene, Now(scene.Folder)));
  for (int step = 0; step < 4 && journal.Undo(library); ++step) {
    VORL_FUZZ_CHECK(Holds(scene, Now(scene.Folder)));
  }
  VORL_FUZZ_CHECK(Holds(scene, Now(scene.Folder)));
  for (int step = 0; step < 4 && journal.Redo(library); ++step) {
    VORL_FUZZ_CHECK(Holds(scene, Now(scene.Folder)));
  }
  VORL_FUZZ_CHECK(Holds(scene, Now(scene.Folder)));
  for (const uint64_t number : damaged) {
    const std::string name = scene.EntryNames[number - 1];
    VORL_FUZZ_CHECK(fs::exists(name) || fs::exists(name + ".damaged"));
  }
  return 0;
}
