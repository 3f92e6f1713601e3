#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/library_file.h"
#include "library/library_index.h"
#include "library/library_walk.h"
#include "platform/file_stream.h"
#include "platform/progress.h"
#include "support/recording_progress.h"
#include "support/test_library.h"

namespace vorl::test {

// A library written from records, opened in the given mode and walked, as the window holds it.
struct WalkedLibrary {
  WalkedLibrary(const std::string& path, int libraryType, const std::vector<TestRecord>& records,
                FileMode mode = FileMode::ReadWrite)
      : Path(path) {
    WriteTestLibrary(path, libraryType, records);
    EXPECT_TRUE(OpenLibraryStream(path, mode, File, Type));
    EXPECT_EQ(Type, libraryType);
    EXPECT_TRUE(WalkLibrary(File, Type, Index));
  }

  std::string Path;
  FileStream File;
  int Type = 0;
  LibraryIndex Index;
};

}  // namespace vorl::test
