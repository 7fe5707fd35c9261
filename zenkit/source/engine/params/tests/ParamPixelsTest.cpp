// The image parameter: loading stills through the root's video-format manager, what it saves and
// reads, its notifications, and files it must refuse without blocking.

#include "ParamTestSupport.h"

#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKParamPixels.h"
#include "video/formats/pixels/ZKPixels.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using zk::ValueChangeInfo;
using zktest::RecordingListener;

// A temporary folder that lives as long as the object. The path stays empty if the folder could
// not be made, and the other members test for that.
class ScratchDir
{
public:
    ScratchDir()
    {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/zk_pixels_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        // The ASSERT macros return from the function and cannot be used in a constructor, so the
        // failure is recorded and the path left empty.
        EXPECT_NE(made, nullptr);
        if (made)
            path = made;
    }
    ~ScratchDir()
    {
        // Without a folder of our own there is nothing of ours to remove.
        std::error_code ec;
        // The overload with an error code reports failure without throwing; an exception leaving a
        // destructor would end the program.
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    // Without a folder the result is empty, because joining the parts would name a file in the
    // root directory.
    std::string file(const std::string& name) const { return path.empty() ? std::string() : path + "/" + name; }

    std::string path;
};

// RGBA rows through libpng itself; pixel (x, y) is (x, y, x + y, 255 - x) in the low bytes.
bool writePng(const std::string& path, uint32_t width, uint32_t height)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Built before setjmp, so that an error jump lands where the buffer still exists and is
    // released by the normal return.
    std::vector<uint8_t> row(width * 4);
    // setjmp returns 0 on the direct call. If a libpng call further down fails, control comes back
    // here with another value, and both libpng structures and the file are released.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    // Level 1 favours speed over size, which helps with the large image.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            // The casts keep the low 8 bits, so the pattern wraps. At x = 300 the red byte is 300
            // - 256 = 44 and the alpha byte is 255 - 300 + 256 = 211.
            row[x * 4 + 0] = static_cast<uint8_t>(x);
            row[x * 4 + 1] = static_cast<uint8_t>(y);
            row[x * 4 + 2] = static_cast<uint8_t>(x + y);
            row[x * 4 + 3] = static_cast<uint8_t>(255 - x);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may be written only on closing, so a failed close means that the file is not
    // complete.
    return std::fclose(out) == 0;
}

// The scratch folder and its two images are made once and shared by the tests of this suite, while
// each test gets a root of its own with the video formats enabled.
class ParamPixelsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        scratch = new ScratchDir();
        ASSERT_TRUE(writePng(scratch->file("big.png"), 1920, 1080));
        ASSERT_TRUE(writePng(scratch->file("small.png"), 32, 16));
    }
    static void TearDownTestSuite()
    {
        delete scratch;
        scratch = nullptr;
    }

    // GoogleTest creates a new fixture object for each test, so this root is made before the test
    // body and destroyed after it.
    zktest::RootForTest root{ zk::Zenkit::VIDEO_FORMATS_BIT };
    static ScratchDir* scratch;
};

ScratchDir* ParamPixelsTest::scratch = nullptr;

TEST_F(ParamPixelsTest, LoadsAPngThroughTheFormatManager)
{
    zk::ParamPixels param("Mask");
    RecordingListener listener;
    param.addListener(listener, false);
    const std::string path = scratch->file("big.png");
    ASSERT_TRUE(param.loadFromFile(zk::File(path), ValueChangeInfo(zk::ChangeSource::GUI)));
    EXPECT_EQ(param.getDescription(), "PNG\n1920x1080");
    EXPECT_EQ(param.getFile().getFullPath(), path);
    const auto image = param.getValue();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 1920u);
    EXPECT_EQ(image->getHeight(), 1080u);
    ASSERT_EQ(image->getBPP(), 4);
    // As stored: straight alpha.
    for (uint32_t y : { 0u, 17u, 1079u })
        for (uint32_t x : { 0u, 5u, 300u, 1919u })
        {
            // Rows are found by the stride, which may be larger than width * 4. Premultiplied
            // colours would show up here: at x = 300 red is 44 and alpha 211, which would turn the
            // red into about 36.
            const uint8_t* p = image->getData() + y * image->getStride() + x * 4;
            EXPECT_EQ(p[0], static_cast<uint8_t>(x));
            EXPECT_EQ(p[1], static_cast<uint8_t>(y));
            EXPECT_EQ(p[2], static_cast<uint8_t>(x + y));
            EXPECT_EQ(p[3], static_cast<uint8_t>(255 - x));
        }
    // One load gives one value change, and 16 is the GUI source passed in.
    EXPECT_EQ(listener.trace(), "V16");
    EXPECT_FALSE(param.isAtDefault());

    // Saved as its path only, and a new parameter reads it back telling only of the read.
    const std::string xml = zktest::writeParam(param, false);
    // No pixels are stored, so reading the parameter back decodes the file again and needs it to
    // be still there.
    EXPECT_EQ(zktest::elementsByPython(xml), "ParamPixels name=Mask fileName=" + path + "\n");
    auto document = zk::XmlUtils::loadXmlFromString(xml, false);
    ASSERT_TRUE(document);
    zk::ParamPixels read("Mask");
    RecordingListener readListener;
    read.addListener(readListener, false);
    read.readState(document->first_node(), false);
    ASSERT_NE(read.getValue(), nullptr);
    EXPECT_EQ(read.getValue()->getWidth(), 1920u);
    EXPECT_EQ(read.getDescription(), "PNG\n1920x1080");
    // The image has changed, but the listener hears one state change and no value change.
    EXPECT_EQ(readListener.trace(), "S4/0");

    std::unique_ptr<zk::ParamPixels> made(zk::ParamPixels::createParamFromXmlNode(document->first_node()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getName(), "Mask");
    EXPECT_NE(made->getValue(), nullptr);
    auto bare = zk::XmlUtils::loadXmlFromString("<ParamPixels/>", false);
    // Even an element without attributes gives a parameter, here one without an image.
    std::unique_ptr<zk::ParamPixels> empty(zk::ParamPixels::createParamFromXmlNode(bare->first_node()));
    EXPECT_EQ(empty->getValue(), nullptr);
    EXPECT_EQ(empty->getName(), "Param"); // the base names a nameless parameter
}

TEST_F(ParamPixelsTest, RefusesWhatIsNotAReadableStillAtOnce)
{
    const std::string fifo = scratch->file("pipe.png");
    // Opening a FIFO for reading normally waits for a writer, and there is none. A loader that
    // simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(scratch->file("text.png")) << "not an image";
    std::ofstream(scratch->file("empty.png"));
    ::mkdir(scratch->file("folder.png").c_str(), 0700);
    // The streams are temporaries and close at the end of the statement, so the copy is complete
    // before it is cut. The 60 bytes that remain still hold the 8-byte signature and the 25-byte
    // IHDR chunk, so the file begins as a valid PNG and breaks off later.
    std::ofstream(scratch->file("cut.png"), std::ios::binary) << std::ifstream(scratch->file("small.png"),
                                                                                 std::ios::binary).rdbuf();
    ::truncate(scratch->file("cut.png").c_str(), 60);

    zk::ParamPixels param("Mask");
    // A good image is loaded first, to show that a refused file does not replace it. The listener
    // is added afterwards and must therefore hear nothing at all.
    ASSERT_TRUE(param.loadFromFile(zk::File(scratch->file("small.png")), ValueChangeInfo()));
    const auto before = param.getValue();
    RecordingListener listener;
    param.addListener(listener, false);
    for (const char* name : { "pipe.png", "missing.png", "text.png", "empty.png", "folder.png", "cut.png",
                              "/dev/zero" })
    {
        // Names with a leading slash are taken as they are. /dev/zero never ends, so reading until
        // the end of the file would not return.
        const std::string path = name[0] == '/' ? std::string(name) : scratch->file(name);
        EXPECT_FALSE(param.loadFromFile(zk::File(path), ValueChangeInfo())) << name;
        EXPECT_EQ(param.getValue(), before) << name;
        EXPECT_EQ(listener.trace(), "") << name;
    }

    // A preset naming the FIFO reads without blocking and keeps the image.
    auto document = zk::XmlUtils::loadXmlFromString("<ParamPixels name=\"Mask\" fileName=\"" + fifo + "\"/>", false);
    param.readState(document->first_node(), false);
    EXPECT_EQ(param.getValue(), before);
    // The new file name is kept although its image was refused, so the file and the image need not
    // belong together.
    EXPECT_EQ(param.getFile().getFullPath(), fifo);
}

TEST_F(ParamPixelsTest, NotificationsAndWhatIsSaved)
{
    auto image = std::make_shared<zk::Pixels>(16u, 8u, uint16_t(4));
    struct Case
    {
        zk::ChangeType type;
        int notifications;
    };
    // The same image is set twice, and both calls notify, even with NotifyOnChange. Silent is the
    // one type here that suppresses them.
    const Case cases[] = { { zk::ChangeType_NotifyOnChange, 2 }, { zk::ChangeType_Silent, 0 },
                           { zk::ChangeType_ParamDefault, 2 }, { zk::ChangeType_AlwaysNotify, 2 } };
    for (const Case& c : cases)
    {
        zk::ParamPixels param("Mask");
        RecordingListener listener;
        param.addListener(listener, false);
        param.setValue(image, ValueChangeInfo(c.type, zk::ChangeSource::MIDI));
        param.setValue(image, ValueChangeInfo(c.type, zk::ChangeSource::MIDI));
        EXPECT_EQ(listener.valueCalls(), c.notifications) << c.type;
        // An image set from memory has no format line in its description, just the size.
        EXPECT_EQ(param.getDescription(), "16x8");
    }

    zk::ParamPixels param("Mask");
    param.setValue(image, ValueChangeInfo());
    // An image without a file has no path to save, so nothing is written unless defaults are asked
    // for, and then the element carries the name alone.
    EXPECT_EQ(zktest::writeParam(param, false), "");
    EXPECT_EQ(zktest::elementsByPython(zktest::writeParam(param, true)), "ParamPixels name=Mask\n");

    // Clearing tells the listeners while the old file is still set.
    ASSERT_TRUE(param.loadFromFile(zk::File(scratch->file("small.png")), ValueChangeInfo()));
    struct FileWatcher : zk::ParamListener
    {
        void valueChanged(zk::ParamBase& p, zk::ChangeInfo) override
        {
            // The cast is valid because this watcher is added to a ParamPixels and to nothing
            // else.
            seen = static_cast<zk::ParamPixels&>(p).getFile().getFullPath();
        }
        std::string seen;
    } watcher;
    param.addListener(watcher, false);
    // The reset is marked Silent, yet the watcher is called, and it still sees the old path
    // because the file is cleared after the notification.
    param.resetToDefault(ValueChangeInfo(zk::ChangeType_Silent));
    EXPECT_EQ(watcher.seen, scratch->file("small.png"));
    EXPECT_TRUE(param.isAtDefault());
    EXPECT_EQ(param.getFile().getFullPath(), "");
    EXPECT_EQ(param.getDescription(), "");
    // The watcher is declared after the parameter and so destroyed before it; removing it first
    // leaves no pointer to a dead listener.
    param.removeListener(watcher);

    zk::ParamPixels sized("Blank", 64, 32, 4);
    ASSERT_NE(sized.getValue(), nullptr);
    EXPECT_EQ(sized.getValue()->getWidth(), 64u);
    // The constructor with a size makes an image but no description. The description appears with
    // the next setValue.
    EXPECT_EQ(sized.getDescription(), "");
    sized.setValue(new zk::Pixels(8u, 2u, uint16_t(1)), ValueChangeInfo(zk::ChangeType_Silent));
    EXPECT_EQ(sized.getDescription(), "8x2");
    // The cast selects the raw-pointer overload. A null image puts the parameter back to its
    // default.
    sized.setValue(static_cast<zk::Pixels*>(nullptr), ValueChangeInfo());
    EXPECT_TRUE(sized.isAtDefault());
}

TEST(ParamPixelsFileTest, ChanHandleFileIsASubstringTest)
{
    struct Case
    {
        const char* path;
        bool accepted;
    };
    // The extension has to occur somewhere in the supported ones, regardless of case. So jp passes
    // as part of jpg, and a name without an extension passes because an empty text is contained in
    // any other.
    const Case cases[] = { { "a.PNG", true }, { "b.TIFF", true }, { "c.jp", true }, { "noDot", true },
                           { "d.gif", false }, { "e.bmp", false }, { "/x.y/f.Jpeg", true }, { "g.", true } };
    for (const Case& c : cases)
        EXPECT_EQ(zk::ParamPixels::chanHandleFile(zk::File(c.path)), c.accepted) << c.path;
    EXPECT_EQ(zk::ParamPixels::getSupportedFileExtensions(), "*.jpg;*.jpeg;*.png;*.tif;*.tiff");
}

TEST(ParamPixelsFileTest, NoManagerNoImage)
{
    // Without a root, and with a root made without the format manager.
    zk::ParamPixels param("Mask");
    // This has to run before a root exists. The next check shows that the failed load did not
    // create one.
    EXPECT_FALSE(param.loadFromFile(zk::File("/etc/hostname"), ValueChangeInfo()));
    EXPECT_EQ(zk::Zenkit::getInstanceWithoutCreating(), nullptr);
    zktest::RootForTest root;
    EXPECT_FALSE(param.loadFromFile(zk::File("/etc/hostname"), ValueChangeInfo()));
    // The path is remembered even though no image could be loaded.
    EXPECT_EQ(param.getFile().getFullPath(), "/etc/hostname");
}

} // namespace
