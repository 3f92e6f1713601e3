#include "platform/compact_gif_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace vorl {

namespace {

// The table index that shows nothing: the control block of every frame names it.
constexpr uint8_t kNothing = 0;

// Frames of up to this many pixels are encoded every way that may pay; larger ones are judged
// without encoding twice, which would cost more time than the bytes are worth.
constexpr size_t kTrialPixels = 4096;

Status EncoderFailure(const std::string& path) {
  return Status(StatusCode::WriteFailed,
                "Cannot write to file " + path + ". The GIF encoder ran out of memory.");
}

}  // namespace

CompactGifWriter::CompactGifWriter() = default;
CompactGifWriter::~CompactGifWriter() = default;

CompactGifWriter::Box CompactGifWriter::Union(const Box& a, const Box& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
          std::max(a.Bottom, b.Bottom)};
}

Status CompactGifWriter::Open(const std::string& path, int canvasWidth, int canvasHeight,
                              const Palette256& palette, const std::array<bool, 256>& used,
                              int plays) {
  FPending = false;
  FUsed = used;
  FUsed[0] = true;
  // Entry 0 shows nothing; every other colour once, however many indexes show it.
  FColours.assign(1, palette[0]);
  FMap.fill(kNothing);
  for (size_t index = 1; index < 256; ++index) {
    if (!FUsed[index]) continue;
    const auto same = std::find(FColours.begin() + 1, FColours.end(), palette[index]);
    FMap[index] = static_cast<uint8_t>(same - FColours.begin());
    if (same == FColours.end()) FColours.push_back(palette[index]);
  }
  FColours.resize(static_cast<size_t>(GifTableSize(static_cast<int>(FColours.size()))));

  if (Status opened = FWriter.Open(path, canvasWidth, canvasHeight, FColours, plays); !opened) {
    return opened;
  }
  FWidth = canvasWidth;
  FHeight = canvasHeight;
  FEncoder = std::make_unique<GifImageEncoder>(static_cast<int>(FColours.size()));
  FWhole = int64_t{canvasWidth} * canvasHeight > kMaxPlannedPixels;
  if (!FWhole) {
    for (Canvas* canvas : {&FBase, &FShown, &FNext}) {
      canvas->Pixels.assign(static_cast<size_t>(canvasWidth) * canvasHeight, kNothing);
      canvas->Dirty = {};
    }
  }
  return Status::Ok();
}

void CompactGifWriter::ClearBox(Canvas& canvas, const Box& box) const {
  const int left = std::max(box.Left, canvas.Dirty.Left);
  const int right = std::min(box.Right, canvas.Dirty.Right);
  if (right <= left) return;
  const int top = std::max(box.Top, canvas.Dirty.Top);
  const int bottom = std::min(box.Bottom, canvas.Dirty.Bottom);
  for (int y = top; y < bottom; ++y) {
    std::memset(canvas.Pixels.data() + static_cast<size_t>(y) * FWidth + left, kNothing,
                static_cast<size_t>(right - left));
  }
}

int CompactGifWriter::Compose(const Bitmap8& picture, int x, int y, Canvas& canvas) const {
  ClearBox(canvas, canvas.Dirty);
  std::array<bool, 256> seen{};
  Box dirty{x + picture.Width(), y + picture.Height(), x, y};  // empty until a pixel shows
  for (int row = 0; row < picture.Height(); ++row) {
    const uint8_t* from = picture.ScanLine(row);
    uint8_t* to = canvas.Pixels.data() + static_cast<size_t>(y + row) * FWidth + x;
    for (int column = 0; column < picture.Width(); ++column) {
      seen[from[column]] = true;
      to[column] = FMap[from[column]];
    }
    int first = 0;
    while (first < picture.Width() && to[first] == kNothing) ++first;
    if (first == picture.Width()) continue;
    int last = picture.Width() - 1;
    while (to[last] == kNothing) --last;
    dirty.Left = std::min(dirty.Left, x + first);
    dirty.Right = std::max(dirty.Right, x + last + 1);
    dirty.Top = std::min(dirty.Top, y + row);
    dirty.Bottom = y + row + 1;
  }
  canvas.Dirty = dirty.Empty() ? Box{} : dirty;
  canvas.Shows.fill(false);
  for (size_t index = 0; index < 256; ++index) {
    if (!seen[index]) continue;
    if (!FUsed[index]) return static_cast<int>(index);
    canvas.Shows[FMap[index]] = true;
  }
  return -1;
}

// The box of the pixels of area for which differs(from, to) holds.
template <typename Differs>
CompactGifWriter::Box CompactGifWriter::FindBox(const Canvas& from, const Canvas& to,
                                                const Box& area, Differs differs) const {
  int left = area.Right;
  int right = area.Left;
  int top = area.Bottom;
  int bottom = area.Top;
  for (int y = area.Top; y < area.Bottom; ++y) {
    const size_t row = static_cast<size_t>(y) * FWidth;
    const uint8_t* a = from.Pixels.data() + row;
    const uint8_t* b = to.Pixels.data() + row;
    // Where the rows are the same, neither box has a pixel; memcmp tells fast.
    if (std::memcmp(a + area.Left, b + area.Left, static_cast<size_t>(area.Right - area.Left)) ==
        0) {
      continue;
    }
    int x = area.Left;
    while (x < area.Right && !differs(a[x], b[x])) ++x;
    if (x == area.Right) continue;
    int last = area.Right - 1;
    while (!differs(a[last], b[last])) --last;
    left = std::min(left, x);
    right = std::max(right, last + 1);
    top = std::min(top, y);
    bottom = y + 1;
  }
  if (right <= left) return {};
  return {left, top, right, bottom};
}

CompactGifWriter::Box CompactGifWriter::ChangedBox(const Canvas& from, const Canvas& to) const {
  return FindBox(from, to, Union(from.Dirty, to.Dirty),
                 [](uint8_t a, uint8_t b) { return a != b; });
}

CompactGifWriter::Box CompactGifWriter::ClearedBox(const Canvas& from, const Canvas& to) const {
  return FindBox(from, to, from.Dirty,
                 [](uint8_t a, uint8_t b) { return a != kNothing && b == kNothing; });
}

Status CompactGifWriter::AddFrame(const Bitmap8& picture, int x, int y, int delayHundredths) {
  if (FEncoder == nullptr) {
    return Status(StatusCode::WriteFailed, "The animation file is not open.");
  }
  if (picture.Empty() || x < 0 || y < 0 || x + picture.Width() > FWidth ||
      y + picture.Height() > FHeight || delayHundredths < 0 || delayHundredths > 65535) {
    return Status(StatusCode::Refused, "A frame of " + std::to_string(picture.Width()) + " x " +
                                           std::to_string(picture.Height()) + " at " +
                                           std::to_string(x) + ", " + std::to_string(y) +
                                           " does not fit the animation.");
  }
  if (FWhole) return WriteWhole(picture, x, y, delayHundredths);

  // Composed aside first: a refused picture leaves the animation as it was.
  if (const int unknown = Compose(picture, x, y, FNext); unknown >= 0) return Unknown(unknown);
  if (!FPending) {
    // The first frame is drawn on an empty canvas.
    FPendingRect = FNext.Dirty;
    std::swap(FShown, FNext);
    FPending = true;
    FPendingDelay = delayHundredths;
    return Status::Ok();
  }
  // Drawing never turns a pixel transparent: where the next picture shows nothing but this one
  // shows something, this frame's rectangle has to be cleared after it.
  Box rect = FPendingRect;
  GifDisposal disposal = GifDisposal::Keep;
  if (const Box cleared = ClearedBox(FShown, FNext); !cleared.Empty()) {
    rect = Union(rect, cleared);
    disposal = GifDisposal::Clear;
  }
  if (Status emitted = Emit(rect, disposal, FPendingDelay); !emitted) return emitted;
  // What the next frame is drawn over: this picture, with the rectangle cleared if it is.
  std::swap(FBase, FShown);
  if (disposal == GifDisposal::Clear) ClearBox(FBase, rect);
  std::swap(FShown, FNext);
  FPendingRect = ChangedBox(FBase, FShown);
  FPendingDelay = delayHundredths;
  return Status::Ok();
}

Status CompactGifWriter::Emit(Box rect, GifDisposal disposal, int delay) {
  if (rect.Empty()) rect = {0, 0, 1, 1};  // nothing changes: one pixel that shows nothing new
  const int width = rect.Right - rect.Left;
  const int height = rect.Bottom - rect.Top;
  const size_t count = static_cast<size_t>(width) * height;
  // Whether any pixel shows what is already there: only then can leaving it transparent differ.
  bool differ = false;
  for (int y = 0; y < height && !differ; ++y) {
    const size_t row = static_cast<size_t>(rect.Top + y) * FWidth + rect.Left;
    const uint8_t* target = FShown.Pixels.data() + row;
    const uint8_t* below = FBase.Pixels.data() + row;
    uint8_t same = 0;  // bitwise, with no branch: the compiler compares many pixels at once
    for (int x = 0; x < width; ++x) {
      same |= static_cast<uint8_t>((target[x] != kNothing) & (target[x] == below[x]));
    }
    differ = same != 0;
  }
  // The frame's own table: transparent first, then the colours the picture shows. The pixels
  // left transparent show no colour the others lack, so it serves both ways of writing them.
  std::array<uint8_t, 256> local{};
  std::array<uint8_t, 256> global{};
  std::vector<Rgb>& colours = FLocalColours;
  colours.assign(1, FColours[kNothing]);
  for (size_t index = 1; index < FColours.size(); ++index) {
    if (!FShown.Shows[index]) continue;
    local[index] = static_cast<uint8_t>(colours.size());
    global[colours.size()] = static_cast<uint8_t>(index);
    colours.push_back(FColours[index]);
  }
  colours.resize(static_cast<size_t>(GifTableSize(static_cast<int>(colours.size()))));
  // A table of its own costs three bytes an entry and shortens the codes until LZW's own codes
  // outgrow both tables. Two bits less pay for the table; none never do. With one bit less a
  // small frame is encoded both ways; a large one keeps the global table (tried both ways on
  // sprites, the global one was the smaller for every large frame).
  const int globalBits = std::bit_width(FColours.size() - 1);
  const int localBits = std::bit_width(colours.size() - 1);
  const bool small = count <= kTrialPixels;
  const bool ownTable = localBits < globalBits - 1 || (localBits == globalBits - 1 && small);
  const bool tryGlobal = ownTable && localBits == globalBits - 1;
  if (!ownTable) {
    for (size_t index = 0; index < 256; ++index) local[index] = static_cast<uint8_t>(index);
  }
  // As the picture shows, and with what is already there left transparent. Small frames are
  // encoded both ways; for large ones the way with fewer runs of one value is taken, as LZW
  // strings grow along runs.
  std::vector<uint8_t>& shown = FPixels[0];
  std::vector<uint8_t>& changed = FPixels[1];
  shown.resize(count);
  changed.resize(differ ? count : 0);
  int64_t shownRuns = 0;
  int64_t changedRuns = 0;
  for (int y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(rect.Top + y) * FWidth + rect.Left;
    const uint8_t* target = FShown.Pixels.data() + row;
    const uint8_t* below = FBase.Pixels.data() + row;
    uint8_t* a = shown.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) a[x] = local[target[x]];
    if (!differ) continue;
    uint8_t* b = changed.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) b[x] = target[x] == below[x] ? kNothing : a[x];
    if (small) continue;  // both ways are encoded: no runs to count
    for (int x = 1; x < width; ++x) {
      shownRuns += a[x] != a[x - 1] ? 1 : 0;
      changedRuns += b[x] != b[x - 1] ? 1 : 0;
    }
  }
  const std::vector<Rgb> none;
  const std::vector<Rgb>& table = ownTable ? colours : none;
  std::vector<uint8_t>* chosen = differ && !small && changedRuns < shownRuns ? &changed : &shown;
  if (!FEncoder->Encode(rect.Left, rect.Top, width, height, *chosen, table, FBest)) {
    return EncoderFailure(FWriter.Path());
  }
  if (differ && small) {
    if (!FEncoder->Encode(rect.Left, rect.Top, width, height, changed, table, FBlock)) {
      return EncoderFailure(FWriter.Path());
    }
    if (FBlock.size() < FBest.size()) {
      std::swap(FBest, FBlock);
      chosen = &changed;
    }
  }
  if (tryGlobal) {
    for (uint8_t& index : *chosen) index = global[index];
    if (!FEncoder->Encode(rect.Left, rect.Top, width, height, *chosen, none, FBlock)) {
      return EncoderFailure(FWriter.Path());
    }
    if (FBlock.size() < FBest.size()) std::swap(FBest, FBlock);
  }
  return FWriter.AddEncodedFrame({delay, disposal, kNothing}, FBest);
}

Status CompactGifWriter::Unknown(int index) {
  return Status(StatusCode::Refused, "A frame holds palette index " + std::to_string(index) +
                                         ", which the animation's colours leave out.");
}

Status CompactGifWriter::WriteWhole(const Bitmap8& picture, int x, int y, int delay) {
  std::vector<uint8_t>& pixels = FPixels[0];
  pixels.resize(static_cast<size_t>(picture.Width()) * picture.Height());
  for (int row = 0; row < picture.Height(); ++row) {
    const uint8_t* from = picture.ScanLine(row);
    uint8_t* to = pixels.data() + static_cast<size_t>(row) * picture.Width();
    for (int column = 0; column < picture.Width(); ++column) {
      if (!FUsed[from[column]]) return Unknown(from[column]);
      to[column] = FMap[from[column]];
    }
  }
  if (!FEncoder->Encode(x, y, picture.Width(), picture.Height(), pixels, {}, FBest)) {
    return EncoderFailure(FWriter.Path());
  }
  return FWriter.AddEncodedFrame({delay, GifDisposal::Clear, kNothing}, FBest);
}

Status CompactGifWriter::Finish() {
  if (FEncoder == nullptr) {
    return Status(StatusCode::WriteFailed, "The animation file is not open.");
  }
  if (FPending) {
    // The last frame leaves an empty canvas, as the first one was drawn on.
    FPending = false;
    if (Status emitted = Emit(Union(FPendingRect, FShown.Dirty), GifDisposal::Clear, FPendingDelay);
        !emitted) {
      return emitted;
    }
  }
  FEncoder.reset();
  return FWriter.Finish();
}

}  // namespace vorl
