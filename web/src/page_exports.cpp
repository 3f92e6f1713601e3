// The functions the page's worker calls in the core: one open library (ViewerSession), its
// stepping, and the core's export, sheet, animation and edit operations on it. Results that are
// more than a number are left in static buffers the worker reads from the module's memory before
// its next call; texts are returned as C strings that live until the next call.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "animation/animation_frames.h"
#include "colour/colour_mapping.h"
#include "colour/library_remap.h"
#include "exchange/export_image.h"
#include "exchange/export_range.h"
#include "exchange/file_naming.h"
#include "exchange/import_image.h"
#include "library/library_format.h"
#include "library/palette.h"
#include "library/placement_edit.h"
#include "library/record_loader.h"
#include "platform/integer_text.h"
#include "sheet/cell_picture.h"
#include "sheet/sheet_render.h"
#include "viewer_session.h"

using namespace vorl;

namespace {

web::ViewerSession& Session() {
  static web::ViewerSession session;
  return session;
}

std::string& Text() {
  static std::string text;
  return text;
}

const char* SetText(std::string text) {
  Text() = std::move(text);
  return Text().c_str();
}

// The shown image for the page: [has library, type, last index, position, width, height,
// placement X, placement Y, empty slot, prev enabled, next enabled, pixels, stride, invert].
int32_t gState[14];
CellPicture gCell;
int32_t gCellState[5];
Bitmap8 gPicture;  // pictures lent to the page: a sheet row, an animation frame
int32_t gPictureState[7];
SheetLayout gSheetLayout;
int gSheetFirst = 0;
int gSheetLast = -1;
bool gSheetInvert = false;
AnimationLayout gAnimation;

int32_t* FillPictureState(const Bitmap8& picture, int x = 0, int y = 0) {
  gPictureState[0] = picture.Width();
  gPictureState[1] = picture.Height();
  gPictureState[2] = picture.Stride();
  gPictureState[3] = static_cast<int32_t>(reinterpret_cast<uintptr_t>(picture.Bits()));
  gPictureState[4] = x;
  gPictureState[5] = y;
  gPictureState[6] = 0;
  return gPictureState;
}

}  // namespace

extern "C" {

// Opening in steps (ViewerSession::BeginOpen): while vorl_walk_wanted() is more than 0 the page
// reads at least that many bytes of the file at vorl_walk_position() (positions and lengths as
// doubles: a library may pass 4 GiB) and hands them over with vorl_walk_take; vorl_open_finish
// then shows the first image. 0 from either end: vorl_message() says why; 1 from vorl_open_finish:
// vorl_message() is what to tell of a file cut short, or empty.
EMSCRIPTEN_KEEPALIVE int vorl_open_begin(const char* path, const char* shownName) {
  return Session().BeginOpen(path, shownName) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE double vorl_walk_wanted() {
  const LibraryWalk* walk = Session().Walk();
  return walk != nullptr && walk->WantsBytes() ? static_cast<double>(walk->WantedBytes()) : 0;
}

EMSCRIPTEN_KEEPALIVE double vorl_walk_position() {
  const LibraryWalk* walk = Session().Walk();
  return walk != nullptr ? static_cast<double>(walk->Position()) : 0;
}

// length < 0: the read failed.
EMSCRIPTEN_KEEPALIVE void vorl_walk_take(const uint8_t* bytes, double length) {
  if (LibraryWalk* walk = Session().Walk()) walk->Take(bytes, static_cast<int64_t>(length));
}

EMSCRIPTEN_KEEPALIVE int vorl_open_finish() { return Session().FinishOpen() ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE void vorl_close() { Session().Close(); }

EMSCRIPTEN_KEEPALIVE const char* vorl_message() { return Session().Message().c_str(); }

EMSCRIPTEN_KEEPALIVE int32_t* vorl_state() {
  web::ViewerSession& s = Session();
  const LibraryIndex& index = s.Index();
  const auto slot = static_cast<size_t>(s.Current());
  const bool inRange = s.HasLibrary() && s.Current() >= 0 && s.Current() < index.SlotCount();
  const Bitmap8& picture = s.Picture();
  int32_t values[] = {s.HasLibrary() ? 1 : 0,
                      s.Type(),
                      index.LastIndex,
                      s.Position(),
                      inRange ? index.Widths[slot] : 0,
                      inRange ? index.Heights[slot] : 0,
                      inRange ? index.PlacementX[slot] : 0,
                      inRange ? index.PlacementY[slot] : 0,
                      s.EmptyShown() ? 1 : 0,
                      s.PrevEnabled() ? 1 : 0,
                      s.NextEnabled() ? 1 : 0,
                      static_cast<int32_t>(reinterpret_cast<uintptr_t>(picture.Bits())),
                      picture.Stride(),
                      s.Invert() ? 1 : 0};
  for (size_t i = 0; i < std::size(values); ++i) gState[i] = values[i];
  // The picture's own size (an oversized record shows empty, its index entry then 0 as well).
  gState[4] = inRange ? index.Widths[slot] : 0;
  return gState;
}

// The picture's size as loaded (the index's sizes are what the labels show).
EMSCRIPTEN_KEEPALIVE int vorl_picture_width() { return Session().Picture().Width(); }
EMSCRIPTEN_KEEPALIVE int vorl_picture_height() { return Session().Picture().Height(); }

EMSCRIPTEN_KEEPALIVE void vorl_next() { Session().Next(); }
EMSCRIPTEN_KEEPALIVE void vorl_prev() { Session().Prev(); }
EMSCRIPTEN_KEEPALIVE void vorl_jump(int32_t number) { Session().Jump(number); }
EMSCRIPTEN_KEEPALIVE void vorl_set_position(int32_t position) { Session().SetPosition(position); }
EMSCRIPTEN_KEEPALIVE void vorl_set_invert(int invert) { Session().SetInvert(invert != 0); }
EMSCRIPTEN_KEEPALIVE void vorl_set_skip_empty(int skip) { Session().SetSkipEmpty(skip != 0); }

// The built-in palette as 256 × (red, green, blue).
EMSCRIPTEN_KEEPALIVE const uint8_t* vorl_palette() {
  static uint8_t rgb[768];
  const Palette256& palette = BuiltInPalette();
  for (size_t i = 0; i < 256; ++i) {
    rgb[i * 3] = palette[i].red;
    rgb[i * 3 + 1] = palette[i].green;
    rgb[i * 3 + 2] = palette[i].blue;
  }
  return rgb;
}

// One contact sheet cell: [empty slot, width, height, stride, pixels], or nullptr on a failed
// read (the message is then vorl_text's).
EMSCRIPTEN_KEEPALIVE int32_t* vorl_cell(int32_t image, int cell) {
  web::ViewerSession& s = Session();
  const Status status =
      DecodeCellPicture(s.Library(), s.Type(), s.Index(), image + 1, cell, 1, gCell);
  if (!status) {
    SetText(status.Message());
    return nullptr;
  }
  gCellState[0] = gCell.EmptySlot ? 1 : 0;
  gCellState[1] = gCell.Fit.Width;
  gCellState[2] = gCell.Fit.Height;
  gCellState[3] = gCell.Stride;
  gCellState[4] = static_cast<int32_t>(reinterpret_cast<uintptr_t>(gCell.Pixels.data()));
  return gCellState;
}

EMSCRIPTEN_KEEPALIVE const char* vorl_text() { return Text().c_str(); }

// Export of the shown image as the window does it: the BMP at bitmapPath and its placement file
// in Placements beside it. Returns 1, or 0 with the failure in vorl_text.
EMSCRIPTEN_KEEPALIVE int vorl_export_shown(const char* bitmapPath) {
  web::ViewerSession& s = Session();
  const LibraryIndex& index = s.Index();
  if (!s.HasLibrary() || s.Current() < 0 || s.Current() >= index.SlotCount()) return 0;
  const auto slot = static_cast<size_t>(s.Current());
  // The picture as shown (an imported one keeps its indexes until it is loaded again).
  const Status status =
      ExportImage(s.Picture(), bitmapPath, index.PlacementX[slot], index.PlacementY[slot]);
  SetText(status.Message());
  return status ? 1 : 0;
}

// Export Range into folder; returns the number of images written, or -1 with the failure (or a
// range outside the library, with an empty text) in vorl_text.
EMSCRIPTEN_KEEPALIVE int vorl_export_range(int32_t first, int32_t last, int32_t offset,
                                           const char* folder) {
  web::ViewerSession& s = Session();
  if (!ExportRangeAccepted(s.Index(), first, last)) {
    SetText("");
    return -1;
  }
  Bitmap8 picture;
  picture.SetPalette(BuiltInPalette());
  const ExportRangeOutcome outcome = ExportRange(s.Library(), s.Type(), s.Index(), first, last,
                                                 offset, folder, s.Invert(), nullptr, picture);
  SetText(outcome.Result.Message());
  return outcome.Result ? outcome.Written : -1;
}

// A sprite sheet of images first..last: its size [width, height] or nullptr when it is refused
// (the reason in vorl_text); then vorl_sheet_row draws it one row of cells at a time.
EMSCRIPTEN_KEEPALIVE int32_t* vorl_sheet_begin(int32_t first, int32_t last, int columns, int cell,
                                               int invert, const char* name) {
  gSheetLayout = SheetLayout{};
  gSheetLayout.Columns = columns;
  gSheetLayout.Cell = cell;
  gSheetFirst = first;
  gSheetLast = last;
  gSheetInvert = invert != 0;
  const int64_t count = int64_t{last} - first + 1;
  if (const Status size = CheckSheetSize(gSheetLayout, count, name); !size) {
    // What to change, in the page's own questions (Columns, Cell size).
    SetText(size.Message() + (SheetSideTooLarge(gSheetLayout, count) == SheetSide::Width
                                  ? " Use fewer columns or a smaller cell size."
                                  : " Use more columns, a smaller cell size or a shorter range."));
    return nullptr;
  }
  gPictureState[0] = static_cast<int32_t>(gSheetLayout.Width());
  gPictureState[1] = static_cast<int32_t>(gSheetLayout.Height(count));
  gPictureState[2] = static_cast<int32_t>(gSheetLayout.Rows(count));
  return gPictureState;
}

EMSCRIPTEN_KEEPALIVE int32_t* vorl_sheet_row(int32_t row) {
  web::ViewerSession& s = Session();
  const Status status = RenderSheetRow(s.Library(), s.Type(), s.Index(), gSheetFirst, gSheetLast,
                                       gSheetLayout, row, gSheetInvert, gPicture);
  if (!status) {
    SetText(status.Message());
    return nullptr;
  }
  return FillPictureState(gPicture);
}

// The atlas lines of the sheet begun last, one a line.
EMSCRIPTEN_KEEPALIVE const char* vorl_sheet_atlas() {
  std::string lines;
  for (const AtlasEntry& entry :
       SheetAtlas(Session().Index(), gSheetFirst, gSheetLast, gSheetLayout)) {
    lines += AtlasLine(entry) + "\n";
  }
  return SetText(std::move(lines));
}

// Play Range: lays out images first..last, returns [canvas width, canvas height, frames,
// origin x, origin y].
EMSCRIPTEN_KEEPALIVE int32_t* vorl_animation_layout(int32_t first, int32_t last, int placements) {
  gAnimation = LayOutAnimation(Session().Index(), first, last, placements != 0);
  gPictureState[0] = gAnimation.CanvasWidth;
  gPictureState[1] = gAnimation.CanvasHeight;
  gPictureState[2] = static_cast<int32_t>(gAnimation.Frames.size());
  gPictureState[3] = gAnimation.OriginX;
  gPictureState[4] = gAnimation.OriginY;
  return gPictureState;
}

// Frame k of the layout: [width, height, stride, pixels, x, y, image].
EMSCRIPTEN_KEEPALIVE int32_t* vorl_animation_frame(int32_t k, int invert) {
  web::ViewerSession& s = Session();
  const AnimationFrame& frame = gAnimation.Frames.at(static_cast<size_t>(k));
  gPicture.SetPalette(BuiltInPalette());
  const int64_t offset = s.Index().Offsets[static_cast<size_t>(frame.Image) + 1];
  (void)LoadRecordPixels(s.Library(), s.Type(), offset, frame.Width, frame.Height, invert != 0,
                         gPicture);  // a frame that cannot be read plays with 0 where it was
  int32_t* state = FillPictureState(gPicture, frame.X, frame.Y);
  state[6] = frame.Image;
  return state;
}

// Placement X (axis 0) or Y (axis 1) of the shown record, written into the library.
EMSCRIPTEN_KEEPALIVE int vorl_edit_placement(int axis, int32_t value) {
  web::ViewerSession& s = Session();
  LibraryIndex& index = s.Index();
  if (!s.HasLibrary() || !index.HoldsRecord(s.Current())) return 0;
  const auto slot = static_cast<size_t>(s.Current());
  const auto v = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
  const Status written = WritePlacementField(s.Library(), index.Offsets[slot],
                                             axis == 0 ? PlacementAxis::X : PlacementAxis::Y, v);
  SetText(written.Message());
  if (!written) return 0;
  (axis == 0 ? index.PlacementX : index.PlacementY)[slot] = v;
  return 1;
}

// Import of the BMP at bitmapPath into the shown record: 1 imported; 2 refused (the information
// box's text in vorl_text); 0 failed (the error in vorl_text).
EMSCRIPTEN_KEEPALIVE int vorl_import(const char* bitmapPath) {
  web::ViewerSession& s = Session();
  const ImportOutcome outcome =
      ImportBitmap(s.Library(), s.Type(), s.Index(), s.Current(), bitmapPath, &s.Picture());
  SetText(outcome.Result.Message());
  if (outcome.Imported()) return 1;
  return outcome.Refusal != ImportRefusal::None ? 2 : 0;
}

// Colour Replace over images start..end with the mapping lines given one a line: the number of
// images rewritten, or -1 with the message in vorl_text.
EMSCRIPTEN_KEEPALIVE int vorl_remap(const char* startText, const char* endText, const char* lines) {
  web::ViewerSession& s = Session();
  ImageRange range;
  if (const Status checked = CheckRemapRange(startText, endText, s.Index().LastIndex, range);
      !checked) {
    SetText(checked.Message());
    return -1;
  }
  std::vector<std::string> list;
  std::string all = lines;
  for (size_t from = 0; from <= all.size();) {
    const size_t end = std::min(all.find('\n', from), all.size());
    list.push_back(all.substr(from, end - from));
    from = end + 1;
  }
  ColourMapping mapping;
  if (const Status parsed = ParseMappingLines(list, mapping); !parsed) {
    SetText(parsed.Message());
    return -1;
  }
  const RemapResult result =
      RemapLibrary(s.Library(), s.Type(), s.Index().Offsets, range.Start, range.End, mapping);
  SetText(result.Outcome.Message());
  s.Reload();
  return result.Outcome ? result.ImagesDone : -1;
}

// The mapping line for a drop of palette entry index onto slot, as the dialog lists it.
EMSCRIPTEN_KEEPALIVE const char* vorl_mapping_line(int slot, int index) {
  return SetText(MappingLine(CapturePalette(BuiltInPalette()), static_cast<uint8_t>(slot),
                             static_cast<uint8_t>(index)));
}

// The program's conversion of typed text to a number: 1 and the value in *value, or 0.
EMSCRIPTEN_KEEPALIVE int vorl_parse_integer(const char* text, int32_t* value) {
  return ParseInteger(text, *value) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* vorl_file_name(int32_t number) {
  return SetText(FormatFileName(number));
}

}  // extern "C"
