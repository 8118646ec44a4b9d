// Parts of libjpeg-turbo done by the engine: the whole-picture coefficient arrays on kept picture
// memory, and the pass that counts the symbols optimised Huffman tables are built from.
#pragma once

// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/PictureMemory.h"

namespace fexo {

// Optimised coding codes each picture in two passes over its coefficients: the first counts the
// symbols, the second codes them with the tables those counts give. The library keeps every
// coefficient meanwhile, two bytes each, in fresh heap memory as large as the picture; here each
// row of blocks is packed as soon as the library moves on from it (a mask of its non-zero
// coefficients and those coefficients, a quarter of the size or less for a photograph) and
// unpacked when the coding pass comes back to it. Its count visits the 63 coefficients of each
// block one by one; the engine's finds the non-zero ones from a mask and counts only those.
// A progressive picture is decoded through such whole-picture arrays too, which every scan adds
// to: those stay whole, on one kept block of picture memory.
//
// The hooks use the library object's client_data; they must outlive it.
class JpegLibraryHooks {
 public:
  // Right after jpeg_create_compress.
  void InstallMemory(j_compress_ptr info);
  // Right after jpeg_read_header. Only when all the arrays fit well within the decoder's memory
  // limit: near and beyond it the library counts and refuses the picture as it always did.
  void InstallMemory(j_decompress_ptr info);
  // Right after jpeg_start_compress. False, and the library counts, when the settings are not the
  // single sequential Huffman-coded scan this count knows.
  bool InstallCounting(j_compress_ptr info);

 private:
  struct Array {
    JDIMENSION blocksPerRow = 0;
    JDIMENSION rows = 0;
    JDIMENSION window = 0;  // the most rows one access takes
    bool cleared = false;
    JBLOCKARRAY rowStarts = nullptr;
    // The encoder's arrays are kept packed: the rows of the last access are in hand (rowStarts),
    // every other row written is packed in rowData.
    bool packed = false;
    JDIMENSION first = 0;
    JDIMENSION count = 0;
    bool dirty = false;
    std::vector<const std::uint8_t*> rowData;
  };

  void PackRows(Array& a);
  std::uint8_t* PackedSpace(std::size_t bytes);

  void InstallMethods(j_common_ptr info);

  static JpegLibraryHooks& Of(j_common_ptr info);
  Array* Ours(jvirt_barray_ptr array);
  static jvirt_barray_ptr Request(j_common_ptr info, int pool, boolean preZero,
                                  JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION access);
  static void Realize(j_common_ptr info);
  static JBLOCKARRAY Access(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION first,
                            JDIMENSION rows, boolean writable);
  static boolean CountMcu(j_compress_ptr info, JBLOCKROW* blocks);
  static void FinishCounting(j_compress_ptr info);

  decltype(jpeg_memory_mgr::request_virt_barray) request_ = nullptr;
  decltype(jpeg_memory_mgr::realize_virt_arrays) realize_ = nullptr;
  decltype(jpeg_memory_mgr::access_virt_barray) access_ = nullptr;
  std::array<Array, MAX_COMPONENTS> arrays_{};
  int count_ = 0;
  PictureBlock block_;
  // The packed rows, in chunks that are never moved.
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
  std::size_t chunkLeft_ = 0;
  std::uint8_t* chunkAt_ = nullptr;

  std::array<std::array<long, 257>, NUM_HUFF_TBLS> dcCounts_{};
  std::array<std::array<long, 257>, NUM_HUFF_TBLS> acCounts_{};
  std::array<int, MAX_COMPS_IN_SCAN> lastDc_{};
};

}  // namespace fexo
