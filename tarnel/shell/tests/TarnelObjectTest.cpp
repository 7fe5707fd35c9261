// The application object in process, without a window: its switches, its default font, its crash
// attributes and a quit without a main controller.

#include "tarnel/shell/TNTarnel.h"
#include "tarnel/shell/tests/ShellTestSupport.h"

#include "core/tests/LogCapture.h"
#include "qn/output/QNOutputDeviceDescription.h"
#include "qn/output/QNOutputDeviceManager.h"
#include "tarnel/coreext/ZKCoreExtSeams.h"
#include "tarnel/coreext/ZKTJPEGImageFormatReader.h"
#include "tarnel/media/stills/QNJuceImageVideoFormat.h"
#include "testing/ZKTestProcess.h"
#include "video/formats/ZKVideoFormatManager.h"

#include "core/ZKZenkit.h"
#include "core/files/ZKFile.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/fonts/ZKFontManager.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/texture/ZKTextureAllocator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A copy of DejaVu Sans whose family (name ids 1 and 16) reads `family` and whose style (ids 2
// and 17) reads "Regular" instead of "Book", written into the folder: FreeType reads both from
// there. The family is no longer than the old one and goes where it was; the longer style goes
// over the start of the licence text (id 13) of the same platform and language.
bool writeRenamedFont(const juce::File& folder, const std::string& family)
{
    juce::MemoryBlock data;
    if (!juce::File(ZK_DEJAVU_SANS).loadFileAsData(data))
        return false;
    auto* bytes = static_cast<uint8_t*>(data.getData());
    const size_t size = data.getSize();
    auto u16 = [&](size_t at) { return at + 2 <= size ? size_t(bytes[at] << 8 | bytes[at + 1]) : size_t(0); };
    auto u32 = [&](size_t at) { return at + 4 <= size ? u16(at) << 16 | u16(at + 2) : size_t(0); };
    auto put16 = [&](size_t at, size_t value) {
        bytes[at] = uint8_t(value >> 8);
        bytes[at + 1] = uint8_t(value);
    };
    size_t name = 0;
    for (size_t i = 0, tables = u16(4); i < tables; ++i)
        if (12 + i * 16 + 16 <= size && std::memcmp(bytes + 12 + i * 16, "name", 4) == 0)
            name = u32(12 + i * 16 + 8);
    if (name == 0)
        return false;
    const size_t strings = name + u16(name + 4);
    const size_t records = u16(name + 2);
    // Windows and Unicode names are UTF-16BE, Macintosh ones single bytes.
    auto write = [&](size_t offset, size_t room, size_t width, const std::string& text) {
        if (text.size() * width > room || offset + room > size)
            return false;
        std::memset(bytes + offset, 0, text.size() * width);
        for (size_t c = 0; c < text.size(); ++c)
            bytes[offset + c * width + width - 1] = uint8_t(text[c]);
        return true;
    };
    bool renamed = false;
    for (size_t r = 0; r < records; ++r)
    {
        const size_t record = name + 6 + r * 12;
        const size_t platform = u16(record), id = u16(record + 6), length = u16(record + 8);
        const size_t width = platform == 1 ? 1 : 2;
        if (id == 1 || id == 16)
        {
            if (!write(strings + u16(record + 10), length, width, family))
                return false;
            put16(record + 8, family.size() * width);
            renamed = true;
        }
        else if (id == 2 || id == 17)
        {
            bool placed = false;
            for (size_t other = 0; other < records && !placed; ++other)
            {
                const size_t licence = name + 6 + other * 12;
                if (u16(licence + 6) != 13 || std::memcmp(bytes + licence, bytes + record, 6) != 0)
                    continue;
                placed = write(strings + u16(licence + 10), u16(licence + 8), width, "Regular");
                put16(record + 8, 7 * width);
                put16(record + 10, u16(licence + 10));
            }
            if (!placed)
                return false;
        }
    }
    return renamed && folder.getChildFile(juce::String(family) + ".ttf").replaceWithData(data.getData(), size);
}

class TarnelObject : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = tntest::makeTemporaryFolder("tarnel-object");
        ASSERT_TRUE(folder.isDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder;
};

TEST_F(TarnelObject, GlSwitchesAreWholeArgumentsTextureReuseAnySubstringAndAllStaySet)
{
    // Never cleared: each row adds one, in order, after rows that set none. A file path holding a
    // switch's words switches nothing but the texture reuse, which any substring sets.
    struct Row
    {
        const char* commandLine;
        bool debugGL, crashOnGLError, noTextureReuse;
    };
    for (const Row& row : { Row{ "movie.mov --no-texture -debug-gl", false, false, false },
                            Row{ "/x/--debug-gl.mov", false, false, false },
                            Row{ "\"/a b/--crash-on-gl-error\" x--crash-on-gl-errors --debug-gls", false, false, false },
                            Row{ "movie.mov --debug-gl", true, false, false },
                            Row{ "x--crash-on-gl-errors \"--crash-on-gl-error\"", true, true, false },
                            Row{ "a/b--no-texture-reuse.mov", true, true, true } })
    {
        qn::JuceZenkitApp::applySwitches(row.commandLine);
        EXPECT_EQ(zk::Context::DEBUG_CONTEXT_ENABLED.load(), row.debugGL) << row.commandLine;
        EXPECT_EQ(zk::Context::CRASH_ON_GL_ERROR.load(), row.crashOnGLError) << row.commandLine;
        EXPECT_EQ(zk::TextureAllocator::TEXTURE_REUSE_DISABLED.load(), row.noTextureReuse) << row.commandLine;
    }
}

TEST_F(TarnelObject, TheDefaultFontIsArialElseVerdanaElseDejaVuSans)
{
    struct Row
    {
        std::vector<std::string> families;
        std::string chosen; // empty: "Default fonts not available"
        // "DejaVu Sans Book": the installed DejaVu Sans as it is, its regular face named "Book".
    };
    int rowNumber = 0;
    for (const Row& row : { Row{ {}, "" }, Row{ { "Verdana" }, "Verdana" }, Row{ { "Verdana", "Arial" }, "Arial" },
                            Row{ { "DejaVu Sans", "Verdana" }, "Verdana" }, Row{ { "DejaVu Sans" }, "DejaVu Sans" },
                            Row{ { "DejaVu Sans Book" }, "DejaVu Sans" }, Row{ { "Tahoma" }, "" } })
    {
        const juce::File fonts = folder.getChildFile("fonts" + juce::String(++rowNumber));
        ASSERT_TRUE(fonts.createDirectory());
        for (const std::string& family : row.families)
            if (family == "DejaVu Sans Book")
                ASSERT_TRUE(juce::File(ZK_DEJAVU_SANS).copyFileTo(fonts.getChildFile("DejaVuSans.ttf")));
            else
                ASSERT_TRUE(writeRenamedFont(fonts, family)) << family;
        zk::FontManager manager;
        manager.enumerateFonts(zk::File(fonts.getFullPathName().toStdString()));
        ASSERT_EQ(manager.getDescriptions().size(), row.families.size());
        zktest::LogCapture log;
        qn::JuceZenkitApp::chooseDefaultFont(manager);
        EXPECT_EQ(manager.getDefaultFamily(), row.chosen) << row.families.size();
        EXPECT_EQ(log.containsText("Default fonts not available"), row.chosen.empty()) << row.chosen;
    }
}

TEST_F(TarnelObject, CrashAttributesComeInTheirOrderAndAQuitWithoutControllerNeedsNoDialog)
{
    tarnel::Tarnel application;
    zk::GfxInfo::ZK_GL_VENDOR = "vendor read by the core library";
    tarnel::Tarnel::fillSystemAttributes();
    tarnel::Tarnel::fillGpuAttributes();
    juce::StringArray keys;
    for (const juce::NamedValueSet::NamedValue& property : tarnel::crashAttributes->getProperties())
        keys.add(property.name.toString());
    EXPECT_EQ(keys.joinIntoString(" "), "kestrovaApplication kestrovaVersion kestrovaRevision os os64Bit numCpus cpuMhz "
                                        "cpuVendor ramMB gpuVendor gpuModel gpuOpenglVersion");
    EXPECT_EQ(tarnel::crashAttributes->getProperty("gpuVendor").toString(), "vendor read by the core library");
    EXPECT_EQ(tarnel::crashAttributes->getProperty("kestrovaRevision").toString(), "rev8700");

    // No main controller: the loop is told to stop, and no window (a quit question) opens.
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    application.systemRequestedQuit();
    EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), 0);
}

// What the program's start-up installs, without a window: the JUCE still format when asked for
// it, the virtual output device's kind from construction to shutdown, and the application's JPEG
// seams (a .jpg still opens through the TurboJPEG reader, the root has its handle cache).
TEST_F(TarnelObject, StartUpRegistersTheImageFormatTheOutputDeviceKindAndTheJpegSeams)
{
    const juce::File still = folder.getChildFile("still.jpg");
    ASSERT_TRUE(zk::testing::succeeds(zk::testing::command(
        zk::testing::words("ffmpeg -v error -y -f lavfi -i color=c=red:s=32x16 -frames:v 1"),
        still.getFullPathName().toStdString())));

    const struct
    {
        const char* name;
        bool registerImageFormat;
    } cases[] = { { "with the image format", true }, { "without it", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The engine's own behaviour before: only the program puts the seams in.
        zk::removeCoreExtSeams();
        {
            tarnel::Tarnel application;
            qn::OutputDeviceManager* devices = application.getOutputDeviceManager();
            ASSERT_NE(devices, nullptr);
            EXPECT_EQ(devices->getNumDeviceTypes(), 1u);
            qn::OutputDeviceDescriptions described;
            devices->enumerateDevices(described, 640, 360);
            ASSERT_EQ(described.size(), 1u);
            EXPECT_EQ(described[0]->getNodeName(), "OutputDeviceVirtual");

            ASSERT_TRUE(application.init("", false, c.registerImageFormat));
            zk::Zenkit* root = zk::Zenkit::getInstance();
            zk::VideoFormatManager* formats = root->getVideoFormatManager();
            ASSERT_NE(formats, nullptr);
            int juceFormats = 0;
            for (int i = 0; i < formats->getNumKnownFormats(); ++i)
                juceFormats += dynamic_cast<qn::JuceImageVideoFormat*>(formats->getKnownFormat(i)) ? 1 : 0;
            EXPECT_EQ(juceFormats, c.registerImageFormat ? 1 : 0);

            EXPECT_NE(root->getTJPEGHandleCache(), nullptr);
            std::unique_ptr<zk::VideoFormatReader> reader(
                formats->createReaderFor(zk::File(still.getFullPathName().toStdString()), false,
                                         zk::VideoFormatReader::Purpose::Processing, nullptr, false));
            ASSERT_TRUE(reader);
            EXPECT_NE(dynamic_cast<zk::TJPEGImageFormatReader*>(reader.get()), nullptr) << reader->getFormatName();
            reader.reset();

            application.shutdown();
            EXPECT_EQ(application.getOutputDeviceManager(), nullptr);
        }
    }
    zk::removeCoreExtSeams();
}

} // namespace
