// Picture-sized memory blocks taken from the system directly, on huge pages where it offers them.
#include "platform/LargeMemory.h"

#include <sys/mman.h>

#include <cstdint>

namespace fexo::platform {

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kHugeFrom = std::size_t(1) << 20;

std::size_t RoundUp(std::size_t bytes, std::size_t unit) {
  return (bytes + unit - 1) / unit * unit;
}

}  // namespace

std::size_t LargeBlockSize(std::size_t bytes) {
  return RoundUp(bytes == 0 ? 1 : bytes, bytes >= kHugeFrom ? kHugePage : kPage);
}

void* AllocateLargeBlock(std::size_t bytes) {
  const std::size_t size = LargeBlockSize(bytes);
  const bool huge = bytes >= kHugeFrom;
  // A huge page needs an aligned start: one more huge page is mapped and the unaligned ends cut.
  const std::size_t mapped = huge ? size + kHugePage : size;
  void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  if (!huge) return at;
  // The cut is counted in bytes and made on the mapping's own pointer, not on a number made back
  // into one.
  const auto start = reinterpret_cast<std::uintptr_t>(at);
  const std::size_t head = RoundUp(start, kHugePage) - start;
  char* const aligned = static_cast<char*>(at) + head;
  if (head > 0) ::munmap(at, head);
  const std::size_t tail = mapped - head - size;
  if (tail > 0) ::munmap(aligned + size, tail);
#ifdef MADV_HUGEPAGE
  ::madvise(aligned, size, MADV_HUGEPAGE);  // a hint; refused is fine
#endif
  return aligned;
}

void ReleaseLargeBlock(void* block, std::size_t bytes) {
  if (block) ::munmap(block, LargeBlockSize(bytes));
}

}  // namespace fexo::platform
