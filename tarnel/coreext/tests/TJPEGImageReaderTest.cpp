/*
 * Opens, plays and refuses JPEG files through the image reader, both alone and as sequences. Test
 * pictures have one flat colour whose red value tells which frame is shown. A read passes from
 * ask(), which builds the positions, through readFrame() to shown(), which renders and returns the
 * first red byte. Decodes may run on a worker or in the rendering thread, so a counting subclass
 * watches what was decoded ahead or reused. The seams are installed around the whole suite.
 */
#include "tarnel/coreext/tests/TJPEGTestSupport.h"

#include "animation/behaviour/ZKPositions.h"
#include "tarnel/coreext/ZKTJPEGImageFormatReader.h"
#include "gfx/texture/ZKTexture.h"
#include "video/formats/images/ZKImageVideoFormat.h"
#include "video/formats/pixels/ZKPixels.h"
#include "video/tests/ReaderRootTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <memory>

namespace {

namespace zt = zk::testing;

class TJPEGImageReaderTest : public zktest::ReaderRootTest
{
protected:
    // The seams go in before the root is set up and come out after it is torn down, so the root's
    // whole life lies inside theirs.
    static void SetUpTestSuite()
    {
        zk::installCoreExtSeams();
        ReaderRootTest::SetUpTestSuite();
    }

    static void TearDownTestSuite()
    {
        ReaderRootTest::TearDownTestSuite();
        zk::removeCoreExtSeams();
    }

    void SetUp() override
    {
        ReaderRootTest::SetUp();
        // A skip in SetUp also keeps the test body from running, so no body meets an empty dir.
        if (!zktest::haveTool("cjpeg"))
            GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) is not installed";
        // Named after the running test, because two tests both write a cut.jpg.
        dir = zktest::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // A JPEG of one colour, red as given, by cjpeg; its path.
    std::string solid(const std::string& name, int width, int height, uint8_t red,
                      const std::string& options = "-quality 95")
    {
        std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
        // Green and blue stay constant and red alone carries information. A flat picture loses
        // very little in JPEG, which is why the tests can ask for red within 3.
        for (size_t i = 0; i < rgb.size(); i += 3)
        {
            rgb[i] = red;
            rgb[i + 1] = 60;
            rgb[i + 2] = 200;
        }
        const auto ppm = dir / "source.ppm", jpeg = dir / name;
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a string. After a failure the path is returned all the same.
        EXPECT_TRUE(zktest::writePPM(ppm, rgb, width, height));
        EXPECT_TRUE(zt::succeeds(zt::command(std::string("cjpeg"), zt::words(options), std::string("-outfile"),
                                             jpeg.string(), ppm.string())));
        return jpeg.string();
    }

    // Builds positions as fractions of the sequence: frame 3 of 5 is 0.6. A predicted frame
    // becomes a second entry, marked by setFirstPredictedIndex(1) as a hint and not a frame to
    // show; a negative value leaves it out. The flags go on the first entry alone. An index beyond
    // the total is passed on unclamped, so 8 of 5 gives 1.6.
    static zk::Positions ask(int64_t index, int64_t total, int64_t predicted = -1, uint32_t flags = 0)
    {
        zk::Positions positions(predicted >= 0 ? 2 : 1);
        positions[0].value = double(index) / double(total);
        positions[0].flags = flags;
        if (predicted >= 0)
        {
            positions[1].value = double(predicted) / double(total);
            positions.setFirstPredictedIndex(1);
        }
        return positions;
    }

    // The red of the shown frame's first pixel; -1 without a texture.
    int shown(zk::VideoFormatReader& reader)
    {
        // The reference is held across recycle(), since the pixels are read after it.
        const zk::TextureRef texture = reader.render(renderer());
        recycle();
        if (!texture)
            return -1;
        EXPECT_EQ(texture->getFormat().getBytesPerPixel(), 3u);
        return texture->getPixels().at(0);
    }

    std::filesystem::path dir;
};

// Counts its decodes, to see what it reads ahead.
class CountingReader : public zk::TJPEGImageFormatReader
{
public:
    using TJPEGImageFormatReader::TJPEGImageFormatReader;
    // Atomic because a worker and the test's own thread can both decode.
    std::atomic<int> decodes{ 0 };

protected:
    bool decode(const zk::File& file, Header& header, std::vector<uint8_t>& out) override
    {
        // Counted before the decode runs, so a failed attempt counts too.
        ++decodes;
        return TJPEGImageFormatReader::decode(file, header, out);
    }
};

// Covers what the factory accepts as a still, then grows one sequence to 100 frames and offers it
// files that must leave it unchanged.
TEST_F(TJPEGImageReaderTest, OpensStillsAndSequencesOfTheSameLayout)
{
    zk::ImageVideoFormat format;
    for (const char* extension : { "jpg", "jpeg", "JPG" })
    {
        SCOPED_TRACE(extension);
        const std::string path = solid(std::string("still.") + extension, 40, 24, 100);
        std::unique_ptr<zk::VideoFormatReader> reader(format.createReaderFor(zk::File(path)));
        ASSERT_TRUE(reader);
        ASSERT_NE(dynamic_cast<zk::TJPEGImageFormatReader*>(reader.get()), nullptr);
        EXPECT_EQ(reader->getTotalFrames(), 1);
        EXPECT_DOUBLE_EQ(reader->getDuration(), 1000.0);
        // The codec name follows the extension in lower case: JPG and jpg both give "jpg", while
        // jpeg stays "jpeg".
        EXPECT_EQ(reader->getCodecName(), std::string(extension) == "jpeg" ? "jpeg" : "jpg");
        EXPECT_EQ(reader->getFormatName(), "JPEG");
        EXPECT_EQ(reader->getBitDepth(), 3);
        EXPECT_FALSE(reader->getHasAlpha());
        EXPECT_EQ(reader->getTextureWidth(), 40u);
        EXPECT_EQ(reader->getTextureHeight(), 24u);
        const std::shared_ptr<zk::Pixels> thumbnail = reader->getCustomThumbnail();
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->getWidth(), 40u);
        EXPECT_EQ(thumbnail->getBPP(), 3);
        EXPECT_NEAR(int(thumbnail->getData()[0]), 100, 3);
    }

    const std::string first = solid("seq000.jpg", 40, 24, 10);
    std::unique_ptr<zk::VideoFormatReader> reader(format.createReaderFor(zk::File(first)));
    ASSERT_TRUE(reader);
    // One file added 99 times; the false argument lets duplicates in. The duration grows by 40 a
    // frame, so 100 frames last 4000, whereas a single still lasts 1000.
    for (int i = 1; i < 100; ++i)
        ASSERT_TRUE(reader->addFile(zk::File(first), false));
    EXPECT_EQ(reader->getTotalFrames(), 100);
    EXPECT_DOUBLE_EQ(reader->getDuration(), 4000.0);

    const std::string cmyk = (dir / "cmyk.jpg").string();
    ASSERT_TRUE(zt::succeeds(zt::command(std::string("convert"), solid("rgb.jpg", 40, 24, 50),
                                         zt::words("-colorspace CMYK"), cmyk)));
    const std::string fifo = (dir / "fifo.jpg").string();
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // reader that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> whole = zktest::readFile(first);
    const std::string cut = (dir / "cut.jpg").string();
    ASSERT_TRUE(zktest::writeFile(cut, whole.data(), 20));
    // The flag opensAlone separates two reasons for refusal: a good JPEG that does not fit this
    // sequence (another size, a duplicate) and a file that the reader cannot use at all.
    const struct
    {
        const char* name;
        std::string path;
        bool refuseDuplicates;
        bool opensAlone;
    } refused[] = {
        { "another size", solid("other.jpg", 48, 24, 10), false, true },
        { "CMYK", cmyk, false, false },
        { "a duplicate", first, true, true },
        { "a FIFO", fifo, false, false },
        { "a file cut before its frame header", cut, false, false },
    };
    for (const auto& r : refused)
    {
        EXPECT_FALSE(reader->addFile(zk::File(r.path), r.refuseDuplicates)) << r.name;
        // An unchanged count shows that a refused file leaves no entry behind.
        EXPECT_EQ(reader->getTotalFrames(), 100) << r.name;
        // Nor does the JPEG reader open the unreadable ones alone (without blocking on the FIFO).
        EXPECT_EQ(zk::TJPEGImageFormatReader(zk::File(r.path)).isValid(), r.opensAlone) << r.name;
    }
}

// The content decides, not the name: PNG data called .jpg must reach a working reader of another
// type.
TEST_F(TJPEGImageReaderTest, OtherDataNamedJpgOpensGenerically)
{
    const std::string png = (dir / "picture.jpg").string();
    // The encoder is named explicitly, because ffmpeg would otherwise choose one from the .jpg
    // extension.
    ASSERT_TRUE(zt::succeeds(zt::command(zt::words("ffmpeg -v error -y -f lavfi -i color=c=red:s=8x6 -frames:v 1 "
                                                   "-c:v png -f image2"),
                                         png)));
    zk::ImageVideoFormat format;
    std::unique_ptr<zk::VideoFormatReader> reader(format.createReaderFor(zk::File(png)));
    ASSERT_TRUE(reader);
    EXPECT_EQ(dynamic_cast<zk::TJPEGImageFormatReader*>(reader.get()), nullptr);
    EXPECT_TRUE(reader->isValid());
}

#if defined(ZK_SANITIZER_BUILD) && __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
std::atomic<size_t> largestAllocation{ 0 };
void recordAllocation(const volatile void*, size_t size)
{
    // Keeps a maximum without a lock, as allocations can come from several threads. A failed
    // exchange loads the current value into seen: with size 300 and seen 100, another thread
    // storing 500 makes seen 500 and ends the loop. Nothing here allocates, which would call the
    // hook again.
    size_t seen = largestAllocation.load();
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size))
    {
    }
}
void ignoreFree(const volatile void*) {}
// Where this is not defined, #if reads it as 0: the allocation limit drops out and the refusals
// are still checked.
#define ZK_HAVE_MALLOC_HOOKS 1
#endif

TEST_F(TJPEGImageReaderTest, AHugeHeaderIsRefusedUnallocated)
{
    // A small JPEG whose frame header claims 40000 x 40000: 4.8 GB of RGB.
    std::vector<uint8_t> bytes = zktest::readFile(solid("small.jpg", 16, 16, 10));
    size_t sof = 0;
    // Looks for the baseline frame header, starting after the two-byte start marker. The bound
    // keeps the last byte patched below, sof + 8, inside the file.
    for (size_t i = 2; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0)
        {
            sof = i;
            break;
        }
    // Zero can only mean not found, since the search starts at 2.
    ASSERT_NE(sof, 0u);
    // After the marker come two length bytes and one precision byte, then height and width, high
    // byte first. 40000 is 0x9C40, so each pair becomes 0x9C, 0x40.
    bytes[sof + 5] = 40000 >> 8;
    bytes[sof + 6] = 40000 & 0xFF;
    bytes[sof + 7] = 40000 >> 8;
    bytes[sof + 8] = 40000 & 0xFF;
    const std::string huge = (dir / "huge.jpg").string();
    ASSERT_TRUE(zktest::writeFile(huge, bytes.data(), bytes.size()));
#if ZK_HAVE_MALLOC_HOOKS
    // Reset after the fixture is built, so that its allocations do not count.
    largestAllocation = 0;
    __sanitizer_install_malloc_and_free_hooks(recordAllocation, ignoreFree);
#endif
    const bool opened = zk::TJPEGImageFormatReader(zk::File(huge)).isValid();
    std::shared_ptr<zk::Pixels> pixels;
    // The static road to pixels is tried as well as the reader, as each must refuse the size.
    const bool decoded = zk::TJPEGImageFormatReader::decompressToPixels(zk::File(huge), nullptr, nullptr, false, pixels);
#if ZK_HAVE_MALLOC_HOOKS
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
    // 16 MiB leaves room for small working memory and is far below the picture's 4.8 GB.
    EXPECT_LT(largestAllocation.load(), size_t(16) << 20);
#endif
    EXPECT_FALSE(opened);
    EXPECT_FALSE(decoded);
    EXPECT_FALSE(pixels);
}

TEST_F(TJPEGImageReaderTest, PlaysTheFrameAskedFor)
{
    const int64_t total = 5;
    // Frames get red 40, 80, 120, 160 and 200. Neighbours lie 40 apart, so a wrong frame cannot
    // pass a tolerance of 3.
    auto redOf = [](int64_t frame) { return int(40 * (frame + 1)); };
    std::unique_ptr<CountingReader> reader;
    for (int64_t i = 0; i < total; ++i)
    {
        const std::string path = solid("frame" + std::to_string(i) + ".jpg", 24, 16, uint8_t(redOf(i)));
        if (!reader)
            reader = std::make_unique<CountingReader>(zk::File(path));
        else
            ASSERT_TRUE(reader->addFile(zk::File(path), true));
    }
    ASSERT_TRUE(reader->isValid());
    ASSERT_TRUE(reader->init(24, 16));
    // The steps run in order on one reader, and each meets the cache and prefetch that the step
    // before left. Step two asks for the frame predicted by step one; step three asks for 3 when 2
    // was predicted. The last asks for 8 of 5, a position of 1.6, and must show frame 4.
    const struct
    {
        const char* name;
        zk::Positions positions;
        int64_t frame;
    } steps[] = {
        { "first, predicting 1", ask(0, total, 1), 0 },
        { "the prefetched one", ask(1, total, 2), 1 },
        { "a jump past the prefetch", ask(3, total, 4), 3 },
        { "bit 0 drops the cache", ask(2, total, 3, 0x1), 2 },
        { "bit 13 drops the prefetch", ask(4, total, 0, 0x2000), 4 },
        { "no prediction", ask(1, total), 1 },
        { "past the end", ask(total + 3, total, total + 4), total - 1 },
    };
    for (const auto& step : steps)
    {
        EXPECT_TRUE(reader->readFrame(step.positions)) << step.name;
        // Straight after readFrame: the decode runs here if no worker has started it.
        EXPECT_NEAR(shown(*reader), redOf(step.frame), 3) << step.name;
    }
    // Bit 0 on the frame already shown still decodes it afresh. A read without prediction first
    // settles the last step's prefetch (dropped if still queued, waited for if running), so that
    // no decode of it lands in the count after it is taken.
    EXPECT_TRUE(reader->readFrame(ask(total - 1, total)));
    EXPECT_NEAR(shown(*reader), redOf(total - 1), 3);
    const int before = reader->decodes;
    EXPECT_TRUE(reader->readFrame(ask(total - 1, total, -1, 0x1)));
    EXPECT_NEAR(shown(*reader), redOf(total - 1), 3);
    // Exactly one more: the cached picture was not reused and, without a prediction, nothing was
    // decoded ahead.
    EXPECT_EQ(reader->decodes, before + 1);
    reader->release();
}

TEST_F(TJPEGImageReaderTest, OneFileNeverDecodesAheadAndACutFileShowsNothing)
{
    CountingReader still(zk::File(solid("still.jpg", 24, 16, 120)));
    ASSERT_TRUE(still.isValid());
    ASSERT_TRUE(still.init(24, 16));
    for (int i = 0; i < 4; ++i)
    {
        // The prediction names frame 0, the one already being shown, so there is nothing to fetch
        // ahead.
        EXPECT_TRUE(still.readFrame(ask(0, 1, 0)));
        EXPECT_NEAR(shown(still), 120, 3);
    }
    // Four reads and four renders share the first decode.
    EXPECT_EQ(still.decodes, 1);

    // Its header reads, its data does not: no frame.
    const auto ppm = dir / "detail.ppm", full = dir / "whole.jpg";
    // A detailed picture keeps most of its bytes behind the headers, so the cut at half the file
    // loses picture data but no header.
    ASSERT_TRUE(zktest::writePPM(ppm, zktest::makeImage(256, 256, 3, 256 * 3), 256, 256));
    ASSERT_TRUE(zt::succeeds(zt::command(zt::words("cjpeg -outfile"), full.string(), ppm.string())));
    std::vector<uint8_t> whole = zktest::readFile(full);
    const std::string cut = (dir / "cut.jpg").string();
    ASSERT_TRUE(zktest::writeFile(cut, whole.data(), whole.size() / 2));
    zk::TJPEGImageFormatReader reader{ zk::File(cut) };
    ASSERT_TRUE(reader.isValid());
    ASSERT_TRUE(reader.init(256, 256));
    // Opening, init and readFrame all succeed on the cut file; the failed decode shows itself only
    // as a missing texture, which shown() reports as -1.
    EXPECT_TRUE(reader.readFrame(ask(0, 1)));
    EXPECT_EQ(shown(reader), -1);
}

} // namespace
