/*
 * Binds the shared frame encoder and decoder to version 3 and forwards calls to them. The classes
 * add only the type and the fixed version argument, so frame layout and failure handling come from
 * the shared pipeline.
 */
#include "codec/tlx/ZKTlx3.h"

namespace zk::tlx3 {

bool canCompressType(TLXType type)
{
    return tlxcodec::isWritableType(type);
}

Compressor::Compressor(TLXType type, int width, int height)
    : Compressor(type, width, height, tlxcodec::rootMemoryManager())
{
}

Compressor::Compressor(TLXType type, int width, int height, MemoryManager* memory, const tlxcodec::UvCoder& uv)
    : type_(type), encoder_(tlxcodec::kVersion3, type, uint32_t(width), uint32_t(height), false, memory, uv)
{
}

size_t Compressor::compressFrame(uint8_t* dst, const uint8_t* src, size_t dstCapacity, int, size_t srcStride) const
{
    // The unnamed int, the source length, is dropped; the source must hold all rows the stride
    // implies.
    return encoder_.compressFrame(dst, src, dstCapacity, srcStride);
}

size_t Compressor::losslessStep(uint8_t* frame, size_t dstCapacity, const uint8_t* blocks) const
{
    return encoder_.compressBlocks(frame, blocks, dstCapacity);
}

size_t Compressor::compressUVA(uint8_t* frame, size_t dstCapacity, const uint8_t* src, size_t srcStride) const
{
    // Other types return 0, because their source has 4 bytes per pixel, not 8.
    return type_ == UV_MAP ? encoder_.compressFrame(frame, src, dstCapacity, srcStride) : 0;
}

Decompressor::Decompressor(TLXType type, int width, int height, const tlxcodec::UvCoder& uv)
    : type_(type),
      decoder_(tlxcodec::kVersion3, type, uint32_t(width), uint32_t(height), uv, tlxcodec::callingThreadRunner())
{
}

} // namespace zk::tlx3
