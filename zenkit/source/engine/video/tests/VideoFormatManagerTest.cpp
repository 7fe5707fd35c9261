// The format registry: what the root builds under 0x80, format order and defaults, extensions,
// which format makes a writer, and readers with their size limit and image sequences (over fake
// formats that log what they are asked).

#include "MediaTestSupport.h"
#include "core/tests/LogCapture.h"

#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "gfx/ZKGfxInfo.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "video/formats/avfoundation/ZKAVFVideoFormat.h"
#include "video/formats/avfoundation/ZKAVFVideoFormatWriter.h"
#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"
#include "video/formats/ffmpeg/ZKVideoFormatWriterFFMPEG.h"
#include "video/formats/images/ZKImageVideoFormat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Stands in for a decoder: it takes its size from the caller and does not open the file, so the
// tests can use files that hold no real image. Its file list records what the manager hands over,
// and in which order.
class FakeReader : public zk::VideoFormatReader
{
public:
    FakeReader(const zk::File& file, uint32_t w, uint32_t h) : zk::VideoFormatReader(file, "Fake")
    {
        width = w;
        height = h;
        valid = true;
        // The file the reader was created with counts as the first of the sequence; addFile
        // appends the others behind it.
        files.push_back(file);
    }
    bool canHandleMultipleFiles() override { return true; }
    std::vector<zk::File> getFiles() override { return files; }
    bool addFile(const zk::File& file, bool) override
    {
        files.push_back(file);
        return true;
    }

private:
    std::vector<zk::File> files;
};

class FakeWriter : public zk::VideoFormatWriter
{
public:
    // The frame rate comes from the settings, while depth and size are the values the manager
    // passed to createWriterFor.
    FakeWriter(const zk::File& file, zk::VideoCodecSettings& settings, unsigned depth, unsigned w, unsigned h)
        : zk::VideoFormatWriter(file, "Fake", settings.frameRate, depth, w, h, settings, 0, 0, 0)
    {
    }
    bool isMultiThreadSafe() const override { return true; }
    bool isInitialized() const override { return true; }
    bool write(unsigned long long, unsigned, unsigned, unsigned, unsigned, const void*) override { return true; }
};

// Logs "<name> asked: reader <file>" and "<name> asked: writer <file>", so that its turn shows among
// the other formats' lines.
class FakeFormat : public zk::VideoFormat
{
public:
    // The one codec it lists is 'FAKE', so a request for another FourCC is not meant for it. The
    // reader width lets a test go over the texture limit, and multipleFiles decides whether the
    // format is considered for a folder of images.
    FakeFormat(const std::string& name, const std::string& filter, uint32_t readerWidth = 640, bool multipleFiles = true)
        : zk::VideoFormat(name, filter, { zk::CodecFourCC('F', 'A', 'K', 'E') }), readerWidth(readerWidth),
          multipleFiles(multipleFiles)
    {
    }
    std::vector<unsigned> getPossibleBitDepths() override { return { 4 }; }
    bool canReaderHandleMultipleFiles() override { return multipleFiles; }
    // Leaves a line in the log, which is how a test can see that the manager released the format.
    void release() override { zk::logPrint(zk::INFO, "%s released", getFormatName().c_str()); }
    zk::VideoFormatReader* createReaderFor(const zk::File& file, zk::VideoFormatReader::Purpose, bool) override
    {
        // Logged before the reader exists, so the request shows even when the manager then drops
        // the reader for its size.
        zk::logPrint(zk::INFO, "%s asked: reader %s", getFormatName().c_str(), file.getFileName().c_str());
        // The caller owns the result. The height is fixed at 100, which leaves the width alone to
        // decide about the size limit.
        return new FakeReader(file, readerWidth, 100);
    }
    zk::VideoFormatWriter* createWriterFor(zk::File& file, zk::FrameRate, unsigned depth, unsigned w, unsigned h, int,
                                           zk::VideoCodecSettings& settings, unsigned, unsigned, unsigned) override
    {
        zk::logPrint(zk::INFO, "%s asked: writer %s", getFormatName().c_str(), file.getFileName().c_str());
        return new FakeWriter(file, settings, depth, w, h);
    }

private:
    uint32_t readerWidth;
    bool multipleFiles;
};

// The registry's lines without level prefix and indentation, in order, that hold the text.
std::vector<std::string> linesWith(const zktest::LogCapture& log, const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos)
        {
            // The prefix "   INFO: " is 9 characters long, so the search for the first non-blank
            // starts behind it and also skips the indentation. If nothing but blanks follows,
            // substr starts at the line's end and gives an empty string instead of throwing.
            const size_t start = line.find_first_not_of(' ', 9);
            found.push_back(line.substr(start == std::string::npos ? line.size() : start));
        }
    return found;
}

// One byte is enough, because the fake readers do not decode. An existing file is overwritten.
void touch(const std::string& path)
{
    std::ofstream(path) << "x";
}

TEST(VideoFormatManager, TheRootBuildsItUnderItsBitAndReleasesIt)
{
    // Has to exist before the root is created, or the first start-up lines would be missing from
    // the exact list below.
    zktest::LogCapture log;
    zk::Zenkit* root = zk::Zenkit::create(0x80);
    ASSERT_TRUE(root->setup());
    zk::VideoFormatManager* manager = root->getVideoFormatManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(log.textsAfter("   INFO: "),
              (std::vector<std::string>{ "Initializing Zenkit", "    Created ParamCollection",
                                         "    Creating VideoFormatManager",
                                         "        Registering basic formats", "        Registered 3 formats",
                                         "    Created VideoFormatManager", "Successfully initialized Zenkit." }));
    ASSERT_EQ(manager->getNumKnownFormats(), 3);
    // The casts check class and position together: FFmpeg is at 0, AVFoundation at 1 and images at
    // 2. A changed registration order makes a cast give null and stops the test there.
    auto* avf = dynamic_cast<zk::AVFVideoFormat*>(manager->getKnownFormat(1));
    ASSERT_NE(avf, nullptr);
    EXPECT_EQ(avf->getFormatName(), "AV Foundation video file");
    EXPECT_EQ(avf->getFileExtensions(), "*.mov;*.mp4;*.avi;*.mpg;*.mpeg");
    EXPECT_EQ(avf->getPossibleBitDepths(), (std::vector<unsigned>{ 3, 4, 8 }));
    auto* images = dynamic_cast<zk::ImageVideoFormat*>(manager->getKnownFormat(2));
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(images->getFormatName(), "Image file");
    EXPECT_EQ(images->getFileExtensions(), "*.png;*.jpg;*.jpeg;*.psd;*.tiff;*.tif;*.exr;");
    EXPECT_EQ(images->getPossibleBitDepths(), (std::vector<unsigned>{ 3, 4 }));
    EXPECT_TRUE(images->canReaderHandleMultipleFiles());
    auto* ffmpeg = dynamic_cast<zk::VideoFormatFFMPEG*>(manager->getKnownFormat(0));
    ASSERT_NE(ffmpeg, nullptr);
    EXPECT_FALSE(ffmpeg->isTLXOnly());
    EXPECT_EQ(ffmpeg->getFormatName(), "FFMPEG video file");
    EXPECT_EQ(ffmpeg->getFileExtensions(), "*.mov;*.mp4;*.avi;*.gif;*.wmv");
    EXPECT_EQ(ffmpeg->getPossibleBitDepths(), (std::vector<unsigned>{ 3, 4, 8 }));
    EXPECT_EQ(manager->getDefaultFormat(), ffmpeg);
    // The built-in formats write no line with "released", so a fake is added whose release can be
    // seen. The log is cleared after that, so the check covers the root's release alone.
    manager->registerFormat(new FakeFormat("Late", "*.png;"), false, false);
    log.clear();
    root->release();
    EXPECT_EQ(linesWith(log, "released"), (std::vector<std::string>{ "Late released" }));
    // The manager is gone after shutdown, but the root may still be asked for it until
    // deleteInstance. That call ends this round, so the next create starts afresh with other bits.
    root->shutdown();
    EXPECT_EQ(root->getVideoFormatManager(), nullptr);
    zk::Zenkit::deleteInstance();

    // 0x04 does not contain the bit 0x80: setup still succeeds, but there is no manager.
    root = zk::Zenkit::create(0x04);
    ASSERT_TRUE(root->setup());
    EXPECT_EQ(root->getVideoFormatManager(), nullptr);
    root->shutdown();
    zk::Zenkit::deleteInstance();
}

// The second argument of registerFormat makes the format the default, the third puts it at the
// front. Starting from FFmpeg, the list grows to FFmpeg, Images; then First goes in front, Chosen
// to the end and Front before them all. The default moves from FFmpeg to Chosen to Front, and
// stays on its format when positions shift.
TEST(VideoFormatManager, OrderDefaultsAndExtensions)
{
    // FFmpeg alone to start from.
    zk::VideoFormatManager manager;
    manager.clearFormats();
    manager.registerFormat(new zk::VideoFormatFFMPEG(false), false, false);
    auto* ffmpeg = manager.getKnownFormat(0);
    auto* images = new FakeFormat("Images", "*.png;*.jpg;");
    auto* first = new FakeFormat("First", "*.xyz;");
    auto* chosen = new FakeFormat("Chosen", "*.abc;");
    // A null format is ignored even with both flags set: neither the count nor the default may
    // change.
    manager.registerFormat(nullptr, true, true);
    EXPECT_EQ(manager.getNumKnownFormats(), 1);
    EXPECT_EQ(manager.getDefaultFormat(), ffmpeg);
    manager.registerFormat(images, false, false);
    manager.registerFormat(first, false, true);
    // Putting a format first keeps the default on its format.
    EXPECT_EQ(manager.getDefaultFormat(), ffmpeg);
    manager.registerFormat(chosen, true, false);
    EXPECT_EQ(manager.getDefaultFormat(), chosen);
    auto* front = new FakeFormat("Front", "*.def;");
    manager.registerFormat(front, true, true);
    EXPECT_EQ(manager.getDefaultFormat(), front);
    const std::vector<zk::VideoFormat*> order = { front, first, ffmpeg, images, chosen };
    ASSERT_EQ(manager.getNumKnownFormats(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(manager.getKnownFormat(i), order[size_t(i)]) << i;
    // An index just outside 0 to 4 gives null, so callers can probe without checking the count
    // first.
    EXPECT_EQ(manager.getKnownFormat(-1), nullptr);
    EXPECT_EQ(manager.getKnownFormat(5), nullptr);
    EXPECT_EQ(manager.getWildcardForAllFormats(), "*.def;*.xyz;*.mov;*.mp4;*.avi;*.gif;*.wmv*.png;*.jpg;*.abc;");

    // The lookup is case-sensitive and accepts part of an extension: "mp" finds FFmpeg through its
    // "*.mp4", while "MOV" finds nothing. An empty text gives null rather than the first format.
    const struct
    {
        const char* extension;
        zk::VideoFormat* format;
    } lookups[] = {
        { "", nullptr }, { "mov", ffmpeg }, { "mp", ffmpeg }, { "png", images }, { "MOV", nullptr }, { "tga", nullptr },
    };
    for (const auto& l : lookups)
        EXPECT_EQ(manager.findFormatForFileExtension(l.extension), l.format) << l.extension;

    // Unlike the lookup above, this check ignores case and lets an empty extension pass. The
    // FourCC must fit as well: 'apcn' is refused for "mov" although the extension is known, and
    // any() does not rescue "png", which FFmpeg does not list.
    const struct
    {
        const char* extension;
        zk::CodecFourCC fourCC;
        bool accepted;
    } tests[] = {
        { "mov", zk::CodecFourCC::any(), true },          { "MOV", zk::CodecFourCC('T', 'L', 'D', '4'), true },
        { "mp", zk::CodecFourCC::any(), true },           { "", zk::CodecFourCC('j', 'p', 'e', 'g'), true },
        { "mov", zk::CodecFourCC('a', 'p', 'c', 'n'), false }, { "png", zk::CodecFourCC::any(), false },
        { "gif", zk::CodecFourCC('g', 'i', 'f', ' '), true }, { "mov", zk::CodecFourCC('h', '2', '6', '4'), true },
    };
    for (const auto& t : tests)
        EXPECT_EQ(ffmpeg->canHandleFileFormat(t.extension, t.fourCC), t.accepted)
            << t.extension << " " << t.fourCC.toString();
}

// The manager's own formats come first and the fake is appended, so it would be asked last. Its
// filter covers .mov and .png but its codec is 'FAKE', and the empty asked lists show that it gets
// no request in these cases.
TEST(VideoFormatManager, WritersComeFromTheFirstFormatThatOpensOne)
{
    zk::VideoFormatManager manager;
    manager.registerFormat(new FakeFormat("Fallback", "*.mov;*.png;"), false, false);
    zk::VideoCodecInfoTLX3 tlx;
    const struct
    {
        const char* file;
        bool withTLX;
        const char* expectedFormat; // "MOV" (FFmpeg or AVFoundation), "Fake", or "" for none
        std::vector<std::string> asked;
    } cases[] = {
        { "out.mov", true, "MOV", {} },
        // FFmpeg is offered the file first; it has no encoder for "0000" and the next format
        // (AVFoundation, ProRes 422 for any other codec) writes before the fallback is asked.
        { "any.mov", false, "MOV", {} },
        { "still.png", true, "", {} },
        { "out.xyz", true, "", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        zktest::LogCapture log;
        // Without the entry the settings keep the FourCC '0000', which is the codec named in the
        // log line searched for below.
        zk::VideoCodecSettings settings(320, 240, zk::FrameRate(25, 1), c.withTLX ? &tlx : nullptr);
        // Needs a name of its own because FakeFormat's createWriterFor shows the format interface
        // taking a non-const reference. The writer is declared after file and settings, so it is
        // destroyed before them.
        zk::File file(mediatest::scratch().file(c.file));
        std::unique_ptr<zk::VideoFormatWriter> writer(manager.createWriterFor(file, settings, 0, 0, 0));
        EXPECT_EQ(writer ? writer->getFormatName() : std::string(), c.expectedFormat);
        EXPECT_EQ(linesWith(log, "asked:"), c.asked);
        if (std::string(c.file) == "any.mov")
        {
            // Kept in a local so that the iterator found and the end it is compared with belong to
            // the same list.
            const auto all = log.lines();
            const auto ffmpegLine = std::find_if(all.begin(), all.end(), [](const std::string& l) {
                return l.find("no encoder for codec '0000'") != std::string::npos;
            });
            EXPECT_NE(ffmpegLine, all.end());
            // FFmpeg and AVFoundation both report "MOV", so the name cannot tell them apart; the
            // class can. With the log line above, this shows that FFmpeg was tried and had to
            // pass.
            EXPECT_NE(dynamic_cast<zk::AVFVideoFormatWriter*>(writer.get()), nullptr);
        }
        // Two of the cases expect no writer. In the others size and frame rate must arrive
        // unchanged, and the depth of 4 equals the settings' default bytesPerPixel.
        if (writer)
        {
            EXPECT_EQ(writer->getWidth(), 320u);
            EXPECT_EQ(writer->getHeight(), 240u);
            EXPECT_EQ(writer->getBitDepth(), 4u);
            EXPECT_EQ(writer->getFrameRate(), zk::FrameRate(25, 1));
        }
    }
}

TEST(VideoFormatManager, ReadersTheirSizeLimitAndImageSequences)
{
    // The widths 4096 and 8192 in the table lie at and above this limit, so with another value
    // those rows would test nothing useful.
    ASSERT_EQ(zk::GfxInfo::ZK_MAX_TEXTURE_SIZE, 4096);
    mediatest::TempDir dir;
    const std::string still = dir.file("still.png");
    touch(still);
    const std::string folder = dir.file("seq");
    std::error_code ec;
    // A directory with an image's name, which the folder scan must not take for a file. The call
    // creates the parent folder too, and returns true only if something new was made.
    ASSERT_TRUE(std::filesystem::create_directories(folder + "/c.png", ec));
    ASSERT_TRUE(std::filesystem::create_directories(dir.file("empty"), ec));
    // The names cover three rules at once: an upper-case extension still counts, a text file does
    // not, and 2 sorts before 10, where plain text order would put "b10" first.
    for (const char* name : { "b10.png", "b2.PNG", "a.txt" })
        touch(folder + "/" + name);
    touch(dir.file("empty") + "/notes.txt");

    // Formats are asked in order and the first reader ends the search, even if it is too large: at
    // 8192 F0's reader is dropped and F1, which would give 640, is not asked. A width of exactly
    // 4096 passes. For a folder, a format that takes single files is skipped unasked, the next is
    // asked with the first image, and the rest follow through addFile. A missing file or a folder
    // without images reaches no format.
    const struct
    {
        const char* name;
        std::vector<std::pair<uint32_t, bool>> formats; // reader width, takes several files
        std::string path;
        std::vector<std::string> asked;
        std::vector<std::string> readerFiles; // empty: no reader
    } cases[] = {
        { "missing file", { { 640, true } }, dir.file("missing.png"), {}, {} },
        { "first reader", { { 640, true }, { 640, true } }, still, { "F0 asked: reader still.png" }, { "still.png" } },
        { "at the limit", { { 4096, true } }, still, { "F0 asked: reader still.png" }, { "still.png" } },
        { "over the limit ends the search", { { 8192, true }, { 640, true } }, still, { "F0 asked: reader still.png" }, {} },
        { "sequence in natural order", { { 640, false }, { 640, true } }, folder, { "F1 asked: reader b2.PNG" },
          { "b2.PNG", "b10.png" } },
        { "no image in the folder", { { 640, true } }, dir.file("empty"), {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zktest::LogCapture log;
        zk::VideoFormatManager manager;
        manager.clearFormats();
        // The index becomes part of the name, so the log tells F0's request from F1's.
        for (size_t i = 0; i < c.formats.size(); ++i)
            manager.registerFormat(new FakeFormat("F" + std::to_string(i), "*.png;*.jpg;", c.formats[i].first,
                                                  c.formats[i].second),
                                   false, false);
        std::unique_ptr<zk::VideoFormatReader> reader(
            manager.createReaderFor(zk::File(c.path), false, zk::VideoFormatReader::Purpose::Playback, nullptr, false));
        EXPECT_EQ(linesWith(log, "asked:"), c.asked);
        // Stays empty without a reader, which is what an empty readerFiles expects. The two cannot
        // be confused, since a FakeReader holds at least the file it was created with.
        std::vector<std::string> files;
        if (reader)
            for (const zk::File& f : reader->getFiles())
                files.push_back(f.getFileName());
        EXPECT_EQ(files, c.readerFiles);
    }

    // A list sorts by name without extension, naturally and without regard to case.
    zk::VideoFormatManager manager;
    // Removes the built-in formats, so that the fake gets the files and its list shows their
    // order.
    manager.clearFormats();
    manager.registerFormat(new FakeFormat("F", "*.png;"), false, false);
    for (const char* name : { "frame10.png", "Frame1.png", "frame2.png" })
        touch(dir.file(name));
    // The list is passed as 10, 1, 2 and must come out as 1, 2, 10, so the manager sorts it and
    // does not rely on the caller's order.
    std::unique_ptr<zk::VideoFormatReader> reader(manager.createReaderForImageSequence(
        std::vector<zk::File>{ dir.file("frame10.png"), dir.file("Frame1.png"), dir.file("frame2.png") }));
    ASSERT_NE(reader, nullptr);
    std::vector<std::string> files;
    for (const zk::File& f : reader->getFiles())
        files.push_back(f.getFileName());
    EXPECT_EQ(files, (std::vector<std::string>{ "Frame1.png", "frame2.png", "frame10.png" }));
}

} // namespace
