#pragma once

// TLX frame header: frame types, their FourCCs, the 12-byte header and the older 4-byte one.
// zk::tlx3 reads both headers and knows the legacy types; zk::tlx4 reads only the 12-byte one.

#include <cstddef>
#include <cstdint>

#include "codec/ZKByteOrder.h"

namespace zk {

namespace tlxfourcc {
// A FourCC's first character is its most significant byte.
constexpr uint32_t make(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}
constexpr uint32_t DXT1 = make('D', 'X', 'T', '1');
constexpr uint32_t DXT5 = make('D', 'X', 'T', '5');
constexpr uint32_t YCG6 = make('Y', 'C', 'G', '6');
constexpr uint32_t YG10 = make('Y', 'G', '1', '0');
constexpr uint32_t UVA0 = make('U', 'V', 'A', '0');
constexpr uint32_t MSK0 = make('M', 'S', 'K', '0');
} // namespace tlxfourcc

namespace tlx3 {

enum TLXType : uint32_t
{
    DXT1 = 0,
    DXT5 = 1,
    YCOCG6 = 2,
    YACOCG10 = 3,
    DXT1_LEGACY = 4,
    DXT5_LEGACY = 5,
    UV_MAP = 6,
    MASK = 7,
};

constexpr size_t kHeaderSize = 12;
constexpr size_t kOldHeaderSize = 4;

struct FrameHeader
{
    uint32_t fourcc = 0;
    uint8_t majorVersion = 0;
    uint8_t minorVersion = 0;
    uint8_t storageMode = 0;
    uint8_t reserved = 0;
    uint32_t payloadLength = 0;
};

bool isValidFourCC(uint32_t fourcc);
// The frame functions below read 4 (old header) or 12 bytes: the caller has checked the length,
// or uses readFrameHeader.
bool isOldHeader(const uint8_t* frame);
FrameHeader convertOldTLXHeader(const uint8_t* frame);
FrameHeader getFrameHeader(const uint8_t* frame);
uint8_t* getFrameHeaderPtr(uint8_t* frame);
const uint8_t* getFrameDataWithoutHeader(const uint8_t* frame);
uint8_t* getFrameDataWithoutHeader(uint8_t* frame);
const uint8_t* getFrame(const uint8_t* frame);
uint8_t* getFrame(uint8_t* frame);
uint8_t checkMajorVersion(const uint8_t* frame);

TLXType fourccToTLXType(uint32_t fourcc, uint8_t majorVersion);
uint32_t TLXTypeToFourcc(TLXType type);
bool isDxtType(TLXType type);
bool typeHasAlphaChannel(TLXType type);
const char* getTLXTypeDescription(TLXType type);
const char* getTLXShortTypeDescription(TLXType type);

// Writes the 12-byte header in place (little-endian fields).
void writeFrameHeader(uint8_t* frame, const FrameHeader& header);

// Checked reading of untrusted bytes: false for a frame shorter than its header or whose first
// 32-bit value is 0 (empty). On success the header record, the type and the payload offset
// (4 or 12) are filled in. The payload length is not checked against `length` here: a
// non-sliced UV-map frame carries 0 there and runs to the end.
bool readFrameHeader(const uint8_t* frame, size_t length, FrameHeader& header, TLXType& type,
                     size_t& payloadOffset);

struct Helpers
{
    static uint32_t getCompressedSize(TLXType type, uint32_t width, uint32_t height);
};

} // namespace tlx3

namespace tlx4 {

enum TLXType : uint32_t
{
    DXT1 = 0,
    DXT5 = 1,
    YCOCG6 = 2,
    YACOCG10 = 3,
    DXT1_LEGACY = 4,
    DXT5_LEGACY = 5,
    UV_MAP = 6,
    MASK = 7,
};

constexpr size_t kHeaderSize = 12;
using FrameHeader = tlx3::FrameHeader;

bool isValidFourCC(uint32_t fourcc);
FrameHeader getFrameHeader(const uint8_t* frame);
uint8_t* getFrameHeaderPtr(uint8_t* frame);
const uint8_t* getFrameDataWithoutHeader(const uint8_t* frame);
uint8_t* getFrameDataWithoutHeader(uint8_t* frame);
const uint8_t* getFrame(const uint8_t* frame);
uint8_t* getFrame(uint8_t* frame);
uint8_t checkMajorVersion(const uint8_t* frame);

TLXType fourccToTLXType(uint32_t fourcc, uint8_t majorVersion);
uint32_t TLXTypeToFourcc(TLXType type);
bool isDxtType(TLXType type);
bool typeHasAlphaChannel(TLXType type);
const char* getTLXTypeDescription(TLXType type);
const char* getTLXShortTypeDescription(TLXType type);

void writeFrameHeader(uint8_t* frame, const FrameHeader& header);

// As tlx3::readFrameHeader, for the 12-byte header only.
bool readFrameHeader(const uint8_t* frame, size_t length, FrameHeader& header, TLXType& type,
                     size_t& payloadOffset);

struct Helpers
{
    static uint32_t getCompressedSize(TLXType type, uint32_t width, uint32_t height);
    // Slices of a sliced frame by area or by bands of rows (0 or 1: not sliced); at most 128.
    static uint32_t calculateNumberOfSlices(TLXType type, uint32_t width, uint32_t height);
};

} // namespace tlx4
} // namespace zk
