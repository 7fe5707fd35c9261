#pragma once

// The ProRes decoder calls the ProRes decompressor is written against, implemented over
// libavcodec's ProRes decoder and swscale. One packet in, one picture out, converted into the
// caller's pixel buffer in one of three layouts:
//   '2vuy'  8-bit 4:2:2, U Y0 V Y1 (2 bytes per pixel)
//   'y416'  16-bit 4:4:4:4, A Y U V little-endian (8 bytes per pixel)
//   'b64a'  16-bit A R G B big-endian (8 bytes per pixel)
// Every count and size is checked: a damaged packet, a picture larger than the buffer or a
// buffer whose rows are too short is an error, never a write outside the buffer.

#include <cstdint>

using PRPixelFormat = uint32_t;

constexpr PRPixelFormat kPRFormat_2vuy = 0x32767579; // '2vuy'
constexpr PRPixelFormat kPRFormat_y416 = 0x79343136; // 'y416'
constexpr PRPixelFormat kPRFormat_b64a = 0x62363461; // 'b64a'

// Results below zero.
constexpr int32_t kPRBadArgumentsErr = -50;
constexpr int32_t kPRBufferTooSmallErr = -51;
constexpr int32_t kPRDecodeErr = -52;
constexpr int32_t kPRUnsupportedErr = -53;

struct PRPixelBuffer
{
    void* baseAddr = nullptr;
    int32_t rowBytes = 0;
    PRPixelFormat format = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct PRDecoder;
using PRDecoderRef = PRDecoder*;
// Called once on each decoding thread as it starts; accepted for the interface, never called.
using PRThreadStartCallback = void (*)(void* context);

// A decoder using up to threadCount threads (slices of one picture); null when none can be opened.
PRDecoderRef PROpenDecoder(int32_t threadCount, PRThreadStartCallback callback);
// Decodes one packet into the buffer: frameLength on success, a negative error otherwise (the
// buffer may then hold part of a picture). downscale must be 0; the last value is unused.
int32_t PRDecodeFrame(PRDecoderRef decoder, const void* frame, int32_t frameLength, PRPixelBuffer* destination,
                      int32_t downscale, void* unused);
// The width rounded up to 16 pixels times the format's bytes per pixel (2, 8, 8); 0 for an
// unknown format, a downscale other than 0, or a width outside 1..65536.
int32_t PRBytesPerRowNeededInPixelBuffer(int32_t width, PRPixelFormat format, int32_t downscale);
// Accepts null.
void PRCloseDecoder(PRDecoderRef decoder);
