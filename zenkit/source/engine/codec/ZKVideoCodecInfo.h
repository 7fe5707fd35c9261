#pragma once

// A codec-info entry describes one codec to writers, readers and settings: the container FourCC
// its files carry, the parameters a user can set, how it fills a VideoCodecSettings record, its
// name, and the codec's compressor and decompressor. Callers hold entries by pointer to this base.
//
// The entry's parameters ("Four CC" here, more in the subclasses) are real parameters kept in a
// list in order; the parameter container that will hold them as "Params" takes the same shared
// parameters. Not locked: an entry is set up and read on one thread at a time.

#include "params/parameters/ZKParamChoice.h"
#include "video/formats/ZKCodecFourCC.h"

#include <memory>
#include <string>
#include <vector>

namespace zk {

class Compressor;
class Decompressor;
class ParamBase;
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

    // "Four CC": its value need not be one of its choices (a reader sets a file's own).
    const std::shared_ptr<ParamChoice<CodecFourCC>>& getFourCCParam() const { return fourCC; }
    void setFourCC(CodecFourCC value);
    // The entry's parameters in order ("Four CC" first).
    const std::vector<std::shared_ptr<ParamBase>>& getParamList() const { return params; }

protected:
    // Appends a parameter of the entry (what "Params" holds).
    void addParam(std::shared_ptr<ParamBase> parameter) { params.push_back(std::move(parameter)); }
    // The parameters' values into an entry of the same class: each parameter's XML state written
    // and read back into the other's parameter of the same place.
    void copyParamsTo(VideoCodecInfo& other) const;

private:
    std::shared_ptr<ParamChoice<CodecFourCC>> fourCC;
    std::vector<std::shared_ptr<ParamBase>> params;
};

} // namespace zk
