#pragma once

#include <cstddef>
#include <memory>

namespace vorl {

// A buffer of count bytes (or other trivial values) left uninitialised, for blocks that are read
// into before they are looked at: as std::make_unique_for_overwrite, which not every C++ library
// the core builds with has (the WebAssembly toolchain's does not).
template <typename T>
std::unique_ptr<T[]> MakeUninitialisedBuffer(size_t count) {
  return std::unique_ptr<T[]>(new T[count]);
}

}  // namespace vorl
