/*
 * Writes short movies through the asset writer and checks them from two sides: ffprobe reports the
 * stream's codec, tag and packet times, and the image generator reads pixels back for comparison
 * with the source picture. The Writing helper joins writer, input and adaptor in the order they
 * need, then feeds frames once the input is ready. The last test holds the encoding worker at a
 * gate to make the queue's limit repeatable, then covers refused frames, buffer release,
 * cancelling and failed starts.
 */
#include "MediaTestSupport.h"

#include "video/formats/avfoundation/media/ZKMediaImageGenerator.h"
#include "video/formats/avfoundation/media/ZKMediaWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <cstring>
#include <thread>

using namespace zk::avl;

namespace {

// A BGRA picture: a horizontal ramp in red, a vertical one in green, the frame number in blue.
std::shared_ptr<PixelBuffer> picture(int w, int h, int n, PixelFormat format = PixelFormat::BGRA32)
{
    auto b = PixelBuffer::create(w, h, format);
    b->lockBaseAddress();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Rows are found through bytesPerRow because a row may be longer than its pixels.
            uint8_t* p = b->baseAddress() + size_t(y) * b->bytesPerRow() + size_t(x) * bytesPerPixel(format);
            // The ramps divide by w - 1 and h - 1, so both sizes must be at least 2; the last
            // column and row then reach 255. Blue is n * 20 cut to 8 bits: frame 5 gives 100,
            // frame 12 gives 240, and frame 13 would wrap to 4.
            const uint8_t r = uint8_t(x * 255 / (w - 1)), g = uint8_t(y * 255 / (h - 1)), bl = uint8_t(n * 20);
            if (format == PixelFormat::BGRA32)
                p[0] = bl, p[1] = g, p[2] = r, p[3] = 255;
            else
                p[0] = r, p[1] = g, p[2] = bl, p[3] = 255;
        }
    b->unlockBaseAddress();
    return b;
}

// One movie being written, ready for frames as soon as it is constructed. The three parts stay
// public so that a test can also append without waiting, or inspect the writer directly.
struct Writing
{
    std::unique_ptr<AssetWriter> writer;
    std::shared_ptr<AssetWriterInput> input;
    std::shared_ptr<PixelBufferAdaptor> adaptor;

    Writing(const std::string& path, VideoCodec codec, int w, int h, PixelFormat source, AssetWriter::Options options = {})
    {
        Error err;
        writer = AssetWriter::create(path, FileType::QuickTimeMovie, &err, std::move(options));
        EXPECT_TRUE(writer) << err.toString();
        input = AssetWriterInput::create(MediaType::Video, { codec, w, h });
        EXPECT_TRUE(input);
        // The adaptor is tied to the input and given the source pixel format, which may differ
        // from what the codec stores. The input joins the writer before startWriting, and the
        // session opens at zero, so frame times count from there.
        adaptor = PixelBufferAdaptor::create(input, { w, h, source, 64 });
        writer->addInput(input);
        EXPECT_TRUE(writer->startWriting()) << writer->error().toString();
        writer->startSessionAtSourceTime(Time::zero());
    }
    // Appends, waiting for readiness as a real caller would.
    bool append(std::shared_ptr<PixelBuffer> b, const Time& t)
    {
        while (!input->isReadyForMoreMediaData())
        {
            // A writer that has failed or been cancelled may not become ready again, so leaving
            // here keeps the loop from spinning forever.
            if (writer->status() != AssetWriter::Status::Writing)
                return false;
            std::this_thread::yield();
        }
        return adaptor->appendPixelBuffer(std::move(b), t);
    }
};

} // namespace

TEST(MediaWriter, EachCodecWritesAMovieFfprobeAndOurReaderAgreeOn)
{
    const struct
    {
        const char* name;
        VideoCodec codec;
        const char* codecName;
        const char* tag;
        // The codecs are lossy, so each has its own allowance, in steps of 0 to 255.
        int tolerance; // largest channel difference read back
    } cases[] = {
        { "prores422", VideoCodec::ProRes422, "prores", "apcn", 6 },
        { "prores4444", VideoCodec::ProRes4444, "prores", "ap4h", 4 },
        { "h264", VideoCodec::H264, "h264", "avc1", 20 },
        { "jpeg", VideoCodec::JPEG, "mjpeg", "jpeg", 20 },
    };
    // Twelve frames keep the blue step within 8 bits: the last is 11 * 20 = 220.
    const int w = 64, h = 48, frames = 12;
    for (const auto& c : cases)
    {
        const std::string path = mediatest::scratch().file(std::string("w_") + c.name + ".mov");
        Writing wr(path, c.codec, w, h, PixelFormat::BGRA32);
        for (int i = 0; i < frames; ++i)
            ASSERT_TRUE(wr.append(picture(w, h, i), Time::make(int64_t(i) * 1001, 30000))) << c.name << " " << i;
        EXPECT_TRUE(wr.writer->finishWriting()) << c.name << ": " << wr.writer->error().toString();
        EXPECT_EQ(wr.writer->status(), AssetWriter::Status::Completed);

        EXPECT_EQ(mediatest::probe(path, "codec_name"), c.codecName) << c.name;
        EXPECT_EQ(mediatest::probe(path, "codec_tag_string"), c.tag) << c.name;
        EXPECT_EQ(mediatest::probe(path, "r_frame_rate"), "30000/1001") << c.name;
        const auto times = mediatest::packetTimes(path);
        // Fatal on a mismatch, because the loop below indexes the list by frame number.
        ASSERT_EQ(times.size(), size_t(frames)) << c.name;
        for (int i = 0; i < frames; ++i)
        {
            char want[32];
            // Formatted to six decimals to match ffprobe's text: packet 5 is 5005 / 30000, or
            // 0.166833.
            std::snprintf(want, sizeof want, "%.6f", i * 1001.0 / 30000.0);
            EXPECT_EQ(times[size_t(i)], want) << c.name << " packet " << i;
        }
        // Read back through the layer: the asset says what was written and the pixels survive.
        auto asset = Asset::open(path);
        ASSERT_TRUE(asset && asset->isPlayable()) << c.name;
        // The codec's enum value doubles as the format's subtype code, so the two compare as
        // numbers.
        EXPECT_EQ(asset->tracks()[0].formatDescriptions()[0].mediaSubType, uint32_t(c.codec)) << c.name;
        EXPECT_EQ(asset->tracks()[0].minFrameDuration(), Time::make(1001, 30000)) << c.name;
        ImageGenerator g(asset);
        // With no tolerance on either side the generator must deliver the frame at the requested
        // time; the time it returns confirms this before pixels are compared.
        g.setRequestedTimeToleranceBefore(Time::zero());
        g.setRequestedTimeToleranceAfter(Time::zero());
        Time actual;
        auto back = g.copyImageAtTime(Time::make(5 * 1001, 30000), &actual);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(actual, Time::make(5 * 1001, 30000)) << c.name;
        const auto want = mediatest::toRGBA(*picture(w, h, 5, PixelFormat::RGBA32));
        // Mask 0x7 takes in red, green and blue and leaves out alpha.
        EXPECT_LE(mediatest::maxDifference(mediatest::toRGBA(*back), want, 0x7), c.tolerance) << c.name;
    }
}

TEST(MediaWriter, SixteenBitSourceKeepsItsAlpha)
{
    // b64a pixels (A, R, G, B as big-endian 16-bit) into ProRes 4444: alpha 0x0708 of 0xFFFF
    // reads back as 7 of 255, the colour as written.
    const int w = 32, h = 16;
    const std::string path = mediatest::scratch().file("w_b64a.mov");
    Writing wr(path, VideoCodec::ProRes4444, w, h, PixelFormat::ARGB64BE);
    // The pool hands out buffers in the adaptor's source format, as the check below confirms.
    auto pool = wr.adaptor->pixelBufferPool();
    ASSERT_TRUE(pool);
    auto b = pool->createPixelBuffer();
    ASSERT_EQ(b->pixelFormat(), PixelFormat::ARGB64BE);
    b->lockBaseAddress();
    // One flat colour fills the picture, so there are no edges for compression to smear and tight
    // limits can hold. 0x0708 is 1800, and 1800 * 255 / 65535 is about 7.
    const uint8_t px[8] = { 0x07, 0x08, 0x80, 0x00, 0x40, 0x00, 0xC0, 0x00 };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(b->baseAddress() + size_t(y) * b->bytesPerRow() + size_t(x) * 8, px, 8);
    b->unlockBaseAddress();
    ASSERT_TRUE(wr.append(b, Time::zero()));
    b.reset();
    ASSERT_TRUE(wr.writer->finishWriting());
    // A pixel format name starting with yuva shows that the stream itself carries an alpha plane.
    EXPECT_EQ(mediatest::probe(path, "pix_fmt").substr(0, 4), "yuva");
    auto asset = Asset::open(path);
    ImageGenerator g(asset);
    auto back = g.copyImageAtTime(Time::zero());
    ASSERT_TRUE(back);
    const auto rgba = mediatest::toRGBA(*back);
    for (size_t i = 0; i < rgba.size(); i += 4)
    {
        ASSERT_NEAR(rgba[i + 3], 7, 1) << "alpha at " << i / 4;
        ASSERT_NEAR(rgba[i + 0], 0x80, 3);
        ASSERT_NEAR(rgba[i + 1], 0x40, 3);
        ASSERT_NEAR(rgba[i + 2], 0xC0, 3);
    }
}

TEST(MediaWriter, ReadinessRefusalsAndReleaseCallbacks)
{
    const int w = 32, h = 32;
    const std::string path = mediatest::scratch().file("w_busy.mov");
    // The worker waits before its first frame until the test lets it go.
    std::mutex gateLock;
    std::condition_variable gateCv;
    // Read and written under gateLock. The worker's wait tests it, so opening the gate before the
    // worker gets there is not missed.
    bool open = false;
    // Atomic because the worker sets it while the test thread polls it without a lock.
    std::atomic<bool> holding{ false };
    AssetWriter::Options options;
    options.queueCapacity = 2;
    // Runs on the worker before a frame is encoded. Once the gate is open, later frames pass
    // straight through.
    options.beforeEncode = [&](int64_t) {
        holding = true;
        std::unique_lock<std::mutex> lk(gateLock);
        gateCv.wait(lk, [&] { return open; });
    };
    Writing wr(path, VideoCodec::ProRes422, w, h, PixelFormat::BGRA32, options);

    std::mutex seenLock;
    std::map<int, std::thread::id> releasedOn;
    // Wraps the bytes of a picture without copying them here. The release callback captures owner
    // by value, which keeps those bytes alive for as long as the wrapped buffer may use them, and
    // records the thread that released frame n.
    auto wrapped = [&](int n) {
        auto owner = picture(w, h, n);
        owner->lockBaseAddress();
        uint8_t* data = owner->baseAddress();
        owner->unlockBaseAddress();
        return PixelBuffer::wrap(w, h, PixelFormat::BGRA32, data, owner->bytesPerRow(), [&, owner, n](void*) {
            std::lock_guard<std::mutex> g(seenLock);
            EXPECT_EQ(releasedOn.count(n), 0u) << "released twice: " << n;
            releasedOn[n] = std::this_thread::get_id();
        });
    };
    // Frame 0 reaches the worker, which holds it at the gate; then the queue takes exactly two.
    ASSERT_TRUE(wr.adaptor->appendPixelBuffer(wrapped(0), Time::make(0, 25)));
    // Until the worker has taken frame 0, that frame could still fill a queue slot and make the
    // count below vary.
    while (!holding)
        std::this_thread::yield();
    int accepted = 1;
    while (wr.input->isReadyForMoreMediaData())
    {
        ASSERT_TRUE(wr.adaptor->appendPixelBuffer(wrapped(accepted), Time::make(accepted, 25)));
        ++accepted;
    }
    // One frame held at the gate plus the two queued ones.
    EXPECT_EQ(accepted, 3);
    auto refused = wrapped(99);
    EXPECT_FALSE(wr.adaptor->appendPixelBuffer(refused, Time::make(99, 25))) << "no room: refused, not dropped";
    EXPECT_EQ(refused.use_count(), 1) << "a refused buffer is not kept";
    // Drops the last reference here, so the callback for 99 runs on the test thread, as checked
    // further down.
    refused.reset();

    const struct
    {
        const char* name;
        std::shared_ptr<PixelBuffer> buffer;
        Time at;
    } bad[] = {
        { "null", nullptr, Time::make(100, 25) },
        { "wrong size", picture(w + 2, h, 0), Time::make(100, 25) },
        { "planar", PixelBuffer::create(w, h, PixelFormat::YUV420BiPlanar), Time::make(100, 25) },
        { "invalid time", picture(w, h, 0), Time::invalid() },
    };
    {
        std::lock_guard<std::mutex> g(gateLock);
        open = true;
    }
    gateCv.notify_all();
    for (const auto& c : bad)
    {
        // Waiting for room first means that a refusal comes from the bad argument and not from a
        // full queue.
        while (!wr.input->isReadyForMoreMediaData())
            std::this_thread::yield();
        EXPECT_FALSE(wr.adaptor->appendPixelBuffer(c.buffer, c.at)) << c.name;
    }
    // Frame 2 was the last accepted, at 2/25, so 1/25 goes back in time. The refusals must leave
    // the writer usable, since finishWriting still has to succeed.
    EXPECT_FALSE(wr.append(picture(w, h, 0), Time::make(1, 25))) << "time not after the previous frame";
    ASSERT_TRUE(wr.writer->finishWriting());
    {
        std::lock_guard<std::mutex> g(seenLock);
        // Four entries: frames 0, 1 and 2, and the refused 99. The count matters for the loop
        // below, where operator[] would add an empty thread id for a missing frame, and that would
        // also differ from this thread.
        EXPECT_EQ(releasedOn.size(), size_t(accepted + 1)) << "every wrapped buffer released (the refused one too)";
        for (int n = 0; n < accepted; ++n)
            EXPECT_NE(releasedOn[n], std::this_thread::get_id()) << "appended buffers are released by the worker";
        EXPECT_EQ(releasedOn[99], std::this_thread::get_id());
    }
    EXPECT_EQ(mediatest::packetTimes(path).size(), size_t(accepted));

    // A second writer on the same path is refused until the file is gone; cancelling removes it.
    Error err;
    EXPECT_FALSE(AssetWriter::create(path, FileType::QuickTimeMovie, &err));
    EXPECT_EQ(err.code, Error::FileExists);
    std::remove(path.c_str());
    {
        Writing again(path, VideoCodec::JPEG, w, h, PixelFormat::BGRA32);
        ASSERT_TRUE(again.append(picture(w, h, 0), Time::zero()));
        again.writer->cancelWriting();
        EXPECT_EQ(again.writer->status(), AssetWriter::Status::Cancelled);
        EXPECT_FALSE(again.input->isReadyForMoreMediaData());
    }
    // readFile gives no bytes for a file it cannot open, which is the result expected after
    // cancelling.
    EXPECT_TRUE(mediatest::readFile(path).empty());

    // Unwritable place: startWriting fails with the reason.
    auto nowhere = AssetWriter::create("/nonexistent-dir/x.mov", FileType::QuickTimeMovie);
    // Creating the writer succeeds even though the folder is missing; the error surfaces at
    // startWriting.
    ASSERT_TRUE(nowhere);
    auto in = AssetWriterInput::create(MediaType::Video, { VideoCodec::ProRes422, w, h });
    nowhere->addInput(in);
    EXPECT_FALSE(nowhere->startWriting());
    EXPECT_EQ(nowhere->status(), AssetWriter::Status::Failed);
    EXPECT_EQ(nowhere->error().code, Error::WriteFailed);
    bool ran = false;
    nowhere->finishWriting([&] { ran = true; });
    // The flag is a plain bool read straight after the call, so here the completion has to run
    // before finishWriting returns.
    EXPECT_TRUE(ran) << "a completion runs even when nothing was started";
    EXPECT_FALSE(AssetWriterInput::create(MediaType::Video, { VideoCodec::ProRes422, 31, 32 })) << "4:2:2 needs even sizes";
    // 4:4:4 keeps chroma at full resolution, so odd sizes are accepted.
    EXPECT_TRUE(AssetWriterInput::create(MediaType::Video, { VideoCodec::ProRes4444, 31, 31 }));
    EXPECT_FALSE(AssetWriterInput::create(MediaType::Audio, { VideoCodec::ProRes422, 32, 32 }));
}
