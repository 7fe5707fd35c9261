#pragma once

// The TLX compressors writers reach through zk::Compressor: each owns one encoder of its version,
// sized from the settings, and tells the settings which source layout to hand over. Neither the
// front end nor the encoder keeps per-frame state, so one front end serves many threads at once.

#include "codec/tlx/ZKTlx3.h"
#include "codec/tlx/ZKTlx4.h"
#include "video/formats/ZKCompressor.h"

#include <utility>

namespace zk {

// Writes the source layout a frame type expects into a settings record: type 6 (UV map) 8 bytes
// per pixel and RGBA16I, type 7 (mask) 2 and I16I, any other 4 and RGBA8.
void setTLXSourceLayout(VideoCodecSettings& settings, int type);

// What both versions' front ends share: the encoder, its buffer size and frames.
template <typename Encoder>
class TLXFrontEnd : public Compressor
{
public:
    unsigned getSafeBufferSize() override;
    bool isMultiThreadSafe() override { return true; }
    // All five arguments go to the encoder; the source length is not read.
    int compressFrame(unsigned char* destination, const unsigned char* source, unsigned capacity,
                      unsigned sourceLength, unsigned sourceStride) override;

    const Encoder& getEncoder() const { return encoder; }

protected:
    // settings gets the source layout of the type, as does this compressor's own copy.
    template <typename... EncoderArguments>
    TLXFrontEnd(VideoCodecSettings& callerSettings, int type, EncoderArguments&&... arguments)
        : Compressor(callerSettings), encoder(std::forward<EncoderArguments>(arguments)...)
    {
        setTLXSourceLayout(callerSettings, type);
        setTLXSourceLayout(settings, type);
    }

    Encoder encoder;
};

class TLX3Compressor : public TLXFrontEnd<tlx3::Compressor>
{
public:
    TLX3Compressor(VideoCodecSettings& settings, int type, bool dxtOnly);

    // Whether the encoder can write this type at this size.
    bool canCompress() const { return encoder.canCompress(); }
    bool getDXTOnly() const { return dxtOnly; }

private:
    // Kept as given; no encoding step depends on it.
    bool dxtOnly;
};

class TLX4Compressor : public TLXFrontEnd<tlx4::Compressor>
{
public:
    TLX4Compressor(VideoCodecSettings& settings, int type, bool sliced);

    // Whether the encoder can write this type at this size.
    bool canCompress() const { return encoder.canCompress(); }
};

extern template class TLXFrontEnd<tlx3::Compressor>;
extern template class TLXFrontEnd<tlx4::Compressor>;

} // namespace zk
