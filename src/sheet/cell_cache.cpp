/*
 * Keeps decoded pictures in a list ordered by use, with a map from image number to list position
 * for lookup. Put, Forget and Drop keep the list, the map and the byte total in step.
 */
#include "sheet/cell_cache.h"

#include <utility>
#include <vector>

namespace vorl {

const CellPicture* CellCache::Find(int image) {
  const auto found = FEntries.find(image);
  if (found == FEntries.end()) return nullptr;
  // Splicing moves the node without copying, so the iterator held in the map stays valid.
  FOrder.splice(FOrder.begin(), FOrder, found->second);
  return &found->second->Picture;
}

const CellPicture& CellCache::Put(int image, CellPicture picture) {
  if (const auto found = FEntries.find(image); found != FEntries.end()) Drop(found->second);
  // Measured before the move below; moving a vector keeps its capacity, so Drop later subtracts
  // the same amount.
  const size_t bytes = picture.Bytes();
  while (!FOrder.empty() && FBytes + bytes > FBudget) Drop(std::prev(FOrder.end()));
  FOrder.push_front({image, std::move(picture)});
  FEntries[image] = FOrder.begin();
  FBytes += bytes;
  return FOrder.front().Picture;
}

void CellCache::Forget(int first, int last) {
  if (last < first) return;
  // A small range is looked up; a large one is found by one pass over what is held.
  if (static_cast<size_t>(last - first) < FEntries.size()) {
    for (int image = first; image <= last; ++image) {
      if (const auto found = FEntries.find(image); found != FEntries.end()) Drop(found->second);
    }
    return;
  }
  // Collected first, because Drop erases the list node that the loop stands on.
  std::vector<Order::iterator> doomed;
  for (auto entry = FOrder.begin(); entry != FOrder.end(); ++entry) {
    if (entry->Image >= first && entry->Image <= last) doomed.push_back(entry);
  }
  for (const auto entry : doomed) Drop(entry);
}

void CellCache::Clear() {
  FOrder.clear();
  FEntries.clear();
  FBytes = 0;
}

void CellCache::Drop(Order::iterator entry) {
  FBytes -= entry->Picture.Bytes();
  // The map goes first: the key is read from the list node, which the next line destroys.
  FEntries.erase(entry->Image);
  FOrder.erase(entry);
}

}  // namespace vorl
