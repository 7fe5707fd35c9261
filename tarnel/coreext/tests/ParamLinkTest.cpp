/*
 * Exercises parameter links, events with a sibling, container listeners and a few core helpers.
 * The classes at the top are probes: a listener that records change information, a link that
 * counts calls of its hook, and a checker whose answer a test can flip. Two functions turn a
 * parameter into XML text and text into a document, so that saved state can be compared as
 * strings. The long link test is one sequence in which later counts build on earlier calls, so a
 * step added or moved there shifts the numbers expected after it.
 */
#include "tarnel/coreext/ZKCoreUtilities.h"
#include "tarnel/coreext/ZKParamComposite.h"
#include "tarnel/coreext/ZKParamParamLink.h"

#include "animation/phasesources/ZKPhaseSource.h"
#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKParamContainer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using zk::ParamParamLink;

// Puts value and state changes into one list, so a test can check their number and order together.
// Entries are copies and can be read after the callback has returned.
class Heard : public zk::ParamListener
{
public:
    void valueChanged(zk::ParamBase&, zk::ChangeInfo info) override { calls.push_back(info); }
    void stateChanged(zk::ParamBase&, zk::ChangeInfo info) override { calls.push_back(info); }
    std::vector<zk::ChangeInfo> calls;
};

// Counts calls of the hook. While the base constructor runs, a virtual call cannot reach this
// override, so the counter covers only what happens after construction.
class CountingLink : public ParamParamLink
{
public:
    using ParamParamLink::ParamParamLink;
    ~CountingLink() override = default;
    int hooks = 0;

protected:
    void linkedParamChanged() override { ++hooks; }
};

// Refuses until a test sets answer to true, and counts its calls so that a test can also prove it
// was not consulted.
class Checker : public zk::ParamLinkChecker
{
public:
    bool isLinkValid(const ParamParamLink&) override
    {
        ++asked;
        return answer;
    }
    int asked = 0;
    bool answer = false;
};

// Returns an empty string when writeState gives no node. The node is turned into a string before
// the local document, which owns the node's memory, goes away.
std::string written(zk::ParamBase& param, bool force)
{
    zk::XmlDocument document;
    const zk::XmlNode* node = param.writeState(document, force);
    return node ? zk::XmlUtils::nodeToString(node) : std::string();
}

// EXPECT is used because GoogleTest's ASSERT macros cannot stand in a function that returns a
// value. The returned document owns its nodes and has to outlive every pointer taken from it.
zk::XmlDocumentPtr parse(const std::string& text)
{
    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, false);
    EXPECT_TRUE(document) << text;
    return document;
}

TEST(ParamCompositeTest, SiblingStateTravelsInsideTheEventsElement)
{
    // Without a sibling: exactly a plain event.
    zk::ParamEventWithState lone("Set 1");
    zk::ParamEvent plain("Set 1");
    lone.setValue(true, zk::ValueChangeInfo());
    plain.setValue(true, zk::ValueChangeInfo());
    EXPECT_EQ(written(lone, true), written(plain, true));
    EXPECT_EQ(lone.getSiblingPath(), "");
    EXPECT_EQ(&lone.getParam(), &lone);
    zk::ParamEventWithState loneRead("Set 1");
    // The temporary document lives until the end of this full expression, which is long enough for
    // readState to walk its nodes.
    loneRead.readState(parse(written(lone, true))->first_node(), false);
    EXPECT_TRUE(loneRead.getValue());

    // Each row saves an event and reads it into a reader whose sibling starts at readerStartsAt.
    // In the first row the saved sibling is false but unwritten, so a reader starting at true
    // stays true; in the last row force writes that same false, and the reader goes from true to
    // false.
    const struct
    {
        const char* name;
        bool siblingValue;
        bool force;
        bool expectSiblingChild;
        bool readerStartsAt, readerEndsAt;
    } cases[] = {
        // The sibling at its default writes nothing: an empty "Sibling" that reads back cleanly.
        { "sibling that writes nothing", false, false, true, true, true },
        { "true sibling", true, false, true, false, true },
        { "false sibling forced", false, true, true, true, false },
    };
    for (const auto& c : cases)
    {
        zk::ParamEventWithState event("Set 1");
        auto state = std::make_shared<zk::Param<bool>>("State 1", false);
        state->setValue(c.siblingValue, zk::ValueChangeInfo());
        event.setSibling(state);
        event.setValue(true, zk::ValueChangeInfo());
        EXPECT_EQ(event.getSibling(), state) << c.name;
        const std::string text = written(event, c.force);
        const auto document = parse(text);
        const zk::XmlNode* holder = document->first_node()->first_node("Sibling");
        // This has to be an ASSERT, as the next check dereferences holder. All rows expect the
        // element, even the one where it is empty.
        ASSERT_EQ(holder != nullptr, c.expectSiblingChild) << c.name << ": " << text;
        EXPECT_EQ(holder->first_node() != nullptr, c.siblingValue || c.force) << c.name;

        zk::ParamEventWithState reader("Set 1");
        auto readerState = std::make_shared<zk::Param<bool>>("State 1", false);
        readerState->setValue(c.readerStartsAt, zk::ValueChangeInfo());
        reader.setSibling(readerState);
        reader.readState(document->first_node(), false);
        EXPECT_TRUE(reader.getValue()) << c.name;
        EXPECT_EQ(readerState->getValue(), c.readerEndsAt) << c.name;
    }

    // An element without "Sibling", or with text only inside it, keeps the sibling's value.
    for (const char* text : { R"(<Param name="Set 1" value="1"/>)", R"(<Param name="Set 1" value="1"><Sibling> x </Sibling></Param>)" })
    {
        zk::ParamEventWithState reader("Set 1");
        // Begins at true and is then set to false, so a read that put the initial value back would
        // be noticed.
        auto readerState = std::make_shared<zk::Param<bool>>("State 1", true);
        readerState->setValue(false, zk::ValueChangeInfo());
        reader.setSibling(readerState);
        reader.readState(parse(text)->first_node(), false);
        EXPECT_FALSE(readerState->getValue()) << text;
    }
}

TEST(ParamLinkTest, LinksRepeatTheLinkedParameter)
{
    auto a = std::make_shared<zk::Param<double>>("A", 0.0);
    auto b = std::make_shared<zk::Param<double>>("B", 0.0);
    Checker checker;
    Heard heard;
    CountingLink link("Link", a, &checker);
    EXPECT_EQ(link.hooks, 0);
    link.addListener(heard, false);

    // The same parameter with another index: only the index changes.
    link.setLinkedParam(a, 7, &checker);
    EXPECT_EQ(link.getLinkIndex(), 7);
    EXPECT_TRUE(heard.calls.empty());
    EXPECT_EQ(link.hooks, 0);

    // The checker is asked only with the check flag.
    EXPECT_EQ(link.getLinkedParam(false), a);
    EXPECT_EQ(checker.asked, 0);
    // The link still holds a here; the refusal only hides it from this call. The answer is not
    // remembered either: once the checker agrees, the next call returns a again.
    EXPECT_EQ(link.getLinkedParam(true), nullptr);
    checker.answer = true;
    EXPECT_EQ(link.getLinkedParam(true), a);
    EXPECT_EQ(checker.asked, 2);

    // The linked parameter's changes reach the link's listeners with their change information.
    int originator = 0;
    a->setValue(0.5, zk::ValueChangeInfo(zk::ChangeSource::MIDI, &originator, 55.0));
    ASSERT_EQ(heard.calls.size(), 1u);
    EXPECT_EQ(heard.calls[0].source, zk::ChangeSource::MIDI);
    EXPECT_EQ(heard.calls[0].originator, &originator);
    EXPECT_EQ(heard.calls[0].time, 55.0);
    a->setUserStateSync(zk::ParamUserState::Editing, zk::ChangeSource::GUI);
    ASSERT_EQ(heard.calls.size(), 2u);
    EXPECT_EQ(heard.calls[1].stateChange, zk::StateChange_UserState_Editing);

    // Another parameter: the link moves over, tells its listeners and runs the hook.
    heard.calls.clear();
    // Drops a, takes b and yields exactly one entry of the link's own. The next two changes show
    // both sides: a's leaves the count at 1, b's raises it to 2.
    link.setLinkedParam(b, -1, nullptr);
    EXPECT_EQ(link.hooks, 1);
    ASSERT_EQ(heard.calls.size(), 1u);
    EXPECT_EQ(heard.calls[0].stateChange, zk::StateChange_Value);
    a->setValue(0.25, zk::ValueChangeInfo());
    EXPECT_EQ(heard.calls.size(), 1u);
    b->setValue(0.25, zk::ValueChangeInfo());
    EXPECT_EQ(heard.calls.size(), 2u);

    // A link saves nothing of its own.
    EXPECT_EQ(written(link, true), "");
    // Together, unlink() and the later change of b add one entry, from 2 to 3.
    link.unlink();
    EXPECT_EQ(link.getLinkedParam(false), nullptr);
    b->setValue(0.75, zk::ValueChangeInfo());
    EXPECT_EQ(heard.calls.size(), 3u);
    link.removeListener(heard);
    // The link is still alive, yet only the local variables own the parameters: it released a when
    // it moved to b, and b in unlink().
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(b.use_count(), 1);
}

TEST(ParamLinkTest, ContainersAskTheirListenersForUnknownElements)
{
    // Supplies the parameter for an element the container holds none for. The returned object,
    // named after the element's "name" attribute, becomes a member of the container.
    class Making : public zk::ParamContainerListener
    {
    public:
        std::shared_ptr<zk::ParamBase> createParamForNode(zk::ParamContainer&, const zk::XmlNode& node) override
        {
            ++asked;
            return std::make_shared<zk::Param<double>>(zk::readAttribute(node.first_attribute("name"), std::string()), 2.0);
        }
        int asked = 0;
    };
    const auto document = parse(R"(<Params name="Fx"><AppParam name="Extra" storage="0" value="1"/></Params>)");
    // The listener's base class builds nothing, so the unknown element is dropped and the
    // container stays empty.
    zk::ParamContainerListener plain;
    zk::ParamContainer quiet("Fx", false);
    quiet.addListener(plain);
    quiet.readState(document->first_node(), false);
    EXPECT_EQ(quiet.getNumParams(), 0u);
    quiet.removeListener(plain);

    Making making;
    zk::ParamContainer container("Fx", false);
    container.addListener(making);
    container.readState(document->first_node(), false);
    EXPECT_EQ(making.asked, 1);
    ASSERT_EQ(container.getNumParams(), 1u);
    EXPECT_EQ(container.getParam(0)->getName(), "Extra");
    container.removeListener(making);
}

// Makes a new source on each call, so no two parameters share one. The tests ask only whether a
// source is present.
std::shared_ptr<zk::PhaseSource> staticSource()
{
    return std::make_shared<zk::PhaseSourceStatic>(nullptr, 0.0, false);
}

TEST(CoreUtilitiesTest, PhaseSourcesThroughLinks)
{
    auto plain = std::make_shared<zk::Param<double>>("Plain", 0.0);
    auto animated = std::make_shared<zk::Param<double>>("Animated", 0.0);
    animated->getAnimator().setPhaseSource(staticSource());
    // Has a source but no linked parameter. Asked directly it counts as having none, while a link
    // that points to it finds the source.
    auto gone = std::make_shared<ParamParamLink>("Gone", nullptr, nullptr);
    gone->getAnimator().setPhaseSource(staticSource());
    auto toAnimated = std::make_shared<ParamParamLink>("ToAnimated", animated, nullptr);
    auto toPlain = std::make_shared<ParamParamLink>("ToPlain", plain, nullptr);
    // The lookup goes one step only: it reaches toAnimated, whose own animator has no source, and
    // does not go on to animated.
    auto toLink = std::make_shared<ParamParamLink>("ToLink", toAnimated, nullptr);
    auto toLinkWithSource = std::make_shared<ParamParamLink>("ToLinkWithSource", gone, nullptr);
    Checker refusing;
    auto checked = std::make_shared<ParamParamLink>("Checked", animated, &refusing);

    const struct
    {
        const char* name;
        const zk::ParamBase* param;
        bool expected;
    } cases[] = {
        { "null", nullptr, false },
        { "plain", plain.get(), false },
        { "animated", animated.get(), true },
        { "link whose parameter is gone, with a source of its own", gone.get(), false },
        { "link to an animated parameter", toAnimated.get(), true },
        { "link to a plain parameter", toPlain.get(), false },
        { "link to a link asks the second link's animator", toLink.get(), false },
        { "link to a link with a source", toLinkWithSource.get(), true },
        { "the checker is not asked", checked.get(), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(zk::paramHasPhaseSource(c.param), c.expected) << c.name;
    EXPECT_EQ(refusing.asked, 0);
    // toPlain gave false in the table and gives true now, so the answer is worked out on each call
    // and not kept from when the link was made.
    plain->getAnimator().setPhaseSource(staticSource());
    EXPECT_TRUE(zk::paramHasPhaseSource(*plain));
    EXPECT_TRUE(zk::paramHasPhaseSource(toPlain.get()));
}

TEST(CoreUtilitiesTest, ChangeSourcesSizesAndOutputMessages)
{
    // The values 16 to 20 count as GUI; 12 and 32 are the nearest listed values on either side
    // that do not.
    const struct
    {
        int source;
        bool gui;
    } sources[] = { { 0, false },  { 1, false },  { 2, false },  { 4, false },  { 8, false },   { 9, false },
                    { 10, false }, { 11, false }, { 12, false }, { 16, true },  { 17, true },   { 18, true },
                    { 19, true },  { 20, true },  { 32, false }, { 64, false }, { 512, false } };
    for (const auto& s : sources)
        EXPECT_EQ(zk::isGUIChangeSource(static_cast<zk::ChangeSource>(s.source)), s.gui) << s.source;

    const zk::SourceSize size(1920, 1080);
    EXPECT_EQ(size.width, 1920);
    EXPECT_EQ(size.height, 1080);
    EXPECT_EQ(size.third, 0);

    class Controller : public zk::BaseOutputMessage
    {
    public:
        Controller() : BaseOutputMessage(1) {}
    };
    Controller message;
    EXPECT_EQ(message.getMessageType(), 1);
    // Moves the type away from the constructor's 1, so a copy or an assignment that lost it would
    // show 1 instead of 2.
    message.setMessageType(2);
    const Controller copy(message);
    EXPECT_EQ(copy.getMessageType(), 2);
    Controller assigned;
    assigned = message;
    EXPECT_EQ(assigned.getMessageType(), 2);
}

} // namespace
