#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "library/library_index.h"
#include "library/library_walk.h"
#include "platform/bitmap8.h"
#include "platform/file_stream.h"
#include "platform/status.h"

namespace vorl::web {

// The page's open library and the image it shows, stepped as the desktop window steps: Next and
// Prev with Skip Empty Slots, Jump, and the image scroll bar (Page Up/Down, Home, End). The
// pictures are the core's (LoadRecordPicture); the page only draws what this holds.
class ViewerSession {
 public:
  static constexpr int kPageStep = 10;  // the image scroll bar's page step

  // Opens the library at path (type from byte 0), walks its record heads and shows the first image
  // as the window does, in steps, for the page's reader, whose reads of the user's file answer
  // later: BeginOpen opens the stream and starts the walk, the page hands Walk() the bytes it wants
  // until it wants no more, and FinishOpen ends the walk and shows the first image. On failure
  // (either step) the session holds no library and Message() says why in the window's words
  // ("Error opening <name>" and the reason). After an open that succeeded, Message() is what the
  // window says of a file cut short (ShortfallText), or empty.
  bool BeginOpen(const std::string& path, const std::string& shownName);
  LibraryWalk* Walk() { return FWalk.get(); }
  bool FinishOpen();
  void Close();
  bool HasLibrary() const { return FOpen; }
  const std::string& Message() const { return FMessage; }

  void Next();
  void Prev();
  // Jumps to an image number; a number outside the library or an empty record slot does nothing.
  void Jump(int32_t number);
  // The image scroll bar moved to position (clamped to 0..LastIndex); nothing when it stays.
  void SetPosition(int32_t position);
  void StepPage(int direction) { SetPosition(Position() + direction * kPageStep); }
  void First() { SetPosition(0); }
  void Last() { SetPosition(FIndex.LastIndex); }

  // Invert Background re-shows the image (index 0 as 255); Skip Empty Slots applies to the steps.
  void SetInvert(bool invert);
  void SetSkipEmpty(bool skip) { FSkipEmpty = skip; }
  bool Invert() const { return FInvert; }

  int Current() const { return FCurrent; }         // the shown slot: image number + 1
  int Position() const { return FCurrent - 1; }    // the image scroll bar's position
  bool EmptyShown() const { return FEmptyShown; }  // the label says " <empty slot>"
  bool PrevEnabled() const { return FPrevEnabled; }
  bool NextEnabled() const { return FNextEnabled; }
  int Type() const { return FType; }
  const Bitmap8& Picture() const { return FPicture; }
  Bitmap8& Picture() { return FPicture; }
  FileStream& Library() { return FLibrary; }
  LibraryIndex& Index() { return FIndex; }

  // Reloads the shown image from the file (after an edit changed its pixels).
  void Reload();

 private:
  bool LoadAndTestEmpty(bool (*isEmpty)(int width, int height));
  void FinishStep(bool empty);

  FileStream FLibrary;
  LibraryIndex FIndex;
  std::unique_ptr<LibraryWalk> FWalk;  // between BeginOpen and FinishOpen
  std::string FPath;
  std::string FShownName;
  Bitmap8 FPicture;
  std::string FMessage;
  int FType = 1;
  int FCurrent = 0;
  bool FOpen = false;
  bool FInvert = false;
  bool FSkipEmpty = true;
  bool FEmptyShown = false;
  bool FPrevEnabled = false;
  bool FNextEnabled = false;
};

}  // namespace vorl::web
