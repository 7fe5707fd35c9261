#pragma once

// RGBA <-> YCoCg6 / YACoCg10 textures: a full-resolution luma plane (BC4, or BC5 luma + alpha)
// followed by a half-resolution Co/Cg plane of BC5 blocks, one block per 8x8 pixel tile.
// Images are 8-bit RGBA, rows top-down, stride width x 4; width and height multiples of 8.

#include <cstddef>
#include <cstdint>

// Texture sizes in bytes (0 for sizes that are not positive multiples of 8).
size_t YCoCg6_TextureSize(int width, int height);
size_t YACoCg10_TextureSize(int width, int height);

// 0 on success (and without work when height <= 0); 1 when width or height is not a multiple
// of 8, in which case nothing is written. The destination holds the texture size.
int YCoCg6_Convertfrom_RGBA32(const uint8_t* rgba, int width, int height, uint8_t* dst);
int YACoCg10_Convertfrom_RGBA32(const uint8_t* rgba, int width, int height, uint8_t* dst);

// CPU decoders. 0 on success; 1 when width or height is not a multiple of 8, when the texture
// is shorter than the size of the type or the destination smaller than width x height x 4.
// On failure nothing is written.
int YCoCg6_ConvertInto_RGBA32(const uint8_t* texture, size_t textureLength, int width, int height,
                              uint8_t* rgba, size_t rgbaCapacity);
int YACoCg10_ConvertInto_RGBA32(const uint8_t* texture, size_t textureLength, int width, int height,
                                uint8_t* rgba, size_t rgbaCapacity);

// Block helpers.
void YCoCg_CompressBlockBC4_12bits(uint8_t* block, const uint16_t values[16]);
void YCoCg_CompressBlockBC4_9bits(uint8_t* block, const uint16_t values[16]);
void YCoCg_CompressBlockBC4_8bits(uint8_t* block, const uint16_t values[16]);
void YCoCg_decodeBC4UBlock_13bits(const uint8_t* block, uint16_t out[16]);
// 4x4 chroma grid -> four 4x4 sets (top-left, top-right, bottom-left, bottom-right quarter).
void YCoCg_expand2X(const uint16_t in[16], uint16_t out[64]);
void YCoCg_CombineYACoCg_13bits_into_RGBA_32bits(const uint16_t y[16], const uint16_t a[16],
                                                 const uint16_t co[16], const uint16_t cg[16],
                                                 uint8_t rgba[64]);
