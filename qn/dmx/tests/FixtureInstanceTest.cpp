/*
 * Checks how one fixture slot of a DMX universe follows the fixture library: which choices it
 * offers, what its listeners hear, where its channels end, and how it converts pixels and restores
 * saved state. Each test writes library fixtures through the shared folder, adds instances to the
 * grid and picks a fixture by setting the choice parameter to its uuid. The instance then works on
 * a copy of its own, so later edits in the library reach it through refresh() or a new choice.
 * Listeners added with false are told during the call, those added with true through the message
 * loop.
 */
#include "qn/dmx/tests/DalgridTestSupport.h"
#include "qn/widgets/tests/WidgetFixture.h"

#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Members are destroyed in reverse order, so the grid and its instances go before the fixture
// folder. Keep the folder declared first.
class FixtureInstanceTest : public ::testing::Test
{
protected:
    qntest::FixtureFolder fixtures;
    qn::Dalgrid grid{ 1 };

    // Flattens each choice to "name=value" so that one comparison covers names, uuids and order.
    // The dummy's value is the empty string, which is why it reads "Dummy Fixture=" with nothing
    // after the sign.
    static Strings choices(const qn::FixtureInstance& instance)
    {
        Strings out;
        for (const auto& choice : instance.getFixtureParam()->getChoices())
            out.push_back(choice.getName() + "=" + choice.value);
        return out;
    }
    // Goes through the parameter, as a restored or picked value would, and not through
    // setFixture(). An empty uuid picks the dummy.
    static void choose(qn::FixtureInstance& instance, const std::string& uuid)
    {
        instance.getFixtureParam()->setValue(uuid, zk::ValueChangeInfo());
    }
    // Looks in the instance's own copy, not in the library's fixture. The result is null when the
    // name is absent or the parameter is not a range; the read-back test uses that to skip values
    // a case does not have.
    static std::shared_ptr<zk::ParamRange> plain(qn::FixtureInstance& instance, const std::string& name)
    {
        return std::dynamic_pointer_cast<zk::ParamRange>(instance.getFixture().getParams()->getParamByName(name, false));
    }
};

TEST_F(FixtureInstanceTest, ChoicesFollowTheLibraryAfterTheDummy)
{
    auto& instance = *grid.addFixtureInstance();
    EXPECT_EQ(choices(instance), Strings{ "Dummy Fixture=" });
    EXPECT_EQ(instance.getFixtureParam()->getValue(), "");
    EXPECT_EQ(instance.getFixtureName(), "Dummy Fixture");
    EXPECT_EQ(instance.getNumChannels(), 0);
    // Without a pixel area the answer is 65535 and not 0, so callers must not take it for a count.
    EXPECT_EQ(instance.getNumPixelChannels(), 65535) << "no pixel area";

    const auto bar = fixtures.add("Bar", 4, 2, "rgb");
    const auto par = fixtures.add("Par", 0, 0, "", 3);
    // The instance was made while the library was still empty, so its list has to be brought up to
    // date before either uuid can be chosen.
    instance.updateFixtureChoices();
    EXPECT_EQ(choices(instance), (Strings{ "Dummy Fixture=", "Bar=" + fixtures.uuid(bar), "Par=" + fixtures.uuid(par) }));
    choose(instance, fixtures.uuid(par));
    EXPECT_EQ(instance.getFixtureName(), "Par");
    EXPECT_EQ(instance.getNumChannels(), 3);
    // The chosen fixture became the library's most recent one.
    EXPECT_EQ(qn::FixtureLibrary::getInstance().getMostRecentFixture(), par);
    // The copy must not save itself, or a value changed in one instance would be written over the
    // library's file.
    EXPECT_FALSE(instance.getFixture().isSavingEnabled());

    // setFixture takes only a fixture the choices offer.
    instance.setFixture(bar);
    EXPECT_EQ(instance.getFixtureName(), "Bar");
    // This fixture is built directly and never handed to the library, so no choice carries its
    // uuid. The instance falls back to the dummy instead of staying on Bar.
    instance.setFixture(std::make_shared<qn::Fixture>(fixtures.folder.getChildFile("Stranger.xml"), true));
    EXPECT_EQ(instance.getFixtureName(), "Dummy Fixture");
    instance.setFixture(nullptr);
    EXPECT_EQ(instance.getFixtureParam()->getValue(), "");
}

// The word "size" in an event depends on width and height alone. A and B are both 4x2, so going
// from A to B reports no new size although the channels grow from 24 to 32; C is 3x2 and does
// report one.
TEST_F(FixtureInstanceTest, ChoosingTellsWhetherThePixelAreaChangedSize)
{
    const auto a = fixtures.add("A", 4, 2, "rgb");
    const auto b = fixtures.add("B", 4, 2, "rgbw");
    const auto c = fixtures.add("C", 3, 2, "rgb");
    auto& instance = *grid.addFixtureInstance();
    qntest::InstanceEvents heard;
    // Added as a synchronous listener, so the events can be read right after each choice without
    // running the message loop.
    instance.addListener(heard, false);
    struct Case
    {
        std::shared_ptr<qn::Fixture> fixture; // null: the dummy
        Strings events;
    };
    // The steps share one instance and each starts from the fixture the step before left, so their
    // order matters. The first A counts as a size change because the instance begins on the dummy,
    // and a repeated choice is silent.
    const std::vector<Case> cases = {
        { a, { "changed A size" } },
        { b, { "changed B" } },
        { c, { "changed C size" } },
        { a, { "changed A size" } },
        { a, {} },
        { nullptr, { "changed Dummy Fixture size" } },
        { nullptr, {} },
        { b, { "changed B size" } },
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        choose(instance, cases[i].fixture ? fixtures.uuid(cases[i].fixture) : "");
        EXPECT_EQ(heard.take(), cases[i].events) << "step " << i;
    }
    // A forced choice of the same fixture copies and tells again.
    instance.setFixture(b);
    EXPECT_EQ(heard.take(), Strings{ "changed B" });
    // The listener is a local and dies before the grid does. Left registered, it would be called
    // by the instance's destructor, which tells synchronous listeners that the instance is
    // deleted.
    instance.removeListener(heard);
}

// refresh() compares modification times: it copies when the library's fixture is newer than the
// instance's copy and otherwise does nothing, without telling anyone. Bar has 4 * 2 * 3 = 24 pixel
// channels and one plain one, 25 in all.
TEST_F(FixtureInstanceTest, RefreshCopiesOnlyAFixtureSavedSince)
{
    const auto bar = fixtures.add("Bar", 4, 2, "rgb", 1);
    auto& instance = *grid.addFixtureInstance();
    choose(instance, fixtures.uuid(bar));
    qntest::InstanceEvents heard;
    instance.addListener(heard, false);

    instance.refresh();
    EXPECT_TRUE(heard.take().empty()) << "nothing newer to copy";
    EXPECT_EQ(instance.getNumChannels(), 25);

    // The library's fixture gains a channel and saves with a later time.
    const juce::Time copied = instance.getFixture().getLastModified();
    // Waits for the clock to pass the copied time. A save within the same tick would carry an
    // equal time and the refresh would find nothing newer.
    ASSERT_TRUE(qntest::runLoopUntil([&] { return juce::Time::getCurrentTime() > copied; }));
    // Adding a parameter also stamps the library's fixture with a new time, as the next assertion
    // confirms; no separate save is needed. The range adds one channel, 25 to 26.
    bar->addParam(qn::Fixture::KindRange, -1);
    ASSERT_GT(bar->getLastModified(), copied);
    instance.refresh();
    EXPECT_EQ(heard.take(), Strings{ "changed Bar" });
    EXPECT_EQ(instance.getNumChannels(), 26);
    instance.refresh();
    EXPECT_TRUE(heard.take().empty());
    instance.removeListener(heard);
}

TEST_F(FixtureInstanceTest, StartChannelIsZeroBasedAndValidateSeesTheEndOfTheUniverse)
{
    const auto two = fixtures.add("Two", 0, 0, "", 2);
    const auto one = fixtures.add("One", 0, 0, "", 1);
    struct Case
    {
        std::shared_ptr<qn::Fixture> fixture;
        double startValue;
        int zeroBased;
        int validate;
    };
    // The parameter counts from 1 and getStartChannel() from 0. Two channels from 511 fill 511 and
    // 512 and fit; from 512 the second would be channel 513, so validate() answers 1. The dummy
    // has no channels and fits anywhere. Fractions round to the nearest channel: 256.4 becomes
    // 256, zero-based 255, and 256.6 becomes 257, zero-based 256.
    const std::vector<Case> cases = {
        { two, 1, 0, 0 },     { two, 511, 510, 0 }, { two, 512, 511, 1 }, { one, 512, 511, 0 },
        { nullptr, 512, 511, 0 }, { two, 256.4, 255, 0 }, { two, 256.6, 256, 0 },
    };
    for (const Case& c : cases)
    {
        auto& instance = *grid.addFixtureInstance();
        choose(instance, c.fixture ? fixtures.uuid(c.fixture) : "");
        instance.getStartChannelParam()->setValue(c.startValue, zk::ValueChangeInfo());
        EXPECT_EQ(instance.getStartChannel(), c.zeroBased) << c.startValue;
        EXPECT_EQ(instance.validate(false), c.validate) << c.startValue;
        EXPECT_EQ(instance.validate(true), c.validate) << "no pixel area: nothing more to check";
        // The setter takes the zero-based number, unlike the parameter, so the value just read
        // must survive the round trip.
        instance.setStartChannel(c.zeroBased);
        EXPECT_EQ(instance.getStartChannel(), c.zeroBased);
        grid.clearFixtureInstances();
    }
}

// The stored image holds at most the area, and exactly what was given when that is less: the
// instance never reads past the bytes it was handed, whatever area its fixture has by then.
TEST_F(FixtureInstanceTest, UpdateDmxKeepsWhatTheImageHoldsAndValidateSaysWhenItIsShort)
{
    const auto bar = fixtures.add("Bar", 4, 2, "rgb");
    auto& instance = *grid.addFixtureInstance();
    choose(instance, fixtures.uuid(bar));
    const std::vector<int> chain = instance.getFixture().getPixelMapping();
    ASSERT_EQ(chain.size(), 8u);

    struct Case
    {
        const char* what;
        size_t bytes; // SIZE_MAX: null
        int validate;
        size_t kept;
    };
    // The image has four bytes per pixel, so the 4x2 area needs 32. Of 64 bytes the first 32 are
    // used; 12 bytes give three pixels; 6 give one, and the two bytes left over are dropped.
    // "nothing" differs from "null": it passes a real pointer with a length of zero.
    const std::vector<Case> cases = {
        { "null", SIZE_MAX, 2, 0 },   { "whole", 32, 0, 8 }, { "larger", 64, 0, 8 },
        { "three pixels", 12, 2, 3 }, { "a part of a pixel", 6, 2, 1 }, { "nothing", 0, 2, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Fills the whole universe with a marker, so a channel the instance did not write can be
        // told from one it set to zero.
        const std::vector<uint8_t> ones(512, 0x77);
        grid.writeChannels(0, ones.data(), ones.size());
        const std::vector<uint8_t> full = qntest::countingImage(16);
        // The image on the heap at its own size: a read past it is an ASan report.
        std::unique_ptr<uint8_t[]> image;
        if (c.bytes != SIZE_MAX)
        {
            image = std::make_unique<uint8_t[]>(c.bytes);
            std::copy(full.begin(), full.begin() + static_cast<long>(c.bytes), image.get());
        }
        instance.updateDmx(image.get(), c.bytes == SIZE_MAX ? 0 : c.bytes);
        // The argument asks for the pixel check as well. A missing or short image answers 2 there,
        // while the plain check sees nothing wrong because the channels fit the universe.
        EXPECT_EQ(instance.validate(true), c.validate);
        EXPECT_EQ(instance.validate(false), 0);

        std::vector<uint8_t> stored;
        uint16_t width = 0, height = 0;
        instance.getPixels(stored, width, height);
        EXPECT_EQ(width, 4);
        EXPECT_EQ(height, 2);
        ASSERT_EQ(stored.size(), 32u);
        // Whatever the image did not cover reads as zero, including the bytes of an incomplete
        // pixel: with 6 bytes given, bytes 4 and 5 are zero too.
        for (size_t i = 0; i < 32; ++i)
            EXPECT_EQ(stored[i], i < c.kept * 4 ? full[i] : 0) << "byte " << i;

        const qn::Dalgrid::Channels channels = grid.readChannels();
        if (c.bytes == SIZE_MAX)
        {
            EXPECT_EQ(channels[0], 0x77) << "null writes nothing";
            continue;
        }
        for (size_t j = 0; j < c.kept; ++j)
        {
            const auto p = static_cast<size_t>(chain[j]);
            if (p >= c.kept)
                continue; // past the converted positions: not written
            // Image pixel j lands at position chain[j] of the fixture, three channels each. The
            // image stores blue first, so its byte 2 feeds the first channel of an "rgb" fixture
            // and byte 0 the third, each after gamma correction.
            EXPECT_EQ(channels[3 * p + 0], qntest::gamma2(full[4 * j + 2])) << "pixel " << j;
            EXPECT_EQ(channels[3 * p + 1], qntest::gamma2(full[4 * j + 1])) << "pixel " << j;
            EXPECT_EQ(channels[3 * p + 2], qntest::gamma2(full[4 * j + 0])) << "pixel " << j;
        }
        // The instance starts at channel 0 and covers 4 * 2 * 3 = 24 channels, so the marker must
        // stand from index 24 on.
        for (size_t i = 24; i < 512; ++i)
            ASSERT_EQ(channels[i], 0x77) << "channel " << i << " is past the fixture";
    }

    // Leaves the instance with a missing image on purpose: the complaint has to disappear once a
    // fixture without a pixel area is chosen.
    instance.updateDmx(nullptr, 0);
    EXPECT_EQ(instance.validate(true), 2);
    const auto par = fixtures.add("Par", 0, 0, "", 2);
    choose(instance, fixtures.uuid(par));
    EXPECT_EQ(instance.validate(true), 0) << "no pixel area";
}

// Saved values are matched to the library's current parameters by name. Parameters removed since
// are dropped, new ones keep their default, and a fixture that is gone leaves the dummy.
TEST_F(FixtureInstanceTest, ReadingBackKeepsTheInstancesValuesOnTheLibrarysParameters)
{
    const auto bar = fixtures.add("Bar", 4, 2, "rgb", 2);
    const auto gone = fixtures.add("Gone", 0, 0, "", 2);
    zk::XmlDocument document;

    auto& first = *grid.addFixtureInstance();
    choose(first, fixtures.uuid(bar));
    plain(first, "New Parameter 1")->setValue(12, zk::ValueChangeInfo());
    plain(first, "New Parameter 2")->setValue(77, zk::ValueChangeInfo());
    zk::XmlNode* kept = first.writeState(document, true);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(std::string(kept->name()), "FixtureInstance");
    EXPECT_EQ(kept->first_attribute("name")->value(), std::string("FixtureInstance"));
    EXPECT_NE(kept->first_node("Fixture"), nullptr);

    auto& other = *grid.addFixtureInstance();
    choose(other, fixtures.uuid(gone));
    zk::XmlNode* keptGone = other.writeState(document, true);

    // The library's fixture changes: a parameter first, one gone, the second stays as it was.
    bar->addParam(qn::Fixture::KindRange, -1);
    // The new parameter was added while 1 and 2 were still there and is called "New Parameter 3",
    // so the value 12 saved for the removed one has no parameter to go to.
    bar->removeParam("New Parameter 1");
    // Deleting works on the selected fixture, so the selection has to be set first.
    qn::FixtureSelection::getInstance().setSelectedFixture(gone);
    ASSERT_TRUE(qn::FixtureLibrary::getInstance().deleteSelectedFixture());

    struct Case
    {
        const char* what;
        std::string uuid;
        zk::XmlNode* element;
        std::string name;
        Strings params;
        double secondValue; // of "New Parameter 2", when there
    };
    // The last case hands over Bar's element with an empty uuid: the element alone must not bring
    // the fixture back, because the choice decides.
    const std::vector<Case> cases = {
        { "kept fixture", fixtures.uuid(bar), kept, "Bar", { "Pixels", "New Parameter 2", "New Parameter 3" }, 77 },
        { "deleted fixture", fixtures.uuid(gone), keptGone, "Dummy Fixture", {}, 0 },
        { "no fixture", "", kept, "Dummy Fixture", {}, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto& back = *grid.addFixtureInstance();
        // The owner restores "Fixture" before the element.
        back.updateFixtureChoices();
        // Choosing has to come before readState(), which lays the saved values over the parameters
        // of the fixture already chosen. The deleted fixture's uuid is no longer offered and ends
        // at the dummy.
        choose(back, c.uuid);
        back.readState(c.element, false);
        EXPECT_EQ(back.getFixtureName(), c.name);
        Strings names;
        for (const auto& param : back.getParams()->getParams())
            names.push_back(param->getName());
        EXPECT_EQ(names, c.params);
        if (auto second = plain(back, "New Parameter 2"))
        {
            EXPECT_EQ(second->getValue(), c.secondValue);
        }
        if (auto third = plain(back, "New Parameter 3"))
        {
            EXPECT_EQ(third->getValue(), 0.0) << "the library's default";
        }
        // 24 pixel channels and two ranges; one parameter came and one went, so the total is what
        // it was when saved.
        EXPECT_EQ(back.getNumChannels(), c.params.empty() ? 0 : 26);
    }
}

TEST_F(FixtureInstanceTest, TheDestructorTellsOnlyTheSynchronousListeners)
{
    const auto bar = fixtures.add("Bar", 4, 2, "rgb");
    // Queued calls go to the message loop, as in the application.
    qntest::MessageThreadDeliveries deliveries;
    qntest::InstanceEvents now, later;
    auto* instance = grid.addFixtureInstance();
    instance->addListener(now, false);
    instance->addListener(later, true);
    choose(*instance, fixtures.uuid(bar));
    EXPECT_EQ(now.take(), Strings{ "changed Bar size" });
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_EQ(later.take(), Strings{ "changed Bar size" }) << "the asynchronous list is served later";

    // Removing destroys the instance, so neither listener has to be taken off afterwards. The
    // synchronous one hears of it during the call; for the other nothing may be queued, which the
    // flush below proves.
    ASSERT_TRUE(grid.removeFixtureInstance(instance));
    EXPECT_EQ(now.take(), Strings{ "deleted" });
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_TRUE(later.take().empty());
}

} // namespace
