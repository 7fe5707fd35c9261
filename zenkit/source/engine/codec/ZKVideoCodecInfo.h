#pragma once

// A codec-info entry describes one codec to writers, readers and settings: the container FourCC
// its files carry, the parameters a user can set, how it fills a VideoCodecSettings record, its
// name, and the codec's compressor and decompressor. Callers hold entries by pointer to this base.
//
// The parameters live in the entry's public container "Params" ("Four CC" first, shown as a
// combo box; the subclasses append theirs), which saves and reads them as one element. Not
// locked beyond what the container locks: an entry is set up and read on one thread at a time.

#include "params/parameters/ZKParamChoice.h"
#include "video/formats/ZKCodecFourCC.h"

#include <memory>
#include <string>

namespace zk {

class Compressor;
class Decompressor;
class ParamContainer;
class VideoCodecSettings;

class VideoCodecInfo
{
public:
    VideoCodecInfo();
    virtual ~VideoCodecInfo();

    VideoCodecInfo(const VideoCodecInfo&) = delete;
    VideoCodecInfo& operator=(const VideoCodecInfo&) = delete;

    // A fresh entry of the same class carrying this entry's parameter values. The caller owns it.
    virtual VideoCodecInfo* clone() const = 0;
    // The "Four CC" value.
    virtual CodecFourCC getFourCC() const { return fourCC->getValue(); }
    virtual int getIdentifier() const = 0;
    // Writes the codec's values into a settings record (VideoCodecSettings' constructor calls it).
    virtual void fillSettings(VideoCodecSettings& settings) const {}
    virtual std::string getDescription() const { return {}; }
    // The caller owns what these return; null when the codec has none.
    virtual Compressor* createCompressor(VideoCodecSettings& settings) const { return nullptr; }
    virtual Decompressor* createDecompressor(VideoCodecSettings& settings, unsigned char* data, int length) const
    {
        return nullptr;
    }

    // "Params": every parameter of the entry, in order.
    const std::shared_ptr<ParamContainer>& getParams() const { return params; }
    // "Four CC": its value need not be one of its choices (a reader sets a file's own).
    const std::shared_ptr<ParamChoice<CodecFourCC>>& getFourCCParam() const { return fourCC; }
    void setFourCC(CodecFourCC value);

protected:
    // The state of "Params" written as XML and read into the other entry's container, whose
    // parameters of the same names take the values.
    void copyParamsTo(VideoCodecInfo& other) const;

    // Made with the entry, so that the subclasses can add to it in their constructors.
    std::shared_ptr<ParamContainer> params;

private:
    std::shared_ptr<ParamChoice<CodecFourCC>> fourCC;
};

} // namespace zk
