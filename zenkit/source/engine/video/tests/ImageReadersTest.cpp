// Image readers through the registry's image format: which reader each file gets, the sequence
// readers' checks and prefetching, read back through real textures, and the PNG sequence writer.

#include "animation/behaviour/ZKPositions.h"
#include "core/ZKLogger.h"
#include "core/tasks/ZKTask.h"
#include "core/tests/LogCapture.h"
#include "gfx/tests/RendererTestSupport.h"
#include "gfx/texture/ZKTexture.h"
#include "params/parameters/ZKParamChoice.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "video/formats/images/ZKImageFormatReader.h"
#include "video/formats/images/ZKImageVideoFormat.h"
#include "video/formats/images/png/ZKImagePNGFormatWriter.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"
#include "video/formats/images/png/ZKPNGImageFormatReader.h"
#include "video/formats/images/tiff/ZKTIFFImageFormatReader.h"
#include "video/tests/ImageTestSupport.h"
#include "video/tests/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using imagetest::Bytes;

// width x height 8-bit RGBA PNG, every pixel (red, 0, 0, 255); sixteen: 16-bit samples.
Bytes solidPng(uint32_t width, uint32_t height, uint8_t red, bool sixteen = false)
{
    // The recipe's default colour type is RGBA, which fits the four values per pixel below.
    imagetest::PngRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitDepth = sixteen ? 16 : 8;
    // In the 16-bit case each value is pushed twice, so 10 becomes 0x0A0A and 255 becomes 0xFFFF.
    // Both bytes being equal, the byte order does not matter.
    for (uint32_t i = 0; i < width * height; ++i)
        for (const uint8_t v : { red, uint8_t(0), uint8_t(0), uint8_t(255) })
            for (int b = 0; b < (sixteen ? 2 : 1); ++b)
                recipe.rows.push_back(v);
    return imagetest::writePng(recipe);
}

// 8-bit RGBA TIFF, every pixel (red, 0, 0, 255), alpha unassociated.
Bytes solidTiff(uint32_t width, uint32_t height, uint8_t red)
{
    imagetest::TiffRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.spp = 4;
    // A fourth sample beside RGB has to be declared as an extra one; this marks it as straight
    // alpha. At 255, premultiplying leaves the red as it is.
    recipe.extraSamples = std::vector<uint16_t>{ EXTRASAMPLE_UNASSALPHA };
    for (uint32_t i = 0; i < width * height; ++i)
        for (const uint8_t v : { red, uint8_t(0), uint8_t(0), uint8_t(255) })
            recipe.samples.push_back(v);
    return imagetest::writeTiff(recipe);
}

// Writes the bytes into the scratch folder and gives the full path. An existing file of that name
// is replaced, so tests that reuse names start from fresh contents.
std::string place(const std::string& name, const Bytes& bytes)
{
    const std::string path = mediatest::scratch().file(name);
    imagetest::writeFile(path, bytes);
    return path;
}

// A position list asking for frame index of total, with the next frame predicted when given.
zk::Positions ask(int64_t index, int64_t total, int64_t predicted = -1, uint32_t flags = 0)
{
    // One entry for the frame wanted now, and a second only when a prediction is given. Frame 0 is
    // a valid prediction, which is why -1 stands for none.
    zk::Positions positions(predicted >= 0 ? 2 : 1);
    // Positions are fractions of the whole: frame 1 of 5 is 0.2. An index beyond the total gives
    // more than 1, as 8 of 5 gives 1.6, and the playback test uses this on purpose.
    positions[0].value = double(index) / double(total);
    positions[0].flags = flags;
    if (predicted >= 0)
    {
        positions[1].value = double(predicted) / double(total);
        // Entries from index 1 on are predictions; entry 0 remains the request itself.
        positions.setFirstPredictedIndex(1);
    }
    return positions;
}

// The extension decides which reader is tried: PNG bytes named .jpg load through the generic one,
// but named .tif they get no reader at all.
TEST(ImageReaders, EachFileReachesItsReader)
{
    const std::string jpeg = mediatest::scratch().file("photo.jpg");
    mediatest::ffmpegWrites(jpeg, mediatest::words("-f lavfi -i color=c=red:s=8x6 -frames:v 1"));
    const struct
    {
        const char* name;
        std::string path;
        const char* reader; // empty: no reader
        // Compared with getBitDepth(), which for these readers counts bytes per pixel: 4 with
        // alpha, 3 for the JPEG.
        int bytesPerPixel;
        int alphaType;
    } cases[] = {
        { "upper-case png", place("photo.PNG", solidPng(4, 2, 10)), "PNG", 4, zk::VideoFormatReader::ALPHA_STRAIGHT },
        { "tif", place("still.tif", solidTiff(4, 2, 10)), "TIFF", 4, zk::VideoFormatReader::ALPHA_PREMULTIPLIED },
        { "tiff", place("still.tiff", solidTiff(4, 2, 10)), "TIFF", 4, zk::VideoFormatReader::ALPHA_PREMULTIPLIED },
        { "jpeg", jpeg, "Image file", 3, zk::VideoFormatReader::ALPHA_PREMULTIPLIED },
        // The generic loader premultiplies: its images stay described so.
        { "png bytes named jpg", place("other.jpg", solidPng(4, 2, 10)), "Image file", 4,
          zk::VideoFormatReader::ALPHA_PREMULTIPLIED },
        { "png bytes named tif", place("fake.tif", solidPng(4, 2, 10)), "", 0, 0 },
        { "unreadable exr", place("x.exr", Bytes{ 'n', 'o' }), "", 0, 0 },
    };
    zk::ImageVideoFormat format;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<zk::VideoFormatReader> reader(format.createReaderFor(zk::File(c.path)));
        // An empty name in the table means that null is the right answer. Such a row ends at the
        // check below, before the reader is used.
        ASSERT_EQ(reader != nullptr, *c.reader != 0);
        if (!reader)
            continue;
        EXPECT_EQ(reader->getFormatName(), c.reader);
        EXPECT_EQ(reader->getBitDepth(), c.bytesPerPixel);
        EXPECT_EQ(reader->getAlphaType(), c.alphaType);
        EXPECT_EQ(reader->getTotalFrames(), 1);
        // A single still lasts one second, in milliseconds.
        EXPECT_DOUBLE_EQ(reader->getDuration(), 1000.0);
    }
}

// The first file fixes size and sample depth for the sequence, and each later file has to match
// both.
TEST(ImageReaders, SequencesRefuseOtherSizesAndDepths)
{
    const struct
    {
        const char* name;
        std::string first;
        std::string added;
        bool accepted;
    } cases[] = {
        { "png same", place("a1.png", solidPng(16, 8, 1)), place("a2.png", solidPng(16, 8, 2)), true },
        { "png larger", place("b1.png", solidPng(16, 8, 1)), place("b2.png", solidPng(24, 8, 2)), false },
        { "png 16-bit after 8-bit", place("c1.png", solidPng(16, 8, 1)), place("c2.png", solidPng(16, 8, 2, true)),
          false },
        { "tiff same", place("d1.tif", solidTiff(16, 8, 1)), place("d2.tif", solidTiff(16, 8, 2)), true },
        { "tiff taller", place("e1.tif", solidTiff(16, 8, 1)), place("e2.tif", solidTiff(16, 9, 2)), false },
    };
    zk::ImageVideoFormat format;
    for (const auto& c : cases)
    {
        // A new reader for each row, so that no sequence carries over files from the row before.
        std::unique_ptr<zk::VideoFormatReader> reader(format.createReaderFor(zk::File(c.first)));
        ASSERT_NE(reader, nullptr) << c.name;
        EXPECT_EQ(reader->addFile(zk::File(c.added), true), c.accepted) << c.name;
        // A refused file must leave the sequence as it was, with the first file alone.
        EXPECT_EQ(reader->getTotalFrames(), c.accepted ? 2 : 1) << c.name;
        // The first file is in the list whether or not the second was accepted, so this is a
        // duplicate in every row.
        EXPECT_FALSE(reader->addFile(zk::File(c.first), true)) << c.name << ": a duplicate";
    }

    // 1 file lasts a second; 50 files at 25 fps two.
    std::unique_ptr<zk::VideoFormatReader> reader(format.createReaderFor(zk::File(cases[0].first)));
    EXPECT_DOUBLE_EQ(reader->getDuration(), 1000.0);
    // Starts at 1 because the reader already holds its first file. Passing false lets the same
    // file in 49 times, where true refused a duplicate above.
    for (int i = 1; i < 50; ++i)
        ASSERT_TRUE(reader->addFile(zk::File(cases[0].added), false));
    EXPECT_DOUBLE_EQ(reader->getDuration(), 2000.0);
}

// Gives each test a renderer and a task manager of its own. Readers are locals of the test body,
// so they are destroyed before TearDown runs.
class SequencePlayback : public zktest::RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        zk::TaskManager::Instance(2);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the task manager goes before the base fixture is taken down.
        zk::TaskManager::DeleteInstance();
        RendererFixture::TearDown();
    }

    // Frame i of the sequence is red 20 x (i + 1).
    static uint8_t redOf(int64_t frame) { return uint8_t(20 * (frame + 1)); }

    // Writes count files such as pngseq0.png, opens the first through the format and appends the
    // others. Failures are recorded without stopping, so callers must check for null themselves.
    std::unique_ptr<zk::VideoFormatReader> sequence(const std::string& kind, int count)
    {
        zk::ImageVideoFormat format;
        std::unique_ptr<zk::VideoFormatReader> reader;
        for (int i = 0; i < count; ++i)
        {
            const std::string name = kind + "seq" + std::to_string(i) + "." + kind;
            // Each frame has its own red, so one pixel tells which frame is on screen. Reds fit a
            // byte up to frame 11 (240); frame 12 would wrap to 4.
            const std::string path =
                place(name, kind == "png" ? solidPng(8, 4, redOf(i)) : solidTiff(8, 4, redOf(i)));
            if (!reader)
                reader.reset(format.createReaderFor(zk::File(path)));
            else
                EXPECT_TRUE(reader->addFile(zk::File(path), true));
        }
        // The size given to init is that of the files, 8 x 4.
        EXPECT_TRUE(reader && reader->init(8, 4));
        return reader;
    }

    // The red of the texture's first pixel; -1 for no texture.
    int shown(zk::VideoFormatReader& reader)
    {
        // Rendering follows readFrame and shows the frame that call selected. The -1 cannot be
        // mistaken for a red, which lies between 0 and 255.
        const zk::TextureRef texture = reader.render(renderer());
        if (!texture)
            return -1;
        return texture->getPixels().at(0);
    }
};

TEST_F(SequencePlayback, ShowsTheFrameAskedForWhateverWasPrefetched)
{
    for (const std::string kind : { "png", "tif" })
    {
        SCOPED_TRACE(kind);
        const int64_t total = 5;
        std::unique_ptr<zk::VideoFormatReader> reader = sequence(kind, int(total));
        ASSERT_NE(reader, nullptr);
        // The steps run in order on one reader, and each inherits what the one before predicted:
        // the second asks for the predicted frame 1, the third skips the predicted 2 and asks for
        // 3. Reordering the rows changes what they test.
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
            { "back to the start", ask(0, total, 1), 0 },
        };
        for (const auto& step : steps)
        {
            EXPECT_TRUE(reader->readFrame(step.positions)) << step.name;
            // A stale prefetch would show up here as another frame's red, such as 60 instead of 80
            // in the third step.
            EXPECT_EQ(shown(*reader), redOf(step.frame)) << step.name;
        }
        reader->release();
    }
}

TEST_F(SequencePlayback, AFileDeletedOrChangedAfterwardsGivesAnEmptyTexture)
{
    for (const std::string kind : { "png", "tif" })
    {
        SCOPED_TRACE(kind);
        zktest::LogCapture log;
        const uint32_t mask = zk::Logger::Instance().GetTypeMask();
        // Adds DEBUG to the enabled types for the messages looked for below; the old mask is put
        // back at the end of the round.
        zk::Logger::Instance().SetTypeMask(mask | zk::DEBUG);
        // All three files are good while the sequence is built, so the checks in addFile pass and
        // the trouble starts only when a frame is read.
        std::unique_ptr<zk::VideoFormatReader> reader = sequence(kind, 3);
        ASSERT_NE(reader, nullptr);
        const std::vector<zk::File> files = reader->getFiles();
        ASSERT_EQ(files.size(), 3u);
        ::unlink(files[1].getFullPath().c_str());
        // A larger image in place of frame 2 would overrun the reader's texture.
        imagetest::writeFile(files[2].getFullPath(), kind == "png" ? solidPng(16, 8, 99) : solidTiff(16, 8, 99));

        // readFrame still reports success for the missing file; the failure shows as a null
        // texture and a log line.
        EXPECT_TRUE(reader->readFrame(ask(1, 3)));
        EXPECT_EQ(shown(*reader), -1);
        const std::vector<std::string> lines = log.lines();
        const std::string opened = kind == "png" ? "PNGImageFormatReader::readAndDecompress: Could not open file "
                                                 : "TIFFImageFormatReader::readAndDecompress: Could not open file ";
        // Searches within each line, so text before or after the message does not matter.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(opened + files[1].getFullPath()) != std::string::npos;
        })) << ::testing::PrintToString(lines);
        // This file opens and decodes, but its 16 x 8 pixels take 512 bytes where an 8 x 4 frame
        // has 128.
        EXPECT_TRUE(reader->readFrame(ask(2, 3)));
        EXPECT_EQ(shown(*reader), -1);
        // Two failed frames must not spoil the reader for a good one.
        EXPECT_TRUE(reader->readFrame(ask(0, 3)));
        EXPECT_EQ(shown(*reader), redOf(0));
        zk::Logger::Instance().SetTypeMask(mask);
    }
}

TEST(ImagePNGFormatWriter, WritesNumberedStraightFilesAtTheStride)
{
    zk::ImageVideoFormat format;
    zk::VideoCodecSettings settings(3, 2, zk::FrameRate(25, 1));
    // The name is not written as such: movie.png becomes a folder movie with one numbered file per
    // frame.
    zk::File out(mediatest::scratch().file("movie.png"));
    std::unique_ptr<zk::VideoFormatWriter> writer(
        format.createWriterFor(out, zk::FrameRate(25, 1), 4, 3, 2, 0, settings, 0, 0, 0));
    ASSERT_NE(writer, nullptr);
    EXPECT_TRUE(writer->isMultiThreadSafe());

    // Premultiplied half-transparent red, rows 16 bytes apart with 4 bytes of padding.
    const Bytes rows = { 128, 0, 0, 128, 128, 0, 0, 128, 128, 0, 0, 128, 7, 7, 7, 7,
                         0,   0, 0, 0,   0,   0, 0, 0,   255, 255, 255, 255, 7, 7, 7, 7 };
    // The frame number goes into the name, padded to ten digits. The second call writes the same
    // pixels under the next number, so that there is a sequence to count.
    ASSERT_TRUE(writer->write(12345, 3, 2, 4, 16, rows.data()));
    ASSERT_TRUE(writer->write(12346, 3, 2, 4, 16, rows.data()));
    const std::string folder = mediatest::scratch().file("movie");
    const std::string first = folder + "/sequence_0000012345.png";
    std::ifstream in(first, std::ios::binary);
    uint32_t w = 0, h = 0, bpp = 0;
    size_t rowBytes = 0;
    bool alpha = false;
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(zk::PNGImageFormat::decodeImage(in, w, h, rowBytes, bpp, alpha, decoded));
    // Straight alpha again: 128 x 255 / 128 gives red 255, while fully transparent pixels stay 0
    // and opaque ones keep their values. The padding sevens are gone, leaving 3 x 2 x 4 = 24
    // bytes.
    EXPECT_EQ(decoded, (std::vector<uint8_t>{ 255, 0, 0, 128, 255, 0, 0, 128, 255, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0,
                                              255, 255, 255, 255 }));

    // A second opinion from libpng's own checking tool, independent of the engine's decoder.
    EXPECT_TRUE(zk::testing::succeeds({ "pngfix", first })) << "pngfix";
    // Reads the files back as a numbered sequence; the output gives width 3, height 2 and 2 frames
    // read.
    EXPECT_EQ(zk::testing::run(mediatest::command(mediatest::words("ffprobe -v error -f image2 -start_number 12345 "
                                                                   "-show_entries stream=width,height,nb_read_frames "
                                                                   "-count_frames -of csv=p=0"),
                                                  folder + "/sequence_%010d.png"))
                  .output,
              "3,2,2\n");

    // A stride below the row is refused; so is a folder that cannot be made.
    EXPECT_FALSE(writer->write(1, 3, 2, 4, 8, rows.data()));
    // The parent of inner.png is a one-byte regular file, so no folder can be made below it. The
    // refusal comes from createWriterFor itself, before any frame is written.
    zk::File blocked(place("blocked", Bytes{ 1 }) + "/inner.png");
    EXPECT_EQ(format.createWriterFor(blocked, zk::FrameRate(25, 1), 4, 3, 2, 0, settings, 0, 0, 0), nullptr);
}

} // namespace
