/*
 * Checks the JPEG compressor from its codec entry down to the bytes it writes. Settings made with
 * the codec entry create a compressor, which depends on a TurboJPEG handle for the calling thread
 * from a cache held by the root object; without that cache it returns failure values. The output
 * is measured against the cjpeg tool, and against itself for padded rows and parallel calls. The
 * root has the cache only between setup and shutdown.
 */
#include "tarnel/coreext/tests/TJPEGTestSupport.h"

#include "core/threads/ZKThread.h"
#include "tarnel/coreext/ZKCompressorTJPEG.h"
#include "tarnel/coreext/ZKTJPEGHandleCache.h"
#include "tarnel/coreext/ZKVideoCodecInfoTJPEG.h"
#include "video/formats/ZKVideoCodecSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using zktest::TJPEGRootTest;

class TJPEGCodecTest : public TJPEGRootTest
{
};

// Compresses one frame and trims the result to the bytes written. size takes the raw return value,
// so a refused frame shows as a negative size and an empty vector.
std::vector<uint8_t> compress(zk::Compressor& compressor, const std::vector<uint8_t>& image, size_t rowBytes,
                              unsigned capacity, int& size)
{
    std::vector<uint8_t> out(capacity, 0xAB);
    size = compressor.compressFrame(out.data(), image.data(), capacity, unsigned(image.size()), unsigned(rowBytes));
    out.resize(size > 0 ? size_t(size) : 0);
    return out;
}

TEST_F(TJPEGCodecTest, CompressesAsCjpegAtQuality70With422)
{
    if (!zktest::haveTool("cjpeg") || !zktest::haveTool("djpeg"))
        GTEST_SKIP() << "cjpeg and djpeg (libjpeg-turbo-progs) are not installed";
    const std::filesystem::path dir = zktest::scratchDir("compress");
    zk::VideoCodecInfoTJPEG info;
    // The odd width leaves a last column without a partner for the halved chroma. Neither 1921 nor
    // 1081 is a multiple of 8, so partial blocks at the right and bottom edges are covered too.
    for (int width : { 320, 1921, 1920 })
        for (int height : { 180, 1081 })
            for (int bytesPerPixel : { 3, 4 })
            {
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " at " +
                             std::to_string(bytesPerPixel) + " bytes a pixel");
                zk::VideoCodecSettings settings(width, height, zk::FrameRate(25, 1), &info);
                settings.bytesPerPixel = bytesPerPixel;
                std::unique_ptr<zk::Compressor> compressor = settings.createCompressor();
                ASSERT_TRUE(compressor);
                const unsigned capacity = compressor->getSafeBufferSize();
                ASSERT_EQ(capacity, tjBufSize(width, height, TJSAMP_422));

                // The padded copy has 52 more bytes a row. Equal output shows that the compressor
                // steps by the row size it is given: 1012 and not 960 for 320 pixels of 3 bytes.
                const size_t tight = size_t(width) * size_t(bytesPerPixel), padded = tight + 52;
                const std::vector<uint8_t> tightImage = zktest::makeImage(width, height, bytesPerPixel, tight);
                const std::vector<uint8_t> paddedImage = zktest::makeImage(width, height, bytesPerPixel, padded);
                int size = 0, paddedSize = 0;
                const std::vector<uint8_t> jpeg = compress(*compressor, tightImage, tight, capacity, size);
                const std::vector<uint8_t> paddedJpeg = compress(*compressor, paddedImage, padded, capacity, paddedSize);
                ASSERT_GT(size, 0);
                EXPECT_EQ(jpeg, paddedJpeg) << "the row padding changed the image";

                // One byte short of the worst case: refused, the buffer as it was.
                std::vector<uint8_t> shortBuffer(capacity - 1, 0xAB);
                // The frame itself might well fit, but the capacity is checked against the worst
                // case, so the call fails before anything is written.
                EXPECT_EQ(compressor->compressFrame(shortBuffer.data(), tightImage.data(), capacity - 1, 0,
                                                    unsigned(tight)),
                          -1);
                EXPECT_EQ(shortBuffer, std::vector<uint8_t>(capacity - 1, 0xAB));

                const std::vector<uint8_t> rgb = zktest::toRGB(tightImage, width, height, bytesPerPixel, tight);
                const auto ours = dir / "ours.jpg", ppm = dir / "source.ppm", theirs = dir / "cjpeg.jpg";
                ASSERT_TRUE(zktest::writeFile(ours, jpeg.data(), jpeg.size()));
                ASSERT_TRUE(zktest::writePPM(ppm, rgb, width, height));
                // Sampling of 2x1 halves the chroma horizontally only, which is 4:2:2, so the
                // reference is made the way the compressor should work.
                ASSERT_TRUE(zk::testing::succeeds(zk::testing::command(
                    zk::testing::words("cjpeg -quality 70 -sample 2x1 -outfile"), theirs.string(), ppm.string())));
                const zktest::DjpegView view = zktest::djpegView(ours), reference = zktest::djpegView(theirs);
                // Component 1, the brightness, has twice the horizontal samples of the two colour
                // components, which share a second quantisation table.
                EXPECT_EQ(view.frame, "Start Of Frame 0xc0: width=" + std::to_string(width) + ", height=" +
                                          std::to_string(height) +
                                          ", components=3\n    Component 1: 2hx1v q=0\n    Component 2: 1hx1v "
                                          "q=1\n    Component 3: 1hx1v q=1");
                // Two empty texts would also compare equal, so the tables have to be there first.
                EXPECT_FALSE(view.quantisation.empty());
                EXPECT_EQ(view.quantisation, reference.quantisation);

                int w = 0, h = 0, rw = 0, rh = 0;
                const std::vector<uint8_t> decoded = zktest::decodeRGB(jpeg, w, h);
                const std::vector<uint8_t> decodedReference = zktest::decodeRGB(zktest::readFile(theirs), rw, rh);
                ASSERT_EQ(decoded.size(), rgb.size());
                ASSERT_EQ(decodedReference.size(), rgb.size());
                // Equal tables do not promise equal bytes, so the loss against the source is
                // compared instead, within 0.1 dB.
                EXPECT_NEAR(zktest::psnr(decoded, rgb), zktest::psnr(decodedReference, rgb), 0.1);
            }
}

TEST_F(TJPEGCodecTest, EntryAndHandles)
{
    zk::VideoCodecInfoTJPEG info;
    EXPECT_EQ(info.getIdentifier(), 3);
    EXPECT_EQ(info.getFourCC().getCode(), 0x6a706567u);
    EXPECT_EQ(info.getDescription(), "Turbo Photo JPEG");
    // The pointer from clone is owned by the caller, here through the unique_ptr.
    std::unique_ptr<zk::VideoCodecInfo> copy(info.clone());
    ASSERT_TRUE(copy);
    EXPECT_NE(dynamic_cast<zk::VideoCodecInfoTJPEG*>(copy.get()), nullptr);
    EXPECT_EQ(copy->getFourCC().getCode(), 0x6a706567u);
    EXPECT_EQ(copy->getDescription(), "Turbo Photo JPEG");

    zk::VideoCodecSettings settings(640, 360, zk::FrameRate(25, 1));
    // Set to the opposite first, so the check below proves that fillSettings writes it.
    settings.topDown = false;
    info.fillSettings(settings);
    EXPECT_EQ(settings.width, 640);
    EXPECT_EQ(settings.height, 360);
    EXPECT_EQ(settings.bytesPerPixel, 4);
    EXPECT_TRUE(settings.topDown);
    EXPECT_EQ(settings.codecName, "Turbo Photo JPEG");
    EXPECT_EQ(settings.fourCC.getCode(), 0x6a706567u);

    // One handle per thread and kind, the same on every call.
    zk::TJPEGHandleCache* cache = root->getTJPEGHandleCache();
    ASSERT_NE(cache, nullptr);
    const zk::ThreadID self = zk::Thread::getCurrentThreadID();
    void* compress = cache->getCompressHandle(self);
    void* decompress = cache->getDecompressHandle(self);
    ASSERT_NE(compress, nullptr);
    ASSERT_NE(decompress, nullptr);
    EXPECT_NE(compress, decompress);
    EXPECT_EQ(cache->getCompressHandle(self), compress);
    EXPECT_EQ(zk::TJPEGHandleCache::currentDecompressHandle(), decompress);
    void* other = nullptr;
    // The join comes before other is read, so there is no race on it. This thread's own handle is
    // still live, so the two can't share an address by chance.
    std::thread([&] { other = zk::TJPEGHandleCache::currentCompressHandle(); }).join();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, compress);
}

TEST(TJPEGRootSeams, TheRootHoldsTheCacheOnlyWithTheApplicationsSeams)
{
    // The pass with the seams runs first, so the second one also shows that removing them takes
    // effect for the next root.
    for (bool seams : { true, false })
    {
        SCOPED_TRACE(seams ? "with the seams" : "without");
        if (seams)
            zk::installCoreExtSeams();
        zk::Zenkit* root = zk::Zenkit::create(0);
        EXPECT_EQ(root->getTJPEGHandleCache(), nullptr) << "before setup";
        ASSERT_TRUE(root->setup());
        EXPECT_EQ(root->getTJPEGHandleCache() != nullptr, seams);
        if (seams)
        {
            zk::VideoCodecInfoTJPEG info;
            zk::VideoCodecSettings settings(64, 32, zk::FrameRate(25, 1), &info);
            EXPECT_EQ(settings.createCompressor()->getSafeBufferSize(), tjBufSize(64, 32, TJSAMP_422));
        }
        else
        {
            // No handle for the thread: the failure value, and no frame.
            zk::VideoCodecInfoTJPEG info;
            zk::VideoCodecSettings settings(64, 32, zk::FrameRate(25, 1), &info);
            std::unique_ptr<zk::Compressor> compressor = settings.createCompressor();
            // This is -1 seen as a 32-bit unsigned value, so a caller must test for it before
            // using it as a buffer size.
            EXPECT_EQ(compressor->getSafeBufferSize(), 0xFFFFFFFFu);
            // The output has 65536 bytes for a picture of 8192, so the -1 below can't come from a
            // short buffer.
            std::vector<uint8_t> image(64 * 32 * 4), out(1 << 16);
            EXPECT_EQ(compressor->compressFrame(out.data(), image.data(), unsigned(out.size()), 0, 64 * 4), -1);
        }
        root->shutdown();
        EXPECT_EQ(root->getTJPEGHandleCache(), nullptr) << "after shutdown";
        zk::Zenkit::deleteInstance();
        zk::removeCoreExtSeams();
    }
}

TEST_F(TJPEGCodecTest, SixteenThreadsGiveTheOneThreadBytes)
{
    zk::VideoCodecInfoTJPEG info;
    const int width = 320, height = 180;
    zk::VideoCodecSettings settings(width, height, zk::FrameRate(25, 1), &info);
    std::unique_ptr<zk::Compressor> compressor = settings.createCompressor();
    ASSERT_TRUE(compressor->isMultiThreadSafe());
    const size_t rowBytes = size_t(width) * 4;
    const std::vector<uint8_t> image = zktest::makeImage(width, height, 4, rowBytes);
    const unsigned capacity = compressor->getSafeBufferSize();
    int size = 0;
    const std::vector<uint8_t> expected = compress(*compressor, image, rowBytes, capacity, size);
    ASSERT_GT(size, 0);
    // Sized before the threads start: each thread holds a reference to its own element, which
    // growing the vector would break.
    std::vector<std::vector<uint8_t>> results(16);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] {
            // Repeats the call on the same thread; each round overwrites the result, so the last
            // one is compared.
            for (int i = 0; i < 8; ++i)
            {
                // Local to the thread, as a shared size would be written by several threads at
                // once.
                int n = 0;
                result = compress(*compressor, image, rowBytes, capacity, n);
            }
        });
    for (auto& t : threads)
        t.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

} // namespace
