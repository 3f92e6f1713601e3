#pragma once

// Reads an animated GIF back with giflib's decoder, for tests that check what a writer produced.

#include <gif_lib.h>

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

}  // namespace vorl::test
