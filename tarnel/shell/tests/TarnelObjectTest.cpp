// The application object in process, without a window: its switches, its default font, its crash
// attributes and a quit without a main controller.

#include "tarnel/shell/TNTarnel.h"
#include "tarnel/shell/tests/ShellTestSupport.h"

#include "core/tests/LogCapture.h"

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

TEST_F(TarnelObject, SwitchesAreSubstringsOfTheWholeCommandLineAndStaySet)
{
    // Never cleared: each row adds one, in order, after a first row that sets none.
    struct Row
    {
        const char* commandLine;
        bool debugGL, crashOnGLError, noTextureReuse;
    };
    for (const Row& row : { Row{ "movie.mov --no-texture -debug-gl", false, false, false },
                            Row{ "--debug-gl", true, false, false },
                            Row{ "x--crash-on-gl-errors", true, true, false },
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

} // namespace
