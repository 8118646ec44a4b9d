// A working buffer kept by a thread between pictures, so a batch does not fault in fresh pages for
// every file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/PictureMemory.h"

namespace fexo {

// A byte buffer that grows without clearing: every byte used is written before it is read, and
// the untouched pages of a large buffer cost no memory. Its memory is picture memory on huge pages,
// given back to the system when outgrown. One grown past kKeptBufferBytes for a huge picture is
// given back by Trim.
class KeptBuffer {
 public:
  static constexpr std::size_t kKeptBufferBytes = std::size_t(64) << 20;

  // The buffer, of at least size bytes; throws std::bad_alloc when there is no memory for it.
  std::uint8_t* Reserve(std::size_t size) {
    if (size > block_.Capacity()) {
      block_.Release();
      block_ = PictureBlock::Take(size);
      if (!block_) throw std::bad_alloc();
    }
    return block_.Data();
  }
  std::uint8_t* Data() const { return block_.Data(); }
  void Trim() {
    if (block_.Capacity() > kKeptBufferBytes) block_.Release();
  }

 private:
  PictureBlock block_;
};

}  // namespace fexo
