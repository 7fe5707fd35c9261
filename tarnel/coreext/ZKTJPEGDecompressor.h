#pragma once

// The frames of "jpeg" movies, one JPEG image each. The road is chosen once, from the first
// frame: 4:2:2 frames (the ones this application writes) decode into three planes that the
// renderer's planar YUV program turns into RGB; all others decode straight to RGB or RGBA and
// upload as one texture. Every call uses the calling thread's handle from the root's cache.
//
// Planes lie as TurboJPEG writes them: Y rows of W bytes rounded up to even, chroma rows of
// ceil(W / 2), rows aligned to 4 bytes when W is a multiple of 8 (where that adds nothing), else
// packed.

#include "video/formats/ZKDecompressor.h"

namespace zk {

class TJPEGDecompressor : public Decompressor
{
public:
    // data: the first frame, size bytes.
    TJPEGDecompressor(const VideoCodecSettings& settings, const unsigned char* data, int size);

    // A frame whose header gives another size or subsampling than the first frame fails: the
    // buffer was sized for the first.
    bool decompressFrame(unsigned char* destination, const unsigned char* source, unsigned size) override;
    void addOutputConfigs(TextureUpload& upload) override;
    bool renderInternal(Renderer& renderer, std::vector<TextureRef>& planes) override;
    bool isImageFlipped() override { return false; }
    // Keeps the header's subsampling; false (nothing kept) without a handle or a readable header.
    bool readHeaderInfo(const unsigned char* frame, unsigned length) override;

    bool decodesToRGB() const { return decodeToRGB; }
    int getChromaSubsampling() const { return chromaSubsampling; }
    int getPlaneRowAlignment() const { return planeRowAlignment; }
    // Byte offset, width and height of plane 0 (Y), 1 (Cb) or 2 (Cr) in the upload buffer.
    struct Plane
    {
        uint64_t offset = 0;
        uint32_t width = 0;
        uint32_t height = 0;
    };
    Plane getPlane(int index) const;

private:
    bool decodeToRGB = true;
    int chromaSubsampling = 1;
    int planeRowAlignment = 1;
    // The first frame's size, when its header read; later frames must match it.
    int frameWidth = 0;
    int frameHeight = 0;
};

} // namespace zk
