#pragma once

#include <cstddef>
#include <list>
#include <unordered_map>

#include "sheet/cell_picture.h"

namespace vorl {

// The cell pictures decoded last, keyed by image number, within a byte budget: when a new one
// would pass it, the least recently used go first. A library of any size thus costs at most the
// budget (plus the one picture being added).
class CellCache {
 public:
  explicit CellCache(size_t budgetBytes) : FBudget(budgetBytes) {}

  // The picture of an image, or nullptr; a hit counts as a use. The pointer stays valid until the
  // next Put, Forget or Clear.
  const CellPicture* Find(int image);
  const CellPicture& Put(int image, CellPicture picture);
  // Drops images first..last (they changed in the file).
  void Forget(int first, int last);
  void Clear();

  size_t Bytes() const { return FBytes; }
  size_t Budget() const { return FBudget; }
  size_t Count() const { return FEntries.size(); }

 private:
  struct Entry {
    int Image = 0;
    CellPicture Picture;
  };
  using Order = std::list<Entry>;  // most recently used first

  void Drop(Order::iterator entry);

  size_t FBudget;
  size_t FBytes = 0;
  Order FOrder;
  std::unordered_map<int, Order::iterator> FEntries;
};

}  // namespace vorl
