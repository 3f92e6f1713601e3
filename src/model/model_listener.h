#pragma once

namespace vorl {

// What a view of the viewing model is told. The model calls its listeners synchronously, on the
// thread the operation that changed it ran on, once the operation has ended (never from inside
// one, so a listener reads a model that is whole again), each announcement at most once per
// operation and in this order: LibraryChanged, ImagesChanged, CurrentChanged, HistoryChanged,
// OptionsChanged. A listener must not call the model's operations from inside an announcement.
class ModelListener {
 public:
  virtual ~ModelListener() = default;
  // The library was opened, re-walked (after an undo, a redo, a merge or a restore), replaced or
  // closed: every view starts again from the model's state.
  virtual void LibraryChanged() {}
  // The records of images first..last changed in the file (pixels or placements); the index is
  // current. A view of the shown image redraws when the shown one lies in the range.
  virtual void ImagesChanged(int /*first*/, int /*last*/) {}
  // The shown image changed, or the same one was shown again (read anew: a step, a re-show, an
  // import into it, Invert Background): its number (Current() - 1), picture, empty-slot mark,
  // the scroll bar's position and the enabled states of Prev and Next are to be read again.
  virtual void CurrentChanged(int /*image*/) {}
  // What Undo and Redo would do next, whether history is kept, or whether it can be cleared.
  virtual void HistoryChanged() {}
  // Zoom, Auto Centre, Apply Placements, Invert Background or Skip Empty Slots.
  virtual void OptionsChanged() {}
};

}  // namespace vorl
