#pragma once

// A codec's own frame decompressor, made by its codec-info entry from a stream's first frame:
// undoes the codec's lossless stage on the CPU into an upload buffer and says, through its
// settings, how that buffer becomes textures. A reader allocates the buffer at the settings' frame
// size, calls decompressFrame (zero-filling the buffer when it fails), then either uploads one
// texture of the settings' format and texture size, or (upload mode 1) uploads the planes of
// addOutputConfigs and lets renderInternal draw them into a render target of the frame size.

#include "video/formats/ZKVideoCodecSettings.h"

#include <vector>

namespace zk {

class PreallocationConfig;
class Renderer;
class TextureRef;
class TextureUpload;

class Decompressor
{
public:
    explicit Decompressor(const VideoCodecSettings& settings) : settings(settings) {}
    virtual ~Decompressor() = default;

    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // The settings, completed from the stream's frames (texture size, format, upload mode).
    const VideoCodecSettings& getSettings() const { return settings; }

    // destination holds the settings' frame size; source holds size bytes, none beyond is read.
    virtual bool decompressFrame(unsigned char* destination, const unsigned char* source, unsigned size) = 0;
    // Texture sets that frames of this stream need, frames times.
    virtual void addToPreallocationConfig(PreallocationConfig& config, int frames) {}
    virtual void addOutputConfigs(TextureUpload& upload) = 0;
    // Draws the uploaded textures into the current render target.
    virtual bool renderInternal(Renderer& renderer, std::vector<TextureRef>& textures) = 0;
    virtual bool isImageFlipped() = 0;
    // length: the bytes of the frame in memory; none beyond is read.
    virtual bool readHeaderInfo(const unsigned char* frame, unsigned length) = 0;

protected:
    VideoCodecSettings settings;
};

} // namespace zk
