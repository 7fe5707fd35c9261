#pragma once

// The registry's FFmpeg entry: which files FFmpeg reads for the system (TLX, Hap, ProRes and a set
// of FFmpeg's own codecs for playback, every codec FFmpeg decodes for conversion; TLX only when the
// TLX-only flag is set) and the FFmpeg writer, which
// muxes TLX, GIF and H.264 into QuickTime and GIF files. Keeps no state per call: readers and
// writers may be made on several threads at once.

#include "video/formats/ZKVideoFormat.h"

struct AVFormatContext;
struct AVInputFormat;

namespace zk {

class VideoFormatFFMPEG : public VideoFormat
{
public:
    explicit VideoFormatFFMPEG(bool tlxOnly);
    ~VideoFormatFFMPEG() override;

    void release() override {}
    // The file filter's extensions, and other movie containers FFmpeg demuxes (not with TLX only).
    bool canHandleFile(const File& file) override;
    // 3, 4 and 8 bytes per pixel.
    std::vector<unsigned> getPossibleBitDepths() override { return { 3, 4, 8 }; }
    VideoFormatReader* createReaderFor(const File& file, VideoFormatReader::Purpose purpose,
                                       bool sampleAccurate) override;
    VideoFormatWriter* createWriterFor(File& file, FrameRate frameRate, unsigned bytesPerPixel, unsigned width,
                                       unsigned height, int unused, VideoCodecSettings& settings,
                                       unsigned audioChannels, unsigned audioBytesPerSample,
                                       unsigned audioSampleRate) override;

    // The file opened with the demuxers "mov", "avi", "asf" and "gif" in that order, else (not with
    // TLX only) by FFmpeg's probe, stills aside; the first that succeeds gives the context (the
    // caller closes it with avformat_close_input), else null.
    AVFormatContext* getFormatContext(const File& file) const;
    // Whether the system reads the file's first video stream for this purpose; fourCC gets the
    // stream's codec tag as a FourCC.
    bool canReadFile(const File& file, VideoFormatReader::Purpose purpose, bool sampleAccurate,
                     CodecFourCC& fourCC) const;

    bool isTLXOnly() const { return tlxOnly; }

private:
    const AVInputFormat* demuxers[4] = {};
    bool tlxOnly;
};

} // namespace zk
