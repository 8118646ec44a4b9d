// Undoing the row filters of PNG picture data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fexo {

// Undoes the filter of one row of n bytes whose pixels take bpp bytes (1 for pictures of fewer
// than 8 bits a pixel). prev is the previous unfiltered row (zeros for the first); dst must not
// overlap src or prev. False for a filter type that does not exist.
bool UnfilterRow(std::uint8_t filter, const std::uint8_t* src, std::uint8_t* dst,
                 const std::uint8_t* prev, std::size_t n, std::size_t bpp);

// The same with the plain byte loops alone, which every layout takes without SSE2.
bool UnfilterRowBytewise(std::uint8_t filter, const std::uint8_t* src, std::uint8_t* dst,
                         const std::uint8_t* prev, std::size_t n, std::size_t bpp);

}  // namespace fexo
