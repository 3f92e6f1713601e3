#pragma once

#include <cstddef>
#include <cstdint>

namespace vorl {

// Memory for buffers of megabytes that are written before they are read (the chunks of a long
// rewrite), left uninitialised. Where the system offers huge pages it is asked for them, so that
// the first touch of the memory costs a page fault per 2 MiB instead of one per 4 KiB: in a virtual
// machine a fault can cost tens of microseconds, and a rewrite that keeps tens of megabytes of
// chunks would otherwise spend much of its time on them. Elsewhere it is plain heap memory.
class HugeBuffer {
 public:
  HugeBuffer() = default;
  explicit HugeBuffer(size_t size);  // throws std::bad_alloc when there is no memory
  ~HugeBuffer();
  HugeBuffer(HugeBuffer&& other) noexcept;
  HugeBuffer& operator=(HugeBuffer&& other) noexcept;
  HugeBuffer(const HugeBuffer&) = delete;
  HugeBuffer& operator=(const HugeBuffer&) = delete;

  uint8_t* Data() const { return FData; }
  size_t Size() const { return FSize; }

 private:
  void Release();

  uint8_t* FData = nullptr;
  size_t FSize = 0;
  size_t FMapped = 0;  // the length mapped, when the memory is a mapping of its own
};

}  // namespace vorl
