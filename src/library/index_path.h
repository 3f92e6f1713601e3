#pragma once

#include <string>

#include "platform/status.h"

namespace vorl {

// The index file that belongs to a library file: the library's path with its last three
// characters replaced by "wix", each letter in the case of the library's letter at the same place
// ("/work/Items.wil" → "/work/Items.wix", "/work/ITEMS.WIL" → "/work/ITEMS.WIX").
//
// Files copied from other systems often differ in the case of their extensions, so when no file of
// exactly that name exists, an existing file in the same folder whose name differs only in the
// case of those three letters is taken instead ("ITEMS.WIL" finds "ITEMS.wix"). When none exists
// either, the derived name is returned: a new index keeps the case of the library's name.
std::string IndexPathOf(const std::string& libraryPath);

// Refuses a library that is its own index file, indexPath being the index beside it (IndexPathOf):
// a library whose name ends in "wix" already, so that its index's name is its own, or an index name
// that leads to the library file itself (a link). A command that opens the index beside a library
// (Merge, Build New Library) asks first: otherwise the library's own lock refuses the second open,
// which reads as another program holding the file. Refused with the text to show; Ok when the
// index is another file (or there is none).
Status CheckIndexIsNotTheLibrary(const std::string& libraryPath, const std::string& indexPath);

}  // namespace vorl
