/*
 * Writes animated GIFs through giflib and, apart from that, encodes single image blocks in memory
 * with an LZW coder of its own. Open starts the file, each added frame writes a control block and
 * then its image, and Finish closes the stream and commits the file. giflib's output and blocks
 * encoded beforehand go into the same FFile, so their order in the file is the order of the calls.
 * FEncoder is set only while an animation is open: a write failure or Finish drops it, and frames
 * are then refused until the next Open.
 */
#include "platform/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

namespace vorl {

namespace {

constexpr int kTransparentIndex = 0;

// giflib's output callback. giflib takes a count other than the one it asked for as a failure,
// hence 0; the Status is dropped here, and GifFailure asks FFile for it later.
int WriteToFile(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* file = static_cast<ReplacingFile*>(gif->UserData);
  return file->Write(bytes, count) ? count : 0;
}

// A giflib colour map of the given colours (a power of two of them); nullptr when out of memory.
ColorMapObject* MakeColourMap(const std::vector<Rgb>& colours) {
  // GifMakeMapObject copies the entries, so they may go when this returns; the caller frees the
  // map with GifFreeMapObject.
  std::vector<GifColorType> entries;
  entries.reserve(colours.size());
  for (const Rgb& colour : colours) entries.push_back({colour.red, colour.green, colour.blue});
  return GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
}

}  // namespace

// Doubles from 2 until count fits: 5 gives 8, and 0 or 1 gives 2. A count that comes back
// unchanged is a valid table size, which is how Open tests it.
int GifTableSize(int count) {
  int size = 2;
  while (size < count) size *= 2;
  return size;
}

// An LZW encoder writing what giflib's does (a clear code first, codes one bit wider once the next
// code needs it, a clear code when the table holds 4095 codes), without its calls for every pixel
// and with a table no larger than the image can fill, so that a small image clears little of it.
struct GifImageEncoder::State {
  // Reaching this as NextCode forces a clear, so the highest code ever stored is 4094 and no entry
  // can equal kEmpty.
  static constexpr int kMaxCode = 4095;
  // Twice the codes at most: short probes, in 32 KiB, within the fastest cache.
  static constexpr size_t kMaxSlots = size_t{1} << 13;
  static constexpr uint32_t kEmpty = ~uint32_t{0};  // no code is 4095

  int GlobalBits = 1;
  // (prefix << 8 | pixel) << 12 | code: one load finds both the key and its code. An image uses
  // as many slots as twice its pixels (the codes it can make), so that a small one clears few.
  std::vector<uint32_t> Slots;
  // The slots in use for the current image, a power of two from 64 to 8192; UsedBits is its base-2
  // logarithm. Slots past it may hold entries of an earlier, larger image.
  size_t Used = 0;
  int UsedBits = 0;
  // Borrowed from the caller of Encode and set anew by each call that gets as far as the picture
  // data.
  std::vector<uint8_t>* Out = nullptr;
  uint32_t Bits = 0;  // pending bits, lowest first
  int Pending = 0;
  int CodeBits = 0;
  // The code the next new string will get.
  int NextCode = 0;
  int Limit = 0;  // 1 << CodeBits
  // Block[0] is kept for the length byte, and the data fills 1 to 255.
  uint8_t Block[256];
  int BlockBytes = 0;

  void ClearSlots() {
    std::fill(Slots.begin(), Slots.begin() + static_cast<std::ptrdiff_t>(Used), kEmpty);
  }
  // Takes the top UsedBits bits of the product, which wraps at 32 bits. UsedBits is 6 to 13, so
  // the shift stays within 19 to 26.
  size_t Slot(uint32_t key) const { return (key * 2654435761u) >> (32 - UsedBits); }
  void Byte(uint8_t value) {
    Block[++BlockBytes] = value;
    if (BlockBytes == 255) FlushBlock();
  }
  // An empty block must not be written: a zero length byte would end the picture data early.
  void FlushBlock() {
    if (BlockBytes == 0) return;
    Block[0] = static_cast<uint8_t>(BlockBytes);
    Out->insert(Out->end(), Block, Block + BlockBytes + 1);
    BlockBytes = 0;
  }
  // At most 7 bits are pending on entry and a code has at most 12, so Bits cannot overflow. The
  // width is checked after the code is written and before the caller assigns NextCode, which keeps
  // it in step with a reader, whose table lags by one string. With 3-bit codes and Limit 8, the
  // code put while NextCode is 8 still takes 3 bits and the next takes 4.
  void Put(int code) {
    Bits |= static_cast<uint32_t>(code) << Pending;
    Pending += CodeBits;
    while (Pending >= 8) {
      Byte(static_cast<uint8_t>(Bits));
      Bits >>= 8;
      Pending -= 8;
    }
    if (NextCode >= Limit && CodeBits < 12) Limit = 1 << ++CodeBits;
  }
};

GifImageEncoder::GifImageEncoder(int globalColours) : FState(std::make_unique<State>()) {
  int bits = 1;
  while ((1 << bits) < globalColours && bits < 8) ++bits;
  FState->GlobalBits = bits;
}

GifImageEncoder::~GifImageEncoder() = default;

bool GifImageEncoder::Encode(int x, int y, int width, int height,
                             const std::vector<uint8_t>& pixels,
                             const std::vector<Rgb>& localColours, std::vector<uint8_t>& out) {
  State& state = *FState;
  // The descriptor's fields hold 16 bits each. Sides of at least 1 also ensure that pixels[0]
  // exists below. A refusal here leaves out untouched.
  if (width < 1 || height < 1 || x < 0 || y < 0 || x > GifAnimationWriter::kMaxSide ||
      y > GifAnimationWriter::kMaxSide || width > GifAnimationWriter::kMaxSide ||
      height > GifAnimationWriter::kMaxSide ||
      pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return false;
  }
  int tableBits = state.GlobalBits;
  if (!localColours.empty()) {
    tableBits = 1;
    while ((size_t{1} << tableBits) < localColours.size() && tableBits < 8) ++tableBits;
  }
  try {
    if (state.Slots.empty()) state.Slots.assign(State::kMaxSlots, State::kEmpty);
    // Each pixel adds at most one code, and fewer than 4096 are added between clears, so the table
    // is at most half full and a probe always meets an empty slot. 100 pixels give 200, rounded up
    // to 256 slots, so UsedBits is 8.
    state.Used = std::min(State::kMaxSlots, std::max<size_t>(64, std::bit_ceil(2 * pixels.size())));
    state.UsedBits = std::countr_zero(state.Used);
    out.clear();
    out.reserve(pixels.size() / 2 + 1024);
    // The image descriptor, then the local table, if any.
    const uint8_t descriptor[10] = {
        ',',
        static_cast<uint8_t>(x),
        static_cast<uint8_t>(x >> 8),
        static_cast<uint8_t>(y),
        static_cast<uint8_t>(y >> 8),
        static_cast<uint8_t>(width),
        static_cast<uint8_t>(width >> 8),
        static_cast<uint8_t>(height),
        static_cast<uint8_t>(height >> 8),
        static_cast<uint8_t>(localColours.empty() ? 0 : 0x80 | (tableBits - 1))};
    // The last byte flags a local table and gives its size as an exponent less one: 16 colours
    // make tableBits 4 and the byte 0x83.
    out.insert(out.end(), descriptor, descriptor + 10);
    if (!localColours.empty()) {
      // A reader takes exactly the size announced in the descriptor, so a shorter list is padded:
      // 3 colours are written as 4 entries.
      for (size_t i = 0; i < (size_t{1} << tableBits); ++i) {
        const Rgb colour = i < localColours.size() ? localColours[i] : Rgb{};
        out.push_back(colour.red);
        out.push_back(colour.green);
        out.push_back(colour.blue);
      }
    }
    // The LZW data: codes start one bit wider than the table's indexes, at least 2 bits.
    const int rootBits = std::max(2, tableBits);
    // The clear code follows the root codes, then come the end code and the first free one: 4, 5
    // and 6 for a table of 2 or 4 colours, 256, 257 and 258 for one of 256.
    const int clear = 1 << rootBits;
    // Made from tableBits, not rootBits: with 2 colours the codes have 2 root bits, but an index
    // must still be 0 or 1.
    const uint8_t mask = static_cast<uint8_t>((1 << tableBits) - 1);
    out.push_back(static_cast<uint8_t>(rootBits));
    state.Out = &out;
    // An earlier call that ran out of memory may have stopped with bits and bytes pending, so
    // these are reset for each image.
    state.Bits = 0;
    state.Pending = 0;
    state.BlockBytes = 0;
    const auto restart = [&] {
      state.CodeBits = rootBits + 1;
      state.Limit = 1 << state.CodeBits;
      state.NextCode = clear + 2;
      state.ClearSlots();
    };
    restart();
    state.Put(clear);
    // The loop keeps in prefix the code of the longest known string ending at the current pixel.
    // Pixels 1 1 1 1 with 4 colours: the pair (1, 1) is new, so 1 is put and the pair becomes code
    // 6; the next pixel extends the match to 6; (6, 1) is new, so 6 is put. With the clear code,
    // the last prefix and the end code, the output is 4, 1, 6, 1, 5.
    int prefix = pixels[0] & mask;
    for (size_t i = 1; i < pixels.size(); ++i) {
      const uint32_t pixel = pixels[i] & mask;
      // A prefix is below 4095 and a pixel below 256, so the key has 20 bits and leaves the low 12
      // of an entry for its code.
      const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | pixel;
      const uint32_t tag = key << 12;
      size_t slot = state.Slot(key);
      bool found = false;
      uint32_t entry = 0;
      while ((entry = state.Slots[slot]) != State::kEmpty) {
        if ((entry & ~uint32_t{0xFFF}) == tag) {
          found = true;
          break;
        }
        slot = (slot + 1) & (state.Used - 1);
      }
      if (found) {
        prefix = static_cast<int>(entry & 0xFFF);
        continue;
      }
      state.Put(prefix);
      prefix = static_cast<int>(pixel);
      if (state.NextCode >= State::kMaxCode) {
        // Put before restart, since the reader still expects this code at the old width of 12
        // bits; restart then narrows the codes again.
        state.Put(clear);
        restart();
      } else {
        // The probe ended on the empty slot where this key belongs, so no second search is needed.
        state.Slots[slot] = tag | static_cast<uint32_t>(state.NextCode++);
      }
    }
    // The string still being matched has not been put yet; for a single pixel it is the whole
    // picture.
    state.Put(prefix);
    state.Put(clear + 1);
    if (state.Pending > 0) state.Byte(static_cast<uint8_t>(state.Bits));
    state.FlushBlock();
    out.push_back(0);  // the end of the data
  } catch (const std::bad_alloc&) {
    // out may hold part of a block by now, so it must not be used after false.
    return false;
  }
  return true;
}

// Owns the giflib handle and the row buffer that the frames share. Closing the handle can still
// write to FFile through WriteToFile, so an Encoder has to be destroyed before FFile is abandoned.
struct GifAnimationWriter::Encoder {
  GifFileType* Gif = nullptr;
  std::vector<GifPixelType> Row;
  ~Encoder() {
    if (Gif != nullptr) EGifCloseFile(Gif, nullptr);
  }
};

GifAnimationWriter::GifAnimationWriter() = default;

GifAnimationWriter::~GifAnimationWriter() {
  FEncoder.reset();
  FFile.Abandon();
}

// Ends the animation after an error and returns what to tell the user. The file's own failure is
// fetched before Abandon, and error is passed by value because callers read it from the handle
// that the reset frees.
Status GifAnimationWriter::GifFailure(int error) {
  // A failed write of our own says more than the encoder's code for it.
  Status written = FFile.Failure();
  FEncoder.reset();
  FFile.Abandon();
  if (!written) return written;
  return Status(StatusCode::WriteFailed,
                "Cannot write to file " + FFile.Path() + ". " + GifErrorString(error) + ".");
}

Status GifAnimationWriter::Open(const std::string& path, int canvasWidth, int canvasHeight,
                                const Palette256& palette, int plays) {
  return Open(path, canvasWidth, canvasHeight, std::vector<Rgb>(palette.begin(), palette.end()),
              plays);
}

Status GifAnimationWriter::Open(const std::string& path, int canvasWidth, int canvasHeight,
                                const std::vector<Rgb>& colours, int plays) {
  FEncoder.reset();
  FFrames = 0;
  // These checks come before FFile.Open, so a refused call does not open the file, though an
  // animation already in progress has lost its encoder.
  if (canvasWidth < 1 || canvasHeight < 1 || canvasWidth > kMaxSide || canvasHeight > kMaxSide) {
    return Status(StatusCode::TooLarge, "Cannot write to file " + path +
                                            ". A GIF picture is 1 to 65535 pixels wide and "
                                            "high; this one would be " +
                                            std::to_string(canvasWidth) + " x " +
                                            std::to_string(canvasHeight) + ".");
  }
  if (plays < 0 || plays > kMaxPlays) {
    return Status(StatusCode::Refused, "The number of plays must be from 0 (for ever) to 65536.");
  }
  const auto count = static_cast<int>(colours.size());
  if (count < 2 || count > 256 || GifTableSize(count) != count) {
    return Status(
        StatusCode::Refused,
        "A GIF colour table holds 2, 4, 8, ... or 256 colours, not " + std::to_string(count) + ".");
  }
  Status status = FFile.Open(path);
  if (!status) return status;
  FWidth = canvasWidth;
  FHeight = canvasHeight;

  int error = 0;
  FEncoder = std::make_unique<Encoder>();
  // giflib keeps the address of FFile as its UserData, so the writer must stay where it is while
  // the encoder lives.
  FEncoder->Gif = EGifOpen(&FFile, WriteToFile, &error);
  if (FEncoder->Gif == nullptr) return GifFailure(error);
  GifFileType* gif = FEncoder->Gif;
  // The control and loop extensions belong to GIF89a. This has to come before the screen
  // descriptor, since the version is written along with it.
  EGifSetGifVersion(gif, true);

  ColorMapObject* map = MakeColourMap(colours);
  if (map == nullptr) return GifFailure(E_GIF_ERR_NOT_ENOUGH_MEM);
  const int put =
      EGifPutScreenDesc(gif, canvasWidth, canvasHeight, map->BitsPerPixel, kTransparentIndex, map);
  // giflib has made its own copy of the map. The result is kept in put so that the map is freed on
  // failure too.
  GifFreeMapObject(map);
  if (put != GIF_OK) return GifFailure(gif->Error);

  if (plays != 1) {
    // The loop extension counts the repeats after the first play; 0 repeats for ever.
    const int repeats = plays == 0 ? 0 : plays - 1;
    // The count goes low byte first: 3 plays give 2 repeats, bytes 2 and 0, and 65536 plays give
    // 65535, which just fills both bytes.
    const GifByteType loop[3] = {1, static_cast<GifByteType>(repeats & 0xFF),
                                 static_cast<GifByteType>(repeats >> 8)};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") != GIF_OK ||
        EGifPutExtensionBlock(gif, 3, loop) != GIF_OK || EGifPutExtensionTrailer(gif) != GIF_OK) {
      return GifFailure(gif->Error);
    }
  }
  return Status::Ok();
}

// Writes the control block, which applies to the next image in the file, so the image must follow
// at once. The delay has 16 bits there, and both callers check its range first.
Status GifAnimationWriter::PutControl(const GifFrameControl& control) {
  GifFileType* gif = FEncoder->Gif;
  GraphicsControlBlock block{};
  block.DisposalMode = static_cast<int>(control.Disposal);
  block.UserInputFlag = false;
  block.DelayTime = control.DelayHundredths;
  block.TransparentColor = control.Transparent < 0 ? NO_TRANSPARENT_COLOR : control.Transparent;
  GifByteType extension[4];
  const size_t length = EGifGCBToExtension(&block, extension);
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) !=
      GIF_OK) {
    return GifFailure(gif->Error);
  }
  return Status::Ok();
}

Status GifAnimationWriter::AddFrame(const Bitmap8& frame, int x, int y, int delayHundredths) {
  if (!FEncoder) {
    return Status(StatusCode::WriteFailed, "Cannot write to file " + FFile.Path() + ".");
  }
  // A refused frame writes nothing and keeps the encoder, so the caller can go on with other
  // frames.
  if (frame.Empty() || x < 0 || y < 0 || x + frame.Width() > FWidth ||
      y + frame.Height() > FHeight || delayHundredths < 0 || delayHundredths > 65535) {
    return Status(StatusCode::Refused, "A frame of " + std::to_string(frame.Width()) + " x " +
                                           std::to_string(frame.Height()) + " at " +
                                           std::to_string(x) + ", " + std::to_string(y) +
                                           " does not fit the animation.");
  }
  if (Status control = PutControl({delayHundredths, GifDisposal::Clear, kTransparentIndex});
      !control) {
    return control;
  }
  GifFileType* gif = FEncoder->Gif;
  // Without a map of its own the frame uses the global table. giflib now expects exactly width
  // times height pixels, which the loop below delivers row by row.
  if (EGifPutImageDesc(gif, x, y, frame.Width(), frame.Height(), false, nullptr) != GIF_OK) {
    return GifFailure(gif->Error);
  }
  // The encoder masks the row it is given in place, so it gets a copy.
  std::vector<GifPixelType>& row = FEncoder->Row;
  row.resize(static_cast<size_t>(frame.Width()));
  for (int line = 0; line < frame.Height(); ++line) {
    std::memcpy(row.data(), frame.ScanLine(line), row.size());
    if (EGifPutLine(gif, row.data(), frame.Width()) != GIF_OK) return GifFailure(gif->Error);
  }
  ++FFrames;
  return Status::Ok();
}

Status GifAnimationWriter::AddEncodedFrame(const GifFrameControl& control,
                                           const std::vector<uint8_t>& imageBlock) {
  if (!FEncoder) {
    return Status(StatusCode::WriteFailed, "Cannot write to file " + FFile.Path() + ".");
  }
  if (control.DelayHundredths < 0 || control.DelayHundredths > 65535 || imageBlock.empty()) {
    return Status(StatusCode::Refused, "A frame of the animation is not valid.");
  }
  if (Status put = PutControl(control); !put) return put;
  // The encoder holds nothing back between images, so the block follows the control directly.
  if (Status written = FFile.Write(imageBlock.data(), static_cast<int64_t>(imageBlock.size()));
      !written) {
    // The code passed is only a fallback: GifFailure prefers the failure FFile itself recorded.
    return GifFailure(E_GIF_ERR_WRITE_FAILED);
  }
  ++FFrames;
  return Status::Ok();
}

Status GifAnimationWriter::Finish() {
  if (!FEncoder) {
    return Status(StatusCode::WriteFailed, "Cannot write to file " + FFile.Path() + ".");
  }
  // Nothing is committed without a frame; the file is abandoned, and a new Open is needed to try
  // again.
  if (FFrames == 0) {
    FEncoder.reset();
    FFile.Abandon();
    return Status(StatusCode::Refused, "An animation needs at least one frame.");
  }
  int error = 0;
  GifFileType* gif = FEncoder->Gif;
  // Cleared before the close, so that the Encoder's destructor does not close the same handle a
  // second time.
  FEncoder->Gif = nullptr;
  if (EGifCloseFile(gif, &error) != GIF_OK) {
    FEncoder.reset();
    return GifFailure(error);
  }
  FEncoder.reset();
  // The file takes its name only here, after giflib has written its last bytes.
  return FFile.Commit();
}

}  // namespace vorl
