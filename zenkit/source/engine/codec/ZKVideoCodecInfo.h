#pragma once

// A codec-info entry describes one codec to writers, readers and settings: the container FourCC
// its files carry, the choices a user can make, how it fills a VideoCodecSettings record, its
// name, and the codec's compressor and decompressor. Callers hold entries by pointer to this base.
//
// The entry's choices ("Four CC" here, more in the subclasses) are held as plain values with
// their lists of named choices until the parameter container exists; the accessors keep their
// names when the values move into parameters.

#include "video/formats/ZKCodecFourCC.h"

#include <string>
#include <vector>

namespace zk {

class Compressor;
class Decompressor;
class VideoCodecSettings;

// One named value of a choice: its name, value, and whether it may be chosen and is shown.
template <typename T>
struct CodecChoice
{
    std::string name;
    T value;
    bool enabled = true;
    bool active = true;
};

class VideoCodecInfo
{
public:
    VideoCodecInfo() = default;
    virtual ~VideoCodecInfo() = default;

    VideoCodecInfo(const VideoCodecInfo&) = delete;
    VideoCodecInfo& operator=(const VideoCodecInfo&) = delete;

    // A fresh entry of the same class carrying this entry's choices. The caller owns it.
    virtual VideoCodecInfo* clone() const = 0;
    // The "Four CC" value.
    virtual CodecFourCC getFourCC() const { return fourCC; }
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

    // "Four CC": the value need not be one of the choices (a reader sets a file's own).
    void setFourCC(CodecFourCC value) { fourCC = value; }
    void addFourCCChoice(const std::string& name, CodecFourCC value, bool enabled = true, bool active = true)
    {
        fourCCChoices.push_back({ name, value, enabled, active });
    }
    const std::vector<CodecChoice<CodecFourCC>>& getFourCCChoices() const { return fourCCChoices; }

protected:
    // The base's part of clone: the "Four CC" value (the choices are the class's own).
    void copyChoicesTo(VideoCodecInfo& other) const { other.fourCC = fourCC; }

private:
    CodecFourCC fourCC;
    std::vector<CodecChoice<CodecFourCC>> fourCCChoices;
};

} // namespace zk
