// Writes the TLX seeds of the reader harness: two-frame 16 x 16 QuickTime files from the library's
// writer (version 3 DXT1 and YCoCg, version 4 sliced DXT5). The other seeds are made by ffmpeg.
//   g++ -std=c++20 -O1 -Izenkit/source/engine -isystem /usr/include/rapidxml fuzz/seeds/make_reader_seeds.cpp build/release/zenkit/libzenkit.a \
//       $(pkg-config --libs libavformat libavcodec libswscale libavutil libpng libtiff-4 liblz4 snappy freetype2 \
//       egl gl libturbojpeg zlib x11 xrandr) -llzf -o /tmp/readerseeds && /tmp/readerseeds fuzz/corpus/reader
#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatWriter.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

static bool write(const std::string& path, zk::VideoCodecInfo& info)
{
    zk::VideoCodecSettings settings(16, 16, zk::FrameRate(25, 1), &info);
    zk::File file(path);
    zk::VideoFormatManager manager;
    std::unique_ptr<zk::VideoFormatWriter> writer(manager.createWriterFor(file, settings, 0, 0, 0));
    if (!writer)
        return false;
    const unsigned bpp = unsigned(settings.bytesPerPixel);
    for (unsigned i = 0; i < 2; ++i)
    {
        std::vector<uint8_t> frame(16 * 16 * bpp);
        for (size_t p = 0; p < frame.size(); ++p)
            frame[p] = uint8_t(p * 7 + i * 50);
        if (!writer->writeVideo(i, 16, 16, bpp, 16 * bpp, frame.data()))
            return false;
    }
    return writer->flush(true);
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    zk::VideoCodecInfoTLX3 dxt1, ycocg;
    dxt1.setFormatType(0);
    ycocg.setFormatType(2);
    zk::VideoCodecInfoTLX4 v4;
    v4.setFormatType(1);
    v4.setSliced(true);
    const bool ok = write(dir + "/tlx3_dxt1.mov", dxt1) && write(dir + "/tlx3_ycocg.mov", ycocg) &&
                    write(dir + "/tlx4_dxt5.mov", v4);
    std::printf("%s\n", ok ? "written" : "failed");
    return ok ? 0 : 1;
}
