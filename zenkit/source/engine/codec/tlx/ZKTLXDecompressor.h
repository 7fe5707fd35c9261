#pragma once

// The GPU-path decompressors of TLX versions 3 and 4: each owns the version's CPU decoder, which
// undoes the lossless stage into the reader's upload buffer, and describes through its settings
// how that buffer becomes textures. DXT frames are one compressed texture; YCoCg frames are two
// RGTC planes drawn into RGBA by renderInternal; UV maps and masks are one integer texture.
//
// Both versions share one implementation; a version is a row of rules (TLXVersionRules).

#include "codec/tlx/ZKTlx3.h"
#include "codec/tlx/ZKTlx4.h"
#include "video/formats/ZKDecompressor.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zk {

class ShaderProgram;
class Shaders;

// What differs between the versions, besides the CPU decoder.
struct TLXVersionRules
{
    // The type of the provisional decoder made before the first header is read.
    uint32_t provisionalType;
    // Whether the version decodes frames of this type at all.
    bool (*handlesType)(uint32_t type);
    bool (*hasAlpha)(uint32_t type);
    // The type's part of the codec name (with its leading blank); empty for none.
    const char* (*nameSuffix)(uint32_t type);
    // Version 3 marks old frames of the legacy types.
    bool marksLegacyFrames;
    ShaderProgram Shaders::*ycocgProgram;
    ShaderProgram Shaders::*ycocgAlphaProgram;
    ShaderProgram Shaders::*uvProgram;
};

template <typename CpuDecoder>
class TLXDecompressorBase : public Decompressor
{
public:
    bool decompressFrame(unsigned char* destination, const unsigned char* source, unsigned size) override;
    void addToPreallocationConfig(PreallocationConfig& config, int count) override;
    void addOutputConfigs(TextureUpload& upload) override;
    bool renderInternal(Renderer& renderer, std::vector<TextureRef>& textures) override;
    bool isImageFlipped() override { return false; }
    // Reads the frame's header (length bytes of it are in memory) and describes its type. False
    // for a frame shorter than its header or of a type the version cannot decode; the CPU decoder
    // is replaced either way when a header was read.
    bool readHeaderInfo(const unsigned char* frame, unsigned length) override;

    uint32_t getTLXType() const { return type; }
    const CpuDecoder& getCpuDecoder() const { return *decoder; }
    // Whether construction described a frame the version decodes (readHeaderInfo's result, or
    // the type and size given).
    bool hasHeader() const { return headerRead; }

protected:
    // From the stream's first frame (length bytes of it).
    TLXDecompressorBase(const VideoCodecSettings& settings, const TLXVersionRules& rules,
                        const unsigned char* firstFrame, unsigned length);
    // From a type and version numbers, without a frame.
    TLXDecompressorBase(const VideoCodecSettings& settings, const TLXVersionRules& rules, uint32_t type,
                        uint8_t majorVersion, uint8_t minorVersion);

private:
    TLXDecompressorBase(const VideoCodecSettings& settings, const TLXVersionRules& rules);
    void describe(uint32_t type, uint8_t majorVersion, uint8_t minorVersion);
    void replaceDecoder(uint32_t newType);

    const TLXVersionRules& rules;
    int32_t initialUploadMode;
    uint32_t type = 0;
    std::unique_ptr<CpuDecoder> decoder;
    bool splitLayout = false;
    bool headerRead = false;
};

// Check hasHeader() after construction.
class TLX3Decompressor : public TLXDecompressorBase<tlx3::Decompressor>
{
public:
    TLX3Decompressor(const VideoCodecSettings& settings, const unsigned char* firstFrame, unsigned length);
    TLX3Decompressor(const VideoCodecSettings& settings, uint32_t type, uint8_t majorVersion, uint8_t minorVersion);
};

class TLX4Decompressor : public TLXDecompressorBase<tlx4::Decompressor>
{
public:
    TLX4Decompressor(const VideoCodecSettings& settings, const unsigned char* firstFrame, unsigned length);
    TLX4Decompressor(const VideoCodecSettings& settings, uint32_t type, uint8_t majorVersion, uint8_t minorVersion);
};

extern template class TLXDecompressorBase<tlx3::Decompressor>;
extern template class TLXDecompressorBase<tlx4::Decompressor>;

} // namespace zk
