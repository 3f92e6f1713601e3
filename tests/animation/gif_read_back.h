#pragma once

// Reads an animated GIF back with giflib's decoder, for tests that check what a writer produced.

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vorl::test {

struct ReadGifFrame {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Indexes;  // rows top first
  int Delay = -1;                // hundredths of a second; -1 without a control block
  int Disposal = -1;
  int Transparent = -1;
  std::vector<uint8_t> LocalColours;  // r, g, b per entry; empty without a table of its own
  uint8_t At(int x, int y) const { return Indexes[static_cast<size_t>(y) * Width + x]; }
};

struct ReadGif {
  bool Ok = false;
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> GlobalColours;  // r, g, b per entry
  int LoopCount = -1;                  // the NETSCAPE2.0 repeat count; -1 when absent
  std::vector<ReadGifFrame> Frames;
};

inline ReadGif ReadGifFile(const std::string& path) {
  ReadGif out;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return out;
  if (DGifSlurp(gif) != GIF_OK) {
    DGifCloseFile(gif, &error);
    return out;
  }
  out.Width = gif->SWidth;
  out.Height = gif->SHeight;
  if (gif->SColorMap != nullptr) {
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      out.GlobalColours.insert(out.GlobalColours.end(), {c.Red, c.Green, c.Blue});
    }
  }
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    ReadGifFrame frame;
    frame.Left = image.ImageDesc.Left;
    frame.Top = image.ImageDesc.Top;
    frame.Width = image.ImageDesc.Width;
    frame.Height = image.ImageDesc.Height;
    if (image.ImageDesc.ColorMap != nullptr) {
      for (int c = 0; c < image.ImageDesc.ColorMap->ColorCount; ++c) {
        const GifColorType& colour = image.ImageDesc.ColorMap->Colors[c];
        frame.LocalColours.insert(frame.LocalColours.end(),
                                  {colour.Red, colour.Green, colour.Blue});
      }
    }
    frame.Indexes.assign(image.RasterBits,
                         image.RasterBits + static_cast<size_t>(frame.Width) * frame.Height);
    GraphicsControlBlock control;
    if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
      frame.Delay = control.DelayTime;
      frame.Disposal = control.DisposalMode;
      frame.Transparent = control.TransparentColor;
    }
    for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = image.ExtensionBlocks[e];
      const ExtensionBlock& data = image.ExtensionBlocks[e + 1];
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::string(reinterpret_cast<const char*>(block.Bytes), 11) == "NETSCAPE2.0" &&
          data.ByteCount == 3 && data.Bytes[0] == 1) {
        out.LoopCount = data.Bytes[1] | (data.Bytes[2] << 8);
      }
    }
    out.Frames.push_back(std::move(frame));
  }
  DGifCloseFile(gif, &error);
  out.Ok = true;
  return out;
}

// A picture as a viewer shows it: 0xFFRRGGBB per pixel, 0 where nothing shows; rows top first.
using ShownPicture = std::vector<uint32_t>;

inline uint32_t ShownColour(const std::vector<uint8_t>& table, int index) {
  const auto at = static_cast<size_t>(index) * 3;
  if (at + 2 >= table.size()) return 0x01000000;  // an index past the table: never expected
  return 0xFF000000u | (uint32_t{table[at]} << 16) | (uint32_t{table[at + 1]} << 8) | table[at + 2];
}

// Every frame as a viewer composes it, passes times over (a looping viewer goes back to the first
// frame after the last one's disposal): the canvas starts with nothing shown; each frame is drawn
// over what the one before left, its transparent index leaving the pixel below; then its disposal
// applies: 2 clears its rectangle, 3 puts back what was there before it was drawn, others keep it.
inline std::vector<ShownPicture> ComposeGifFrames(const ReadGif& gif, int passes = 1) {
  std::vector<ShownPicture> shown;
  ShownPicture canvas(static_cast<size_t>(gif.Width) * gif.Height, 0);
  for (int pass = 0; pass < passes; ++pass) {
    for (const ReadGifFrame& frame : gif.Frames) {
      const ShownPicture before = canvas;
      const std::vector<uint8_t>& table =
          frame.LocalColours.empty() ? gif.GlobalColours : frame.LocalColours;
      for (int y = 0; y < frame.Height; ++y) {
        for (int x = 0; x < frame.Width; ++x) {
          const int index = frame.At(x, y);
          const int cx = frame.Left + x;
          const int cy = frame.Top + y;
          if (index == frame.Transparent || cx >= gif.Width || cy >= gif.Height) continue;
          canvas[static_cast<size_t>(cy) * gif.Width + cx] = ShownColour(table, index);
        }
      }
      shown.push_back(canvas);
      if (frame.Disposal == 3) {
        canvas = before;
      } else if (frame.Disposal == 2) {
        for (int y = frame.Top; y < std::min(frame.Top + frame.Height, gif.Height); ++y) {
          for (int x = frame.Left; x < std::min(frame.Left + frame.Width, gif.Width); ++x) {
            canvas[static_cast<size_t>(y) * gif.Width + x] = 0;
          }
        }
      }
    }
  }
  return shown;
}

}  // namespace vorl::test
