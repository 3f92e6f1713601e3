#pragma once

#include <string>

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

}  // namespace vorl
