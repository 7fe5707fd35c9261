#pragma once

// UV-map stream coder: 16-bit U, V and alpha per pixel. Transparent pixels (A <= 767) are
// skipped in runs; each row's run of opaque pixels is stored literally or predicted from the
// row above with linear segments. U and V are coded with a small loss, alpha as its high byte.
//
// Full layout (RGBA16): width x height pixels of four little-endian u16 U, V, B, A; B is
// ignored by the coder and decoded as 0. Split layout (LA16A8): width x height pairs of u16
// U, V, then a plane of width x height alpha bytes.

#include <cstddef>
#include <cstdint>

namespace zk::uvmap {
constexpr int kMaxSize = 7680;
// A pixel at or below this alpha is transparent and decodes as all zero.
constexpr uint16_t kTransparentMax = 767;
} // namespace zk::uvmap

// Codes height rows of width pixels of 8 bytes, rows sourceStride bytes apart (0: packed, width
// x 8). Returns the stream length; 0 when capacity < 4, a size is not in 1..7680, the stride is
// below width x 8, or the stream would not fit in capacity (nothing is written past it).
size_t UVM_compress_RGBA16(uint8_t* dst, size_t capacity, const uint8_t* src, int width, int height,
                           size_t sourceStride = 0);

// Decode a stream of streamSize bytes (bytes beyond it read as zero, none is read) into width x
// height x 8 (full) or width x height x 5 (split) bytes at dst. Returns that byte count, 0 for a
// malformed stream (a count that runs past the image, a span longer than the row, a segment
// that runs past its span); nothing is written beyond the image.
size_t UVM_decompress_RGBA16(uint8_t* dst, int width, int height, const uint8_t* stream, size_t streamSize);
size_t UVM_decompress_LA16A8(uint8_t* dst, int width, int height, const uint8_t* stream, size_t streamSize);
