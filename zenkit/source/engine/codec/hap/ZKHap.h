#pragma once

// Hap frames: one or two GPU-compressed textures, each in a section that is stored plainly,
// compressed with snappy as one block, or cut into chunks described by decode instructions.
// Plain functions with result codes; chunk work goes through a caller-supplied callback so that
// chunks may be decoded in parallel. Every length, offset and count read from a frame is checked
// against the bytes the caller holds.

#include <cstddef>
#include <cstdint>

enum HapResult : unsigned int
{
    HapResult_No_Error = 0,
    HapResult_Bad_Arguments = 1,
    HapResult_Buffer_Too_Small = 2,
    HapResult_Bad_Frame = 3,
    HapResult_Internal_Error = 4,
};

enum HapTextureFormat : unsigned int
{
    HapTextureFormat_RGB_DXT1 = 0x83F0,
    HapTextureFormat_RGBA_DXT5 = 0x83F3,
    HapTextureFormat_YCoCg_DXT5 = 1,
    HapTextureFormat_A_RGTC1 = 0x8DBB,
};

enum HapCompressor : unsigned int
{
    HapCompressorNone = 0,
    HapCompressorSnappy = 1,
};

// One chunk while decoding.
struct HapChunkDecodeInfo
{
    unsigned int result = 0;
    unsigned int compressor = 0;
    const uint8_t* compressedChunkData = nullptr;
    size_t compressedChunkSize = 0;
    uint8_t* uncompressedChunkData = nullptr;
    size_t uncompressedChunkSize = 0;
};

// The work function decodes chunk `index` of the record array `p`.
typedef void (*HapDecodeWorkFunction)(void* p, unsigned int index);
// Must call `function(p, i)` once for every i below count, in any order, on any thread, and
// return when all have finished.
typedef void (*HapDecodeCallback)(HapDecodeWorkFunction function, void* p, unsigned int count, void* info);

unsigned int HapGetFrameTextureCount(const void* frame, size_t length, unsigned int* outCount);
unsigned int HapGetFrameTextureFormat(const void* frame, size_t length, unsigned int index, unsigned int* outFormat);
unsigned int HapDecode(const void* frame, size_t length, unsigned int index, HapDecodeCallback callback,
                       void* info, void* destination, size_t capacity, size_t* outBytesUsed,
                       unsigned int* outFormat);

unsigned int hap_read_section_header(const void* bytes, size_t available, size_t* outHeaderSize,
                                     size_t* outBodyLength, unsigned int* outType);
unsigned int hap_get_section_at_index(const void* frame, size_t length, unsigned int index,
                                      const void** outSection, size_t* outLength, unsigned int* outType);
unsigned int hap_decode_single_texture(const void* section, size_t length, unsigned int type,
                                       HapDecodeCallback callback, void* info, void* destination,
                                       size_t capacity, size_t* outBytesUsed, unsigned int* outFormat);
void hap_decode_chunk(HapChunkDecodeInfo* chunks, unsigned int index);

size_t HapMaxEncodedLength(unsigned int count, const size_t* lengths, const unsigned int* formats,
                           const unsigned int* chunkCounts);
size_t hap_max_encoded_length(size_t length, unsigned int format, unsigned int compressor, unsigned int chunkCount);
unsigned int HapEncode(unsigned int count, const void* const* inputs, const size_t* lengths,
                       const unsigned int* formats, const unsigned int* compressors,
                       const unsigned int* chunkCounts, void* destination, size_t capacity,
                       size_t* outBytesUsed);
unsigned int hap_encode_texture(const void* input, size_t length, unsigned int format, unsigned int compressor,
                                unsigned int chunkCount, void* destination, size_t capacity, size_t* outBytesUsed);
