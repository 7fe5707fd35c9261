#pragma once

// The TLX compressors writers reach through zk::Compressor: each owns one encoder of its version,
// sized from the settings, and tells the settings which source layout to hand over. Neither the
// front end nor the encoder keeps per-frame state, so one front end serves many threads at once.

#include "codec/ZKTlx3.h"
#include "codec/ZKTlx4.h"
#include "video/formats/ZKCompressor.h"

namespace zk {

// Writes the source layout a frame type expects into a settings record: type 6 (UV map) 8 bytes
// per pixel and RGBA16I, type 7 (mask) 2 and I16I, any other 4 and RGBA8.
void setTLXSourceLayout(VideoCodecSettings& settings, int type);

class TLX3Compressor : public Compressor
{
public:
    // settings gets the source layout of the type (as does this compressor's own copy).
    TLX3Compressor(VideoCodecSettings& settings, int type, bool dxtOnly);

    unsigned getSafeBufferSize() override;
    bool isMultiThreadSafe() override { return true; }
    int compressFrame(unsigned char* destination, const unsigned char* source, unsigned capacity,
                      unsigned sourceLength, unsigned sourceStride) override;

    // Whether the encoder can write this type at this size.
    bool canCompress() const { return encoder.canCompress(); }
    bool getDXTOnly() const { return dxtOnly; }
    const tlx3::Compressor& getEncoder() const { return encoder; }

private:
    tlx3::Compressor encoder;
    // Kept as given; no encoding step depends on it.
    bool dxtOnly;
};

class TLX4Compressor : public Compressor
{
public:
    TLX4Compressor(VideoCodecSettings& settings, int type, bool sliced);

    unsigned getSafeBufferSize() override;
    bool isMultiThreadSafe() override { return true; }
    int compressFrame(unsigned char* destination, const unsigned char* source, unsigned capacity,
                      unsigned sourceLength, unsigned sourceStride) override;

    bool canCompress() const;
    const tlx4::Compressor& getEncoder() const { return encoder; }

private:
    tlx4::Compressor encoder;
};

} // namespace zk
