// The FFmpeg format's file test over files the ffmpeg tool makes (and one TLX file of our own),
// and the pooled buffers behind the packets the system fills.

#include "MediaTestSupport.h"

#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "core/memory/ZKMemoryManager.h"
#include "core/ZKZenkit.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ffmpeg/ZKFFMPEGLibrary.h"
#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"
#include "video/formats/ffmpeg/ZKVideoFormatWriterFFMPEG.h"

extern "C" {
#include <libavutil/buffer.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

using Purpose = zk::VideoFormatReader::Purpose;

// A file made by the ffmpeg tool in the scratch folder (once per process); empty on failure.
std::string made(const std::string& name, const std::string& arguments)
{
    // The name alone decides whether a file is reused: one that exists is returned whatever the
    // arguments say. Each name therefore has to stand for one set of arguments.
    const std::string path = mediatest::scratch().file(name);
    if (!zk::File(path).exists() && !mediatest::ffmpegWrites(path, mediatest::words(arguments)))
        return {};
    return path;
}

// Writes a single grey 64x48 frame of four bytes per pixel with the FFmpeg writer. The writer is
// local, so it is destroyed before the caller gets to open the file.
std::string tlx4File()
{
    const std::string path = mediatest::scratch().file("tlx4.mov");
    zk::VideoCodecInfoTLX4 info;
    zk::VideoCodecSettings settings(64, 48, zk::FrameRate(25, 1), &info);
    zk::File file(path);
    zk::VideoFormatWriterFFMPEG writer(settings, file, settings.frameRate, 4, 64, 48, 0, 0, 0);
    std::vector<uint8_t> frame(64 * 48 * 4, 90);
    // A fatal assertion cannot be used in a function that returns a value, so a failed write is
    // reported here and the path is returned all the same.
    EXPECT_TRUE(writer.writeVideo(0, 64, 48, 4, 64 * 4, frame.data()));
    return path;
}

TEST(FFmpegFormat, WhichFilesItReadsForWhichPurpose)
{
    // 0.4 s at 25 frames per second makes ten frames. The video fixtures share this source and
    // differ in codec and container.
    const std::string source = "-f lavfi -i testsrc2=size=96x64:rate=25 -t 0.4";
    const std::string h264 = made("h264.mp4", source + " -c:v libx264 -pix_fmt yuv420p");
    const std::string mpeg4 = made("mpeg4.mp4", source + " -c:v mpeg4");
    const std::string prores = made("prores.mov", source + " -c:v prores_ks -profile:v 2");
    const std::string mjpeg = made("mjpeg.avi", source + " -c:v mjpeg");
    const std::string gif = made("clip.gif", source);
    const std::string hap = made("hap.mov", source + " -c:v hap");
    const std::string raw = made("raw.avi", source + " -c:v rawvideo -pix_fmt bgr24");
    const std::string wmv = made("clip.wmv", source + " -c:v wmv2");
    const std::string audio = made("audio.mov", "-f lavfi -i sine=duration=0.5 -c:a pcm_s16le");
    const std::string tlx = tlx4File();
    const std::string hevc = made("hevc.mp4", source + " -c:v libx265 -x265-params log-level=error -pix_fmt yuv420p");
    const std::string mkv = made("clip.mkv", source + " -c:v libx264 -pix_fmt yuv420p");
    const std::string ts = made("clip.ts", source + " -c:v mpeg2video");
    const std::string still = made("still.png", "-f lavfi -i testsrc2=size=96x64 -frames:v 1");
    const std::string text = mediatest::scratch().file("text.mov");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the format looks at it.
    std::ofstream(text) << "not a movie";

    // In these rows H.264, HEVC, MPEG-4 and WMV are accepted for processing but not for playback,
    // while Motion JPEG, GIF, Hap and raw video are accepted for playback too. ProRes is taken for
    // playback only when sample accuracy is asked for. The TLX-only format refuses everything but
    // the TLX file. A still, a file without video, plain text and a missing file are refused.
    const struct
    {
        std::string file;
        bool tlxOnly;
        Purpose purpose;
        bool sampleAccurate;
        bool accepted;
        // The code is expected from refused files as well: H.264 reports "avc1" even where the
        // format turns it down.
        const char* fourCC; // empty: not checked
    } cases[] = {
        { tlx, true, Purpose::Playback, false, true, "TLD4" },
        { tlx, false, Purpose::Processing, false, true, "TLD4" },
        { h264, true, Purpose::Processing, true, false, "avc1" },
        { h264, false, Purpose::Playback, false, false, "avc1" },
        { h264, false, Purpose::Processing, false, true, "avc1" },
        { mpeg4, false, Purpose::Playback, true, false, "" },
        { mpeg4, false, Purpose::Processing, false, true, "" },
        { wmv, false, Purpose::Playback, false, false, "" },
        { wmv, false, Purpose::Processing, false, true, "" },
        { prores, false, Purpose::Playback, false, false, "apcn" },
        { prores, false, Purpose::Playback, true, true, "apcn" },
        { prores, false, Purpose::Processing, false, true, "apcn" },
        { prores, true, Purpose::Processing, true, false, "apcn" },
        { mjpeg, false, Purpose::Playback, false, true, "" },
        { gif, false, Purpose::Playback, false, true, "" },
        { hap, false, Purpose::Playback, false, true, "Hap1" },
        { hap, true, Purpose::Playback, false, false, "Hap1" },
        { raw, false, Purpose::Playback, false, true, "" },
        { hevc, false, Purpose::Processing, false, true, "hev1" },
        { hevc, false, Purpose::Playback, false, false, "hev1" },
        { hevc, true, Purpose::Processing, false, false, "hev1" },
        { mkv, false, Purpose::Processing, false, true, "" },
        { ts, false, Purpose::Processing, false, true, "" },
        { ts, true, Purpose::Processing, false, false, "" },
        { still, false, Purpose::Processing, false, false, "" },
        { audio, false, Purpose::Processing, true, false, "" },
        { text, false, Purpose::Processing, true, false, "" },
        { mediatest::scratch().file("missing.mov"), false, Purpose::Processing, true, false, "" },
    };
    // The flag limits a format to TLX files.
    zk::VideoFormatFFMPEG plain(false), tlxOnly(true);
    for (const auto& c : cases)
    {
        // Without this check a fixture that could not be made would pass as a correct refusal in
        // the rows that expect one.
        ASSERT_FALSE(c.file.empty()) << "a fixture could not be made";
        SCOPED_TRACE(zk::File(c.file).getFileName() + (c.tlxOnly ? " TLX only" : "") +
                     (c.purpose == Purpose::Processing ? " processing" : " playback") +
                     (c.sampleAccurate ? " sample-accurate" : ""));
        // New for each case, so a code left by the previous file cannot pass the comparison.
        zk::CodecFourCC fourCC;
        EXPECT_EQ((c.tlxOnly ? tlxOnly : plain).canReadFile(zk::File(c.file), c.purpose, c.sampleAccurate, fourCC),
                  c.accepted);
        // The first character of an empty string is its terminator, which skips the comparison.
        if (*c.fourCC)
        {
            EXPECT_EQ(fourCC.toString(), c.fourCC);
        }
    }
    // Other movie containers by their extensions; stills are the image formats'.
    for (const char* name : { "a.mkv", "a.webm", "a.ts", "a.m2ts", "a.mpg", "a.MKV" })
        EXPECT_TRUE(plain.canHandleFile(zk::File(name))) << name;
    // None of these files has been made: the answer comes from the extension alone, and "a.MKV"
    // above shows that its case does not matter.
    for (const char* name : { "a.png", "a.jpg", "a.txt" })
        EXPECT_FALSE(plain.canHandleFile(zk::File(name))) << name;
    EXPECT_FALSE(tlxOnly.canHandleFile(zk::File("a.mkv")));
    // Without a library root there is no texture uploader: what it accepts yields no reader, and no
    // context stays open.
    EXPECT_EQ(plain.createReaderFor(zk::File(tlx), Purpose::Processing, false), nullptr);
}

// Small blocks come from the pool, large ones from the memory manager, every one aligned to 64 and
// writable over its whole size; FFmpeg's last reference gives a pooled packet buffer back.
TEST(FFmpegFormat, PooledBuffers)
{
    // The same steps run first without a root and then with one, since allocation has to work
    // either way.
    for (bool withRoot : { false, true })
    {
        SCOPED_TRACE(withRoot ? "root's memory manager" : "no root");
        if (withRoot)
            zk::Zenkit::create(0);
        std::vector<std::pair<void*, size_t>> blocks;
        // The sizes go from a single byte to 3 MiB, with 65535, 65536 and 65537 in a row to catch
        // a boundary that is off by one.
        for (int size : { 1, 64, 65535, 65536, 65537, 1 << 20, 3 << 20 })
        {
            void* block = zk::bufferAlloc(size);
            ASSERT_NE(block, nullptr) << size;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u) << size;
            // Writes to the last byte, so a block shorter than asked for would damage its
            // neighbour or fault.
            std::memset(block, 0x5A, size_t(size));
            blocks.emplace_back(block, size_t(size));
        }
        // A negative size must give null and not be turned into a huge unsigned one.
        EXPECT_EQ(zk::bufferAlloc(-1), nullptr);
        // Blocks stay apart.
        for (size_t i = 0; i < blocks.size(); ++i)
            for (size_t j = i + 1; j < blocks.size(); ++j)
            {
                const auto* a = static_cast<const uint8_t*>(blocks[i].first);
                const auto* b = static_cast<const uint8_t*>(blocks[j].first);
                // Two blocks are apart when one ends at or before the start of the other; touching
                // is allowed.
                EXPECT_TRUE(a + blocks[i].second <= b || b + blocks[j].second <= a) << i << " and " << j;
            }
        for (const auto& block : blocks)
            zk::bufferDealloc(block.first);
        // The address of a local variable never came from the allocator. Giving it back must do
        // nothing, and the same goes for null.
        int unknown = 0;
        zk::bufferDealloc(&unknown);
        zk::bufferDealloc(nullptr);

        // While a writer runs, a large block given back serves the next request of its size; the
        // last writer's end gives the waiting blocks back.
        zk::FFMPEGLibrary::beginBufferReuse();
        // The spare count goes from 1, when this block is given back, to 0, when the second
        // request for 300000 takes it again. The request for 300001 leaves it alone, because sizes
        // must match exactly. Giving back both blocks then makes 2, and ending the reuse brings
        // the count to 0.
        void* first = zk::bufferAlloc(300000);
        zk::bufferDealloc(first);
        EXPECT_EQ(zk::FFMPEGLibrary::getNumSpareBlocks(), 1u);
        void* other = zk::bufferAlloc(300001);
        EXPECT_NE(other, first) << "another size takes a block of its own";
        void* again = zk::bufferAlloc(300000);
        EXPECT_EQ(again, first);
        EXPECT_EQ(zk::FFMPEGLibrary::getNumSpareBlocks(), 0u);
        zk::bufferDealloc(again);
        zk::bufferDealloc(other);
        EXPECT_EQ(zk::FFMPEGLibrary::getNumSpareBlocks(), 2u);
        // Closes the beginBufferReuse above; the two calls have to be paired.
        zk::FFMPEGLibrary::endBufferReuse();
        EXPECT_EQ(zk::FFMPEGLibrary::getNumSpareBlocks(), 0u);

        AVBufferRef* buffer = zk::createPooledBuffer(100000);
        ASSERT_NE(buffer, nullptr);
        // 64 bytes more than asked for, the room for FFmpeg's padding behind the packet data.
        EXPECT_EQ(buffer->size, size_t(100000 + 64));
        AVBufferRef* second = av_buffer_ref(buffer);
        // Drops one of two references and sets the pointer to null. The memory has to stay, which
        // the write through the second reference relies on; the last unref then gives it back.
        av_buffer_unref(&buffer);
        std::memset(second->data, 1, second->size);
        av_buffer_unref(&second);
        // Comes last, after the blocks and the packet buffer have been given back, because some of
        // them came from the root's memory manager.
        if (withRoot)
            zk::Zenkit::deleteInstance();
    }
}

} // namespace
