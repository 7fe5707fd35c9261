/*
 * Checks how a qn::Fixture is built, edited, renamed, copied, saved and read back, using real
 * files in a temporary folder. A test either drives a Fixture through its setters or writes XML
 * text to a file and passes it to load(), which parses it and hands it to Fixture::createFromXml.
 * The table-driven tests load one row's text at a time and compare the result and the log with
 * that row's expected values. The folder is made before each test and removed after it, so files
 * do not carry over from one test to the next.
 */
#include "core/tests/LogCapture.h"
#include "qn/dmx/QNDalgrid.h"
#include "qn/dmx/QNFixture.h"
#include "qn/dmx/QNFixtureLibrary.h"
#include "qn/dmx/QNParamFixturePixels.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

class FixtureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = qntest::makeTemporaryFolder("zk-fixture");
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test writes files when
        // the folder could not be made.
        ASSERT_TRUE(folder.isDirectory());
    }
    void TearDown() override
    {
        // The library is one shared instance, so it is dropped after each test, while the folder
        // still exists. Without this, whatever it holds would stay for the next test.
        qn::FixtureLibrary::deleteInstance();
        folder.deleteRecursively();
    }

    // Only builds a path inside the test's folder. Nothing is created on disk, which lets tests
    // ask whether the file exists.
    juce::File file(const char* name) const { return folder.getChildFile(name); }

    // Reads a fixture the way a caller with a file would: parse, then build. The result is null
    // both when the text does not parse and when createFromXml refuses the document, so a test
    // that needs to tell the two apart has to look at the log.
    std::shared_ptr<qn::Fixture> load(const juce::File& f)
    {
        auto document = zk::XmlUtils::loadXmlFromFile(zk::File(f.getFullPathName().toStdString()), true);
        if (!document)
            return {};
        // The file goes along with the document because the document does not name it: the fixture
        // takes its fallback name from the file, and the log lines give its path.
        return qn::Fixture::createFromXml(f, *document);
    }

    juce::File folder;
};

// Gives the names in the container's order, so comparing two results checks the order of the
// parameters as well as which ones there are.
std::vector<std::string> paramNames(const qn::Fixture& fixture)
{
    std::vector<std::string> names;
    for (const auto& param : fixture.getParams()->getParams())
        names.push_back(param->getName());
    return names;
}

TEST_F(FixtureTest, NewFixtureHoldsPixelsAndIsOnDisk)
{
    // With true as its second argument the constructor adds a Pixels parameter and writes the file
    // at once. With false, as in the tests below, the fixture starts without parameters.
    qn::Fixture fixture(file("Par.xml"), true);
    EXPECT_EQ(paramNames(fixture), std::vector<std::string>{"Pixels"});
    ASSERT_TRUE(file("Par.xml").existsAsFile());
    EXPECT_TRUE(file("Par.xml").loadFileAsString().contains("ParamFixturePixels"));
    EXPECT_EQ(fixture.getName(), "Par");
    EXPECT_EQ(fixture.getUuidString().length(), 32);
    // A new area is 1 x 1 with three colours per pixel: 1 * 1 * 3 = 3 channels.
    EXPECT_EQ(fixture.getNumChannels(), 3);
}

TEST_F(FixtureTest, ParametersTakeTheirNamesAndKinds)
{
    qn::Fixture fixture(file("Kinds.xml"), false);
    // Passing -1 as the position appends the parameter; ChannelLayout relies on this for its
    // channel numbers.
    for (int i = 0; i < 3; ++i)
        fixture.addParam(qn::Fixture::KindRange, -1);
    EXPECT_EQ(paramNames(fixture),
              (std::vector<std::string>{"New Parameter 1", "New Parameter 2", "New Parameter 3"}));
    // Removing the middle one leaves numbers 1 and 3 in use. The next parameter takes the free
    // number 2, not 4, so names stay unique without a running counter.
    EXPECT_TRUE(fixture.removeParam("New Parameter 2"));
    EXPECT_EQ(fixture.addParam(qn::Fixture::KindRange, -1), "New Parameter 2");

    EXPECT_EQ(fixture.addParam(qn::Fixture::KindPixels, -1), "Pixels");
    const auto before = paramNames(fixture);
    // A fixture holds at most one pixel area. A second one is refused with an empty name, as is a
    // kind the fixture does not know, and the list of parameters stays as it was.
    EXPECT_EQ(fixture.addParam(qn::Fixture::KindPixels, -1), "");
    EXPECT_EQ(fixture.addParam(99, -1), "");
    EXPECT_EQ(paramNames(fixture), before);

    const std::string choiceName = fixture.addParam(qn::Fixture::KindChoice, -1);
    auto choice = std::dynamic_pointer_cast<zk::ParamChoice<int>>(fixture.getParams()->getParamByName(choiceName, false));
    ASSERT_TRUE(choice);
    // A new choice parameter holds one placeholder entry with the value -1. The first real choice
    // moves the value from -1 to its own 20; the second leaves the value alone, so adding choices
    // later does not change what is selected.
    ASSERT_EQ(choice->getNumChoices(), 1u);
    EXPECT_EQ(choice->getNameOfChoice(0), "No Value");
    EXPECT_EQ(choice->getValue(), -1);
    EXPECT_TRUE(fixture.addChoice(choiceName, "Strobe", 20));
    EXPECT_EQ(choice->getValue(), 20);
    EXPECT_TRUE(fixture.addChoice(choiceName, "Fade", 40));
    EXPECT_EQ(choice->getValue(), 20);
    // addChoice needs the name of an existing choice parameter. It returns false for a range
    // parameter and for a name that is not there.
    EXPECT_FALSE(fixture.addChoice("New Parameter 1", "Wrong", 1));
    EXPECT_FALSE(fixture.addChoice("Nothing", "Wrong", 1));
}

TEST_F(FixtureTest, ChannelLayout)
{
    qn::Fixture fixture(file("Layout.xml"), false);
    fixture.addParam(qn::Fixture::KindRange, -1);
    fixture.addParam(qn::Fixture::KindPixels, -1);
    fixture.addParam(qn::Fixture::KindChoice, -1);
    fixture.setPixelWidth(4);
    fixture.setPixelHeight(2);
    fixture.setColorFormat("rgbw");
    // One channel for the range, 4 * 2 pixels * 4 colours = 32 for the area and one for the choice
    // make 34. The area therefore starts at channel 1 and the choice at 1 + 32 = 33.
    EXPECT_EQ(fixture.getNumChannels(), 34);
    EXPECT_EQ(fixture.getPixelsStartChannel(), 1);
    EXPECT_EQ(fixture.getParamStartChannel(2), 33);
    // The fixture has parameters 0 to 2, so index 3 has no start channel and gives -1.
    EXPECT_EQ(fixture.getParamStartChannel(3), -1);
    EXPECT_EQ(fixture.getNumChannelsOfParam(1), 32);

    // 512 x 512 "rgbwa" is 1,310,720 channels: the count saturates instead of wrapping to 0.
    fixture.setPixelWidth(512);
    fixture.setPixelHeight(512);
    fixture.setColorFormat("rgbwa");
    EXPECT_EQ(fixture.getNumChannels(), 65535);
    // Sizes beyond the area's limits are held to them.
    fixture.setPixelWidth(100000);
    EXPECT_EQ(fixture.getPixelWidth(), 512);
}

TEST_F(FixtureTest, RenamingMovesTheFileInItsFolder)
{
    qn::Fixture fixture(file("Par 1.5.xml"), true);
    juce::String newFileName;
    // The name changes but the file stays where it is: this new name does not call for another
    // file name. "Wash" below does, and its file name is written in lower case.
    EXPECT_TRUE(fixture.setName("PAR 15", newFileName));
    EXPECT_EQ(fixture.getName(), "PAR 15");
    EXPECT_EQ(fixture.getFile(), file("Par 1.5.xml"));

    EXPECT_TRUE(fixture.setName("Wash", newFileName));
    EXPECT_EQ(newFileName, "wash");
    EXPECT_EQ(fixture.getFile(), file("wash.xml"));
    EXPECT_TRUE(file("wash.xml").existsAsFile());
    EXPECT_FALSE(file("Par 1.5.xml").exists());

    // An unrelated file in the way. Renaming onto it must fail and leave its text alone, which is
    // checked after the loop.
    ASSERT_TRUE(file("taken.xml").replaceWithText("keep"));
    // The refused names are one already in use, an empty one, the two dot entries, and names with
    // a slash or backslash. Accepting a name with a separator could move the file out of its
    // folder. After each refusal the fixture must still point at wash.xml.
    for (const char* refused : {"taken", "", "..", ".", "../outside", "sub/inner", "a\\b"})
    {
        EXPECT_FALSE(fixture.renameFile(refused)) << refused;
        EXPECT_EQ(fixture.getFile(), file("wash.xml")) << refused;
    }
    EXPECT_EQ(file("taken.xml").loadFileAsString(), "keep");
    EXPECT_FALSE(folder.getParentDirectory().getChildFile("outside.xml").exists());
    EXPECT_TRUE(file("wash.xml").existsAsFile());
}

TEST_F(FixtureTest, CopyTakesParametersButNotIdentity)
{
    qn::Fixture source(file("Source.xml"), true);
    const std::string range = source.addParam(qn::Fixture::KindRange, -1);
    source.setPixelWidth(4);
    source.setColorFormat("rgbw");
    source.setDistribution(90);
    // Moves the value off its default, so that the checks below can tell a copied value from a
    // freshly made parameter.
    std::dynamic_pointer_cast<zk::ParamRange>(source.getParams()->getParamByName(range, false))
        ->setValue(77.0, zk::ValueChangeInfo());

    qn::Fixture copy(juce::File(), false);
    // copyFrom also takes over the source's file, as the getFile check shows. Saving has to be off
    // before that, or a later change to the copy would be written over Source.xml.
    copy.disableSaving();
    copy.copyFrom(source);
    EXPECT_EQ(paramNames(copy), paramNames(source));
    EXPECT_EQ(copy.getNumChannels(), source.getNumChannels());
    EXPECT_EQ(copy.getPixelMapping(), source.getPixelMapping());
    EXPECT_EQ(copy.getFile(), source.getFile());
    // The identifier is the one thing here that must differ: two fixtures sharing it could not be
    // told apart.
    EXPECT_NE(copy.getUuidString(), source.getUuidString());
    EXPECT_EQ(copy.getLastModified(), source.getLastModified());
    auto copied = std::dynamic_pointer_cast<zk::ParamRange>(copy.getParams()->getParamByName(range, false));
    ASSERT_TRUE(copied);
    // The parameter must be a new object. Sharing the pointer would make an edit of the copy
    // change the source too.
    EXPECT_NE(copied, source.getParams()->getParamByName(range, false));
    EXPECT_EQ(copied->getValue(), 77.0);
    // The source's current value becomes the copy's default as well, so resetting the copied
    // parameter gives 77.
    EXPECT_EQ(copied->getDefaultValue(), 77.0);
    // The copy never writes the source's file.
    const juce::String before = file("Source.xml").loadFileAsString();
    copy.setPixelWidth(2);
    EXPECT_EQ(file("Source.xml").loadFileAsString(), before);
}

TEST_F(FixtureTest, FileRoundTripsByteForByte)
{
    {
        // save() is not called in this block. The file read below comes from the fixture's own
        // saving, and the block ends the fixture's life before the file is read.
        qn::Fixture fixture(file("Round.xml"), false);
        fixture.addParam(qn::Fixture::KindRange, -1);
        fixture.addParam(qn::Fixture::KindPixels, -1);
        fixture.addParam(qn::Fixture::KindFloat, -1);
        const std::string choice = fixture.addParam(qn::Fixture::KindChoice, -1);
        fixture.addChoice(choice, "Open", 12);
        fixture.setPixelWidth(3);
        fixture.setPixelHeight(2);
        fixture.setColorFormat("grbw");
        fixture.setDistribution(150);
        fixture.setGamma(1.8);
    }
    const juce::String written = file("Round.xml").loadFileAsString();
    auto loaded = load(file("Round.xml"));
    ASSERT_TRUE(loaded);
    // 3 * 2 pixels * 4 colours = 24 channels for the area, and one each for the range, the float
    // and the choice: 27.
    EXPECT_EQ(loaded->getNumChannels(), 3 * 2 * 4 + 3);
    EXPECT_EQ(loaded->getDistribution(), 150);
    EXPECT_DOUBLE_EQ(loaded->getGamma(), 1.8);
    // The chain runs in columns that change direction. With pixels counted row by row, 0 and 3 go
    // down the first column, 4 and 1 up the second, 2 and 5 down the third.
    EXPECT_EQ(loaded->getPixelMapping(), (std::vector<int>{0, 3, 4, 1, 2, 5}));
    ASSERT_TRUE(loaded->save());
    // Comparing the whole text also catches what the getters above cannot show, such as a changed
    // attribute order or a number written with other digits.
    EXPECT_EQ(file("Round.xml").loadFileAsString(), written);
}

// Fixture files come from outside: each bad one loads with its fields held to their limits or
// falls back, and logs a line naming the file.
TEST_F(FixtureTest, BadFixtureElementsLoadWithLimits)
{
    const char* pixelsWith = R"(<Params name="Params"><ParamFixturePixels storage="0" name="Pixels">%s</ParamFixturePixels></Params>)";
    // The attributes have a default so that most rows only describe the inside of the element; the
    // rows about a missing identifier or name pass their own.
    const auto element = [&](const std::string& inner, const std::string& attributes = "uuid=\"0123456789abcdef0123456789abcdef\" fixtureName=\"Bad\"") {
        return "<?xml version=\"1.0\"?><Fixture name=\"Fixture\" " + attributes + ">" + inner + "</Fixture>";
    };
    const auto pixels = [&](const std::string& inner) {
        std::string text = pixelsWith;
        // The %s is a plain marker, replaced as two characters of text. It is not a printf format,
        // so percent signs in the inner text would do no harm.
        return text.replace(text.find("%s"), 2, inner);
    };
    const struct
    {
        const char* label;
        std::string text;
        // Both are 0 in rows whose file gives no pixel area, and the gamma is then 1.0. An area
        // that is present but sets nothing has 1 x 1 pixels and gamma 2.5.
        int width, height;
        // A negative number means that the exact result is not fixed: the row then only asks for a
        // gamma from 1.0 to 3.0. This is for the row whose gamma is not a number.
        double gamma;
        // When the file has no fixtureName, the name is taken from the file, here "Loaded" from
        // Loaded.xml. A name with path characters is kept as it is and only logged.
        std::string name;
        const char* logged;
    } cases[] = {
        {"wide range", element(pixels(R"(<ParamRange name="Width" value="900" default="1"><ValueRange name="minMax" min="1" max="5000"/><ValueRange name="startStop" min="1" max="5000"/></ParamRange>)")), 512, 1, 2.5, "Bad", "held to its limits"},
        {"width 1e9", element(pixels(R"(<ParamRange name="Width" value="1e9"/><ParamRange name="Height" value="-7"/>)")), 512, 1, 2.5, "Bad", "held to its limits"},
        // Ranges as wide as the values: the sizes reach the pixel area before they are held.
        {"width 1e300", element(pixels(R"(<ParamRange name="Width" value="1e300"><ValueRange name="minMax" min="-1e300" max="1e300"/><ValueRange name="startStop" min="-1e300" max="1e300"/></ParamRange><ParamRange name="Height" value="-1e300"><ValueRange name="minMax" min="-1e300" max="1e300"/><ValueRange name="startStop" min="-1e300" max="1e300"/></ParamRange>)")), 512, 1, 2.5, "Bad", "held to its limits"},
        {"gamma 1e300", element(pixels(R"(<ParamRange name="Gamma" value="1e300"><ValueRange name="minMax" min="-1e300" max="1e300"/><ValueRange name="startStop" min="-1e300" max="1e300"/></ParamRange>)")), 1, 1, 3.0, "Bad", "held to its limits"},
        {"gamma 50", element(pixels(R"(<ParamRange name="Gamma" value="50"><ValueRange name="minMax" min="1" max="100"/></ParamRange>)")), 1, 1, 3.0, "Bad", "held to its limits"},
        {"gamma nan", element(pixels(R"(<ParamRange name="Gamma" value="nan"/>)")), 1, 1, -1, "Bad", "held to its limits"},
        {"no children", element(""), 0, 0, 1.0, "Bad", "could not read params"},
        {"no uuid", element(pixels(""), "fixtureName=\"Bad\""), 1, 1, 2.5, "Bad", "could not find uuid attribute"},
        {"no name", element(pixels(""), "uuid=\"0123456789abcdef0123456789abcdef\""), 1, 1, 2.5, "Loaded", "Partial fixture load from"},
        {"name with ../", element(pixels(""), "uuid=\"0123456789abcdef0123456789abcdef\" fixtureName=\"../../etc/x\""), 1, 1, 2.5, "../../etc/x", "holds path characters"},
        {"kind 99", element(R"(<Params name="Params"><ParamKind99 storage="0" name="Odd"/></Params>)"), 0, 0, 1.0, "Bad", "of no known kind"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const juce::File f = file("Loaded.xml");
        ASSERT_TRUE(f.replaceWithText(c.text));
        // Set up before the load and anew for each row, so the lines found below belong to this
        // row's file.
        zktest::LogCapture log;
        auto fixture = load(f);
        ASSERT_TRUE(fixture);
        EXPECT_EQ(fixture->getPixelWidth(), c.width);
        EXPECT_EQ(fixture->getPixelHeight(), c.height);
        if (c.gamma >= 0)
            EXPECT_DOUBLE_EQ(fixture->getGamma(), c.gamma);
        else
            EXPECT_TRUE(fixture->getGamma() >= 1.0 && fixture->getGamma() <= 3.0);
        EXPECT_EQ(fixture->getName(), c.name);
        EXPECT_EQ(fixture->getUuidString().length(), 32);
        // The stored values and ranges are held too, so a later save writes them back in limits.
        if (auto area = std::dynamic_pointer_cast<qn::ParamFixturePixels>(fixture->getParams()->getParamByName("Pixels", false)))
        {
            for (const auto* side : {area->getWidthParam().get(), area->getHeightParam().get()})
            {
                EXPECT_TRUE(side->getValue() >= 1.0 && side->getValue() <= 512.0) << side->getValue();
                EXPECT_EQ(side->getMinMaxRange(), zk::ValueRange<double>(1.0, 512.0));
            }
            EXPECT_TRUE(area->getGammaParam()->getValue() >= 1.0 && area->getGammaParam()->getValue() <= 3.0);
            EXPECT_EQ(area->getGammaParam()->getMinMaxRange(), zk::ValueRange<double>(1.0, 3.0));
        }
        if (c.logged)
        {
            EXPECT_TRUE(log.containsText(c.logged));
            EXPECT_TRUE(log.containsText(f.getFullPathName().toStdString()));
        }
        EXPECT_LE(fixture->getNumChannels(), 512 * 512);
        // Writing stays in the universe whatever was read.
        qn::Dalgrid grid(1);
        // 512 pixels of four bytes, more than a universe of 512 channels can show in colour. The
        // return value is not compared, since it depends on the row; the call is made to exercise
        // the write with odd sizes.
        std::vector<uint8_t> image(512 * 4, 200);
        fixture->writeToUniverse(grid, 0, image.data(), image.size());
        // Loading never rewrites the file.
        EXPECT_EQ(f.loadFileAsString().toStdString(), c.text);
    }
}

TEST_F(FixtureTest, UuidIsKeptOrRenewed)
{
    const juce::File f = file("Id.xml");
    ASSERT_TRUE(f.replaceWithText(R"(<Fixture name="Fixture" uuid="00112233445566778899aabbccddeeff" fixtureName="Id"/>)"));
    auto fixture = load(f);
    ASSERT_TRUE(fixture);
    EXPECT_EQ(fixture->getUuidString(), "00112233445566778899aabbccddeeff");
    // Here the attribute is present but unreadable, which gives another log line than a missing
    // one. The fixture still loads, and gets a new identifier that is not all zeros.
    ASSERT_TRUE(f.replaceWithText(R"(<Fixture name="Fixture" uuid="" fixtureName="Id"/>)"));
    zktest::LogCapture log;
    fixture = load(f);
    ASSERT_TRUE(fixture);
    EXPECT_TRUE(log.containsText("readStateDerived: Partial fixture load, could not read uuid attribute."));
    EXPECT_NE(fixture->getUuidString(), "00000000000000000000000000000000");

    // Without a Fixture root there is nothing to build from, so the result is null, where the rows
    // above still gave a usable fixture.
    ASSERT_TRUE(f.replaceWithText("<NotAFixture/>"));
    EXPECT_FALSE(load(f));
    EXPECT_TRUE(log.containsText("loadFromXml: Cant load fixture, could not find fixture node."));
}

} // namespace

namespace {

// Adds whole seconds and nanoseconds, so 2 s and 500,000,000 ns give 2.5. Time in which this
// thread waits or other threads run is not counted; work that loading handed to another thread
// would not show up either.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A fixture file of that many one-channel parameters, and a pixel area when its sides are given.
std::string largeFixture(size_t params, int width = 0, int height = 0, const char* format = "l")
{
    std::string text = R"(<?xml version="1.0"?><Fixture name="Fixture" uuid="0123456789abcdef0123456789abcdef" fixtureName="Large"><Params name="Params">)";
    // One parameter element takes 72 bytes with a five-digit number, so 80 for each and 1000 for
    // the rest hold the text without growing it again.
    text.reserve(params * 80 + 1000);
    for (size_t i = 0; i < params; ++i)
        text += "<ParamRange storage=\"0\" name=\"P" + std::to_string(i) + "\" T=\"DOUBLE\" default=\"0\" value=\"0\"/>";
    // The width alone decides whether there is an area; a height without a width is ignored.
    if (width > 0)
        text += R"(<ParamFixturePixels storage="0" name="Pixels"><ParamRange name="Width" value=")" + std::to_string(width) +
                R"("/><ParamRange name="Height" value=")" + std::to_string(height) +
                R"("/><ParamChoice name="Color Format" T="STRING" default="rgb" value=")" + format +
                R"(" storeChoices="0"/></ParamFixturePixels>)";
    return text + "</Params></Fixture>";
}

} // namespace

// Loading is linear in the parameters (it was quadratic: a search of the container per child),
// checked on this thread's own CPU time so a busy machine does not skew it; a file of more
// parameters or channels than a fixture's 16-bit channel numbers reach is refused, naming it.
TEST_F(FixtureTest, LargeFixturesLoadInLinearTimeOrAreRefused)
{
    // 65535 is the highest number 16 bits hold, so 65,536 is the first count refused, for
    // parameters as for channels. The rgb area takes 512 * 512 * 3 = 786,432 channels and the
    // extra parameter makes 786,433. The last row stays below the limit with 511 * 128 + 1 =
    // 65,409, and shows that size alone does not refuse a file.
    const struct
    {
        const char* label;
        std::string text;
        bool loads;
        // Compared only for a row that loads; a refused file gives no fixture to ask.
        int64_t channels;
        const char* logged;
    } cases[] = {
        { "65,536 parameters", largeFixture(65536), false, 0, "holds 65536 parameters" },
        { "100,000 parameters", largeFixture(100000), false, 0, "holds 100000 parameters" },
        { "a 512 x 512 rgb area", largeFixture(1, 512, 512, "rgb"), false, 0, "takes 786433 channels" },
        { "65,536 channels", largeFixture(0, 512, 128), false, 0, "takes 65536 channels" },
        { "65,409 channels", largeFixture(1, 511, 128), true, 65409, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const juce::File f = file("Large.xml");
        ASSERT_TRUE(f.replaceWithText(c.text));
        zktest::LogCapture log;
        auto fixture = load(f);
        EXPECT_EQ(bool(fixture), c.loads);
        if (fixture)
        {
            EXPECT_EQ(fixture->getNumChannels(), c.channels);
        }
        if (c.logged)
        {
            EXPECT_TRUE(log.containsText(c.logged));
            EXPECT_TRUE(log.containsText(f.getFullPathName().toStdString()));
        }
    }

    // The best of two loads of each size, so one slowed run does not count.
    const auto bestLoad = [&](size_t params) {
        const juce::File f = file("Timed.xml");
        EXPECT_TRUE(f.replaceWithText(largeFixture(params)));
        // Larger than any real time, so the first run always replaces it.
        double best = 1e300;
        for (int run = 0; run < 2; ++run)
        {
            const double started = threadCpuSeconds();
            auto fixture = load(f);
            // The clock is read while the fixture is still alive, so its destruction is not part
            // of the time. Writing the file is left out too, as it happens before the first
            // reading.
            best = std::min(best, threadCpuSeconds() - started);
            // EXPECT and not ASSERT: an ASSERT returns without a value, which does not compile in
            // a lambda that returns a double. Hence also the check before the pointer is used.
            EXPECT_TRUE(fixture);
            if (fixture)
            {
                EXPECT_EQ(fixture->getParams()->getNumParams(), params);
            }
        }
        return best;
    };
    // Only the ratio of the two times counts, so the limit does not depend on how fast the machine
    // is. If the small load takes 0.02 s, the large one may take 0.3 s: linear work needs about
    // 0.2 s, quadratic work about 2 s.
    const double small = bestLoad(4000);
    const double large = bestLoad(40000);
    // Ten times the parameters; quadratic work gave a hundred times the time.
    EXPECT_LT(large, 15.0 * small) << small << " s for 6000, " << large << " s for 60000";
}
