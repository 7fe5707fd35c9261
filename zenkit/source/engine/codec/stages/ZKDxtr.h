#pragma once

// DXTR: lossless coding of DXT1 (8-byte) and DXT5 (16-byte) block textures against earlier
// blocks. Free functions without state between calls; sizes in bytes.

#include <cstddef>
#include <cstdint>

struct DXTR_Workspace;

// Largest coded size for n input bytes: n + n / 8 + 64.
size_t DXTR_compressBound(size_t n);

// Workspace size in bytes (the encoder's hash tables).
constexpr size_t DXTR_kWorkspaceSize = 1114144;

// A workspace on the heap; reusable for any number of calls, one at a time.
DXTR_Workspace* DXTR_createWorkspace();
void DXTR_freeWorkspace(DXTR_Workspace* workspace);
// A workspace over caller memory of at least DXTR_kWorkspaceSize bytes, 4-byte aligned (so that a
// pooled buffer can serve); null when the memory is too small or misaligned. The memory stays
// the caller's: never hand such a workspace to DXTR_freeWorkspace.
DXTR_Workspace* DXTR_workspaceFromMemory(void* memory, size_t size);

// Coded size, or 0 when n is not a whole number of at least two blocks, when capacity is below
// DXTR_compressBound(n), or when the coded texture would be larger than n (n itself is kept).
size_t DXTR_compressDXT1_Workspace(DXTR_Workspace* workspace, const uint8_t* src, size_t n, uint8_t* dst,
                                   size_t capacity);
size_t DXTR_compressDXT1(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity);
size_t DXTR_compressDXT5_Workspace(DXTR_Workspace* workspace, const uint8_t* src, size_t n, uint8_t* dst,
                                   size_t capacity);
size_t DXTR_compressDXT5(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity);

// Decodes exactly n texture bytes (a positive multiple of the block size) from at most srcLength
// bytes. Returns the number of source bytes consumed, or 0 when the stream is short or corrupt
// (a distance before the first block, a count past the last block); the destination is then
// zeroed, never left half-written. No byte outside src[0, srcLength) or dst[0, n) is touched.
size_t DXTR_uncompressDXT1(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t n);
size_t DXTR_uncompressDXT5(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t n);
