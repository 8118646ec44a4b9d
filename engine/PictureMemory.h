// Picture memory kept between pictures: large blocks on huge pages that go back to a small shared
// store when freed and are taken from it by the next picture, so a batch does not fault in fresh
// pages for every file.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>

namespace fexo {

// A block of picture memory, uninitialised; given back to the store when destroyed.
class PictureBlock {
 public:
  PictureBlock() = default;
  PictureBlock(PictureBlock&& other) noexcept;
  PictureBlock& operator=(PictureBlock&& other) noexcept;
  PictureBlock(const PictureBlock&) = delete;
  PictureBlock& operator=(const PictureBlock&) = delete;
  ~PictureBlock();

  // A block of at least bytes, from the store when one there is large enough; empty when the
  // system has no memory to give.
  static PictureBlock Take(std::size_t bytes);

  std::uint8_t* Data() const { return data_; }
  std::size_t Capacity() const { return capacity_; }
  // True for a block just taken from the system, whose bytes are all zero.
  bool Fresh() const { return fresh_; }
  explicit operator bool() const { return data_ != nullptr; }
  // Gives the block back to the store now.
  void Reset();
  // Gives the block back to the system now, for one outgrown by its single user.
  void Release();

 private:
  PictureBlock(std::uint8_t* data, std::size_t capacity, bool fresh)
      : data_(data), capacity_(capacity), fresh_(fresh) {}
  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
  bool fresh_ = false;
};

// Blocks the store keeps at most, in count and in bytes, and the largest it keeps at all.
inline constexpr int kKeptPictureBlocks = 4;
inline constexpr std::size_t kKeptPictureBytes = std::size_t(128) << 20;
inline constexpr std::size_t kLargestKeptPictureBlock = std::size_t(64) << 20;

// Bytes the store holds for reuse now.
std::size_t KeptPictureBytes();

// Gives every block the store holds back to the system, once a run is over. Buffers that threads
// keep for themselves go when their threads end.
void ReleaseKeptPictureMemory();

// An uninitialised picture laid out as QImage(width, height, format) is, on a block of the store
// when it is large; a null picture when there is no memory for it.
QImage NewPicture(int width, int height, QImage::Format format);

}  // namespace fexo
