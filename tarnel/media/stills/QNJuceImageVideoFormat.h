#pragma once

// PNG and JPEG stills through JUCE's image loaders, each a video of one frame, so a still can be
// imported, previewed, played and converted like any clip.

#include "video/formats/ZKVideoFormat.h"
#include "video/formats/ZKVideoFormatReader.h"

#include <memory>
#include <vector>

namespace zk {
class Pixels;
}

namespace qn {

class JuceImageVideoFormat : public zk::VideoFormat
{
public:
    JuceImageVideoFormat();
    ~JuceImageVideoFormat() override;

    std::vector<unsigned> getPossibleBitDepths() override { return { 3, 4 }; }
    // Null (and a log line) for anything JUCE cannot decode.
    zk::VideoFormatReader* createReaderFor(const zk::File& file) override;
};

// The decoded still as JUCE's bitmap gives it (blue first, rows packed); grey PNGs without alpha
// stay one byte a pixel. render swizzles it to RGBA.
class JuceImageVideoFormatReader : public zk::VideoFormatReader
{
public:
    static const char* const formatName; // "Juce Image file"

    explicit JuceImageVideoFormatReader(const zk::File& file);
    ~JuceImageVideoFormatReader() override;

    void release() override;
    zk::TextureRef render(zk::Renderer& renderer) override;
    bool canServePixels() override { return true; }
    int64_t getTotalFrames() override { return 1; }
    bool init(int width, int height) override;
    // The one frame, once after each init.
    bool readFrame(const zk::Positions& positions) override;
    bool updatePixelsInternal(std::shared_ptr<zk::Pixels>& pixels) override;

    bool isInitialised() const { return valid; }

private:
    bool load(const zk::File& file);

    bool newFrame = false;
    bool textureDirty = false;
    std::shared_ptr<zk::Pixels> pixels;
    zk::TextureRef texture;
};

} // namespace qn
