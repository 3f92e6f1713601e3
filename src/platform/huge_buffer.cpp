#include "platform/huge_buffer.h"

#include <new>
#include <utility>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#define VORL_HUGE_PAGES 1
#endif

namespace vorl {

namespace {

#if VORL_HUGE_PAGES
constexpr size_t kHugePage = size_t{2} << 20;
#endif

}  // namespace

HugeBuffer::HugeBuffer(size_t size) : FSize(size) {
  if (size == 0) return;
#if VORL_HUGE_PAGES
  // Mapped with a huge page's worth to spare, then cut to a length aligned on one: only aligned
  // huge pages can back it.
  const size_t length = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* base = static_cast<uint8_t*>(mapped);
  const size_t lead = (kHugePage - reinterpret_cast<uintptr_t>(base) % kHugePage) % kHugePage;
  if (lead > 0) ::munmap(base, lead);
  ::munmap(base + lead + length, kHugePage - lead);
  FData = base + lead;
  FMapped = length;
  (void)::madvise(FData, length, MADV_HUGEPAGE);  // a hint: without huge pages it still works
#else
  FData = new uint8_t[size];
#endif
}

HugeBuffer::~HugeBuffer() { Release(); }

HugeBuffer::HugeBuffer(HugeBuffer&& other) noexcept
    : FData(std::exchange(other.FData, nullptr)),
      FSize(std::exchange(other.FSize, 0)),
      FMapped(std::exchange(other.FMapped, 0)) {}

HugeBuffer& HugeBuffer::operator=(HugeBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    FData = std::exchange(other.FData, nullptr);
    FSize = std::exchange(other.FSize, 0);
    FMapped = std::exchange(other.FMapped, 0);
  }
  return *this;
}

void HugeBuffer::Release() {
  if (FData == nullptr) return;
#if VORL_HUGE_PAGES
  ::munmap(FData, FMapped);
#else
  delete[] FData;
#endif
  FData = nullptr;
  FSize = 0;
  FMapped = 0;
}

}  // namespace vorl
