#pragma once

// The pictures and sound the test host renders, as pure functions, so that tests can compute what
// an exporter must have written.
//
// Frames: the host's pixel of frame f at column x of memory row r. Green carries the frame number
// as 16 cells of 8 columns (bit k in columns 8k..8k+7; bright for 1, dark for 0) in every row, so
// it survives a vertical flip and lossy block compression; blue, red and alpha vary by column, row
// and frame so that swapped channels or rows show. Frames narrower than 128 columns carry only
// the low width / 8 bits. Alpha stays in the upper quarter so that compositing on black keeps the
// green cells readable. The 16-bit frames (values 0 to 32768) start row 0 with the values
// 100, 32767 and 32768.
//
// Sound: sample n of channel c, a float signal reaching beyond -1 and +1 that also holds the exact
// values 1.5, -2, 0.5, -0.5, 1 and -1.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace prtest {

// Blue, green, red, alpha, as the host's 8-bit format stores them.
std::array<uint8_t, 4> hostPixel8(int64_t frame, int x, int row);
// Blue, green, red, alpha, each 0 to 32768, as the host's 16-bit format stores them.
std::array<uint16_t, 4> hostPixel16(int64_t frame, int x, int row);

// The same pixels composited on black (colour scaled by alpha, alpha full), as the host renders
// them when asked to.
std::array<uint8_t, 4> hostPixel8OnBlack(int64_t frame, int x, int row);
std::array<uint16_t, 4> hostPixel16OnBlack(int64_t frame, int x, int row);

// Reads the frame number from the green channel (channel 1 of 4, in BGRA and RGBA alike) of an
// image with channels of bytesPerChannel bytes (1 or 2) whose full scale is maxValue.
int64_t decodeFrameNumber(const void* pixels, int width, int height, size_t rowBytes, int bytesPerChannel,
                          unsigned maxValue);

float hostSample(int channel, int64_t index);

// Channels a host channel type carries: 1, 2, 6, and 2 for type 4; 0 for a type the host does
// not render.
int channelsOfType(int32_t channelType);

// UTF-8 and the host's zero-terminated UTF-16.
std::u16string utf16(const std::string& utf8);
std::string utf8(const std::u16string& utf16);
std::u16string fromHostText(const uint16_t* text, size_t capacity);

} // namespace prtest
