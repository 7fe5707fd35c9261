#pragma once

// The codec-info entries of TLX versions 3 and 4. Both offer the frame types as "Format Type"
// (named by their version's type descriptions, value the frame type, default 1) and a flag:
// "DXT Only" for version 3 (passed to the compressor, read by no encoding step) and "Sliced" for
// version 4. Version 3 files carry TLD3 or TLDI, version 4 files TLD4.
//
// "MASK" (7) stays in the list, so that saved settings holding it still read, but disabled: the
// encoders write no mask frames, and createCompressor refuses it.

#include "codec/ZKVideoCodecInfo.h"
#include "params/parameters/ZKParameter.h"

namespace zk {

class VideoCodecInfoTLXBase : public VideoCodecInfo
{
public:
    static constexpr int kDefaultFormatType = 1;

    // The codec's per-stream values: codec name "TLX", alpha type 2, top-down, the FourCC, and
    // the source layout of the frame type (6: 8 bytes per pixel and RGBA16I; 7: 2 and I16I;
    // others 4, the texture format unchanged).
    void fillSettings(VideoCodecSettings& settings) const override;
    // "TLX " + the name of the current "Format Type" choice; "TLX" when none matches.
    std::string getDescription() const override;

    // "Format Type": any value is kept; createCompressor decides whether it can be written.
    const std::shared_ptr<ParamChoice<int>>& getFormatTypeParam() const { return formatType; }
    int getFormatType() const { return formatType->getValue(); }
    void setFormatType(int type);

protected:
    using TypeDescription = const char* (*)(int type);
    explicit VideoCodecInfoTLXBase(TypeDescription describe);

private:
    std::shared_ptr<ParamChoice<int>> formatType;
};

class VideoCodecInfoTLX3 : public VideoCodecInfoTLXBase
{
public:
    // "Four CC": "TLDI" and "TLD3", TLD3 chosen; "DXT Only" false.
    VideoCodecInfoTLX3();

    VideoCodecInfo* clone() const override;
    int getIdentifier() const override { return 1; }
    // A TLX3Compressor of the "Format Type" and "DXT Only" values; null (and a log line) for a type
    // or a size the encoder cannot write.
    Compressor* createCompressor(VideoCodecSettings& settings) const override;
    // A TLX3Decompressor described by the stream's first frame; null (and a log line) when its
    // header cannot be read or names a type or size the decoder cannot handle.
    Decompressor* createDecompressor(VideoCodecSettings& settings, unsigned char* data, int length) const override;

    // "DXT Only".
    const std::shared_ptr<Param<bool>>& getDXTOnlyParam() const { return dxtOnly; }
    bool getDXTOnly() const { return dxtOnly->getValue(); }
    void setDXTOnly(bool value);

private:
    std::shared_ptr<Param<bool>> dxtOnly;
};

class VideoCodecInfoTLX4 : public VideoCodecInfoTLXBase
{
public:
    // "Four CC": "TLD4", chosen; "Sliced" true.
    VideoCodecInfoTLX4();

    VideoCodecInfo* clone() const override;
    int getIdentifier() const override { return 2; }
    // A TLX4Compressor of the "Format Type" and "Sliced" values; null (and a log line) as for TLX3.
    Compressor* createCompressor(VideoCodecSettings& settings) const override;
    // A TLX4Decompressor, as for TLX3.
    Decompressor* createDecompressor(VideoCodecSettings& settings, unsigned char* data, int length) const override;

    // "Sliced".
    const std::shared_ptr<Param<bool>>& getSlicedParam() const { return sliced; }
    bool getSliced() const { return sliced->getValue(); }
    void setSliced(bool value);

private:
    std::shared_ptr<Param<bool>> sliced;
};

} // namespace zk
