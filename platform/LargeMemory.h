// Picture-sized memory blocks taken from the system directly, on huge pages where it offers them.
#pragma once

#include <cstddef>

namespace fexo::platform {

// The bytes a block asked for bytes really spans: whole pages, whole huge pages from 1 MiB on.
std::size_t LargeBlockSize(std::size_t bytes);

// An uninitialised block of LargeBlockSize(bytes) bytes; nullptr when the system refuses. A block
// of 1 MiB or more starts on a huge-page boundary and asks for huge pages, so that filling it
// costs one fault per 2 MiB instead of one per 4 KiB.
void* AllocateLargeBlock(std::size_t bytes);

// Gives back a block from AllocateLargeBlock(bytes).
void ReleaseLargeBlock(void* block, std::size_t bytes);

}  // namespace fexo::platform
