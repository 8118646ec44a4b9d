// A working buffer kept by a thread between pictures, so a batch does not fault in fresh pages for
// every file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fexo {

// A byte buffer that grows without clearing: every byte used is written before it is read, and
// the untouched pages of a large buffer cost no memory. One grown past kKeptBufferBytes for a
// huge picture is given back by Trim.
class KeptBuffer {
 public:
  static constexpr std::size_t kKeptBufferBytes = std::size_t(64) << 20;

  std::uint8_t* Reserve(std::size_t size) {
    if (size > capacity_) {
      data_.reset();
      data_.reset(new std::uint8_t[size]);
      capacity_ = size;
    }
    return data_.get();
  }
  std::uint8_t* Data() const { return data_.get(); }
  void Trim() {
    if (capacity_ > kKeptBufferBytes) {
      data_.reset();
      capacity_ = 0;
    }
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
};

}  // namespace fexo
