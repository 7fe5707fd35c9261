/*
 * Checks the list of named XML snapshots, from adding and looking up to notifications, XML input
 * and output and its use by a parameter container. A Snapshotted object writes one element, the
 * list stores it under a name and an id, and valueOf() reads it back through the weak pointer that
 * lookups give out. A Recorder has to be attached before the calls it is to witness; it notes
 * events in order, so failed or quiet calls show up as missing entries. The last two tests cover
 * loading a preset file and a container's return to its default state.
 */
#include "ParamTestSupport.h"

#include "core/tests/LogCapture.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/xml/ZKXmlStates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using zk::XmlState;
using zk::XmlStates;

// An object whose state is one element with a value, or nothing at all.
class Snapshotted : public zk::XmlCapable
{
public:
    explicit Snapshotted(std::string v) : zk::XmlCapable("Thing", "thing"), value(std::move(v)) {}
    // Returning null means that there is nothing to store, and pushing or replacing then fails.
    // Otherwise the element and its attribute are both made in the pool that the caller hands in.
    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool) override
    {
        if (writesNothing)
            return nullptr;
        zk::XmlNode* element = createElement(pool);
        element->append_attribute(zk::createAttribute(pool, "value", value));
        return element;
    }
    void readStateDerived(const zk::XmlNode* node) override
    {
        // A missing attribute leaves an empty string, not the previous value.
        value = zk::readAttribute(node->first_attribute("value"), std::string());
    }

    std::string value;
    bool writesNothing = false;
};

std::string valueOf(const std::weak_ptr<XmlState>& weak)
{
    const auto state = weak.lock();
    if (!state || !state->getNode())
        return "<none>";
    return zk::readAttribute(state->getNode()->first_attribute("value"), std::string("<no value>"));
}

// Records the list's notifications in order; "while listed" tells whether the snapshot could
// still be found by its id when the notification came.
class Recorder
{
public:
    // The delegates capture this, so a recorder has to stay where it was built. The tests declare
    // it after the list it watches, and it is therefore destroyed first.
    explicit Recorder(XmlStates& s) : states(s)
    {
        states.stateAdded.attachDelegate(&added);
        states.stateReplaced.attachDelegate(&replaced);
        states.stateWillBeRemoved.attachDelegate(&removing);
        states.statesChanged.attachDelegate(&changed);
    }
    std::vector<std::string> events;

private:
    // Has to run inside the callback, since its answer describes the moment of the notification.
    std::string listed(XmlState& s) { return states.getStateById(s.getUniqueId()).lock() ? "listed" : "gone"; }

    XmlStates& states;
    zk::Delegate<XmlState&> added{ [this](XmlState& s) { events.push_back("added " + s.getName()); },
                                   zk::TTM_IMMEDIATE };
    zk::Delegate<XmlState&> replaced{ [this](XmlState& s) { events.push_back("replaced " + s.getName()); },
                                      zk::TTM_IMMEDIATE };
    zk::Delegate<XmlState&> removing{
        [this](XmlState& s) { events.push_back("removing " + s.getName() + " " + listed(s)); }, zk::TTM_IMMEDIATE
    };
    // Counts the default too, at the time of the event, so the numbers in the log show whether the
    // list had already changed.
    zk::Delegate<> changed{ [this] { events.push_back("changed " + std::to_string(states.getNumStates(true))); },
                            zk::TTM_IMMEDIATE };
};

TEST(XmlStatesTest, NewUniqueNames)
{
    // The new number is one above the highest found after a name that begins with the base,
    // ignoring case. Gaps are not filled: 1 and 3 give 4. "Presets 12" counts, "My Preset 40" does
    // not. A number too large to read counts as 2147483647, and the next one, 2147483648, no
    // longer fits a signed 32-bit integer.
    const struct
    {
        std::vector<std::string> names;
        std::string base;
        std::string expected;
    } rows[] = {
        { {}, "Scene", "Scene 1" },
        { { "Scene 1", "scene 5", "Other 9" }, "Scene", "Scene 6" },
        { { "Preset 1", "Preset 3" }, "Preset", "Preset 4" },
        { { "preset7" }, "Preset", "Preset 8" },
        { { "Presets 12" }, "Preset", "Preset 13" },
        { { "Preset" }, "Preset", "Preset 1" },
        { { "My Preset 40" }, "Preset", "Preset 1" },
        { { "Preset 99999999999999999999" }, "Preset", "Preset 2147483648" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.expected);
        XmlStates states;
        for (const std::string& name : row.names)
        {
            Snapshotted object(name);
            ASSERT_TRUE(states.pushState(object, name, true, false));
        }
        EXPECT_EQ(states.getNewUniqueNameForState(row.base), row.expected);
    }
}

TEST(XmlStatesTest, DefaultQueries)
{
    XmlStates states;
    Snapshotted a("a"), b("b"), c("c");
    // The last argument sets the dirty mark: false here and true for B, which is what the
    // isDirty() checks below go by.
    const auto idA = states.pushDefault(a, "A", true, false);
    const auto idB = states.pushState(b, "B", true, true);
    ASSERT_TRUE(idA && idB);
    EXPECT_NE(*idA, *idB);
    // Locked once and held, so both snapshots stay alive in this test even after the list has
    // dropped them.
    const auto stateA = states.getStateById(*idA).lock();
    const auto stateB = states.getStateById(*idB).lock();
    ASSERT_TRUE(stateA && stateB);

    EXPECT_EQ(states.getNumStates(true), 2u);
    // The argument says whether the default is counted, so the same list answers 2 or 1.
    EXPECT_EQ(states.getNumStates(false), 1u);
    EXPECT_TRUE(states.isDefault(*stateA));
    EXPECT_FALSE(states.isDefault(*stateB));
    EXPECT_TRUE(states.isDefaultName("A"));
    EXPECT_FALSE(states.isDefaultName("B"));
    EXPECT_EQ(states.getDefaultStateID(), idA);
    EXPECT_EQ(states.getDefaultStateName(), std::string("A"));
    EXPECT_FALSE(states.hasNoneOrDefaultStateOnly());
    EXPECT_FALSE(stateA->isDirty());
    EXPECT_TRUE(stateB->isDirty());
    EXPECT_EQ(valueOf(states.getDefaultState()), "a");
    EXPECT_EQ(valueOf(states.getLastState()), "b");
    EXPECT_EQ(valueOf(states.getState(1)), "b");
    // An index past the end gives an empty pointer and does not throw.
    EXPECT_EQ(valueOf(states.getState(2)), "<none>");
    EXPECT_EQ(valueOf(states.getStateByName("B")), "b");

    // Clearing all but the default keeps exactly the default.
    states.pushState(c, "C", true, false);
    // Takes away B and C. The default moves to, or stays at, index 0, where the next lookup finds
    // it.
    states.clear(false);
    EXPECT_EQ(states.getNumStates(true), 1u);
    EXPECT_TRUE(states.hasNoneOrDefaultStateOnly());
    EXPECT_EQ(valueOf(states.getState(0)), "a");

    // Removing the default snapshot also clears the mark, so its id and name both become empty
    // instead of pointing at something gone.
    EXPECT_TRUE(states.removeStateById(*idA));
    EXPECT_FALSE(states.hasDefault());
    EXPECT_FALSE(states.getDefaultStateID());
    EXPECT_FALSE(states.getDefaultStateName());
    // An empty list satisfies this question as well as one holding just the default.
    EXPECT_TRUE(states.hasNoneOrDefaultStateOnly());
    EXPECT_FALSE(states.removeStateById(*idA));

    states.pushDefault(a, "A2", true, false);
    states.pushState(b, "B2", true, false);
    // With true the default goes too, along with its mark.
    states.clear(true);
    EXPECT_EQ(states.getNumStates(true), 0u);
    EXPECT_FALSE(states.hasDefault());
}

TEST(XmlStatesTest, NotificationsComeInOrder)
{
    XmlStates states;
    Recorder recorder(states);
    Snapshotted a("a"), b("b");
    const auto idA = states.pushState(a, "A", true, false);
    states.pushDefault(b, "B", true, false);
    a.value = "a2";
    // No snapshot has this id, so the call fails and leaves no entry in the event log checked
    // below.
    EXPECT_FALSE(states.replaceState(*idA + 1000, a, true));
    EXPECT_TRUE(states.replaceState(*idA, a, true));
    // Replacing keeps the id and the name and swaps the content, so an id held by a caller remains
    // usable.
    EXPECT_EQ(valueOf(states.getStateById(*idA)), "a2");
    EXPECT_TRUE(states.removeStateByName("A"));
    EXPECT_FALSE(states.removeStateByName("A"));
    EXPECT_FALSE(states.removeState(5));
    // B has moved up to index 0 after A was removed. As it is the default, its removal must clear
    // the mark too.
    EXPECT_TRUE(states.removeState(0));
    EXPECT_FALSE(states.hasDefault());
    // Every successful change gives two events, the particular one and then "changed". A removal
    // is announced while the snapshot can still be looked up, but the count that follows is
    // already the lower one.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{ "added A", "changed 1", "added B", "changed 2", "replaced A",
                                                          "changed 2", "removing A listed", "changed 1",
                                                          "removing B listed", "changed 0" }));

    // Objects that write nothing add and replace nothing, and nobody hears of it.
    recorder.events.clear();
    Snapshotted silent("s");
    silent.writesNothing = true;
    EXPECT_FALSE(states.pushState(silent, "S", true, false));
    EXPECT_FALSE(states.pushDefault(silent, "S", true, false));
    const auto idC = states.pushState(a, "C", true, false);
    // Drops the events of adding C, so the empty check further down is not upset by them.
    recorder.events.clear();
    EXPECT_FALSE(states.replaceState(*idC, silent, true));
    // A failed replacement leaves the old content in place.
    EXPECT_EQ(valueOf(states.getStateById(*idC)), "a2");
    EXPECT_FALSE(states.pushState(std::shared_ptr<XmlState>(), "none"));
    // Additions from XML are quiet too.
    zk::XmlDocument document;
    zk::XmlNode* element = zk::createNode(document, "XmlState");
    element->append_attribute(zk::createAttribute(document, "name", "X"));
    element->append_node(zk::createNode(document, "Thing"));
    // True stores the first child, Thing, and not the XmlState element around it; the name "X" is
    // taken from the outer element.
    EXPECT_TRUE(states.addStateFromXml(element, true));
    EXPECT_TRUE(recorder.events.empty());

    // extract hands the snapshot over; its node stays valid while the list lives.
    const auto extracted = states.extract("C");
    ASSERT_TRUE(extracted);
    EXPECT_EQ(zk::readAttribute(extracted->getNode()->first_attribute("value"), std::string()), "a2");
    // The list has given the snapshot up, so a second request for the same name finds nothing. The
    // count of 1 in the next check is the snapshot X.
    EXPECT_FALSE(states.extract("C"));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{ "removing C listed", "changed 1" }));
}

// Written and read into a new list: the same names and contents, new ids, no default and no
// dirty marks.
TEST(XmlStatesTest, WriteAndReadKeepNamesWithNewIds)
{
    XmlStates states;
    Snapshotted a("first"), b("second");
    // Both snapshots are dirty and one is the default, so that the loss of these marks on reading
    // can be seen.
    states.pushDefault(a, "One", true, true);
    states.pushState(b, "Two", true, true);
    zk::XmlDocument document;
    zk::XmlNode* written = states.writeState(document, true);
    ASSERT_NE(written, nullptr);
    const std::string text = zk::XmlUtils::nodeToString(written);
    // The listing goes no deeper than the root's children, so the stored Thing elements do not
    // appear in it. Their contents are compared in the loop below.
    EXPECT_EQ(zktest::elementsByPython(text),
              "XmlStates name=XmlStates\nXmlState name=One\nXmlState name=Two\n");

    XmlStates copy;
    const auto document2 = zk::XmlUtils::loadXmlFromString(text, false);
    ASSERT_TRUE(document2);
    copy.readState(document2->first_node(), false);
    ASSERT_EQ(copy.getNumStates(true), 2u);
    EXPECT_FALSE(copy.hasDefault());
    for (size_t i = 0; i < 2; ++i)
    {
        const auto original = states.getState(i).lock();
        const auto read = copy.getState(i).lock();
        EXPECT_EQ(read->getName(), original->getName());
        EXPECT_NE(read->getUniqueId(), original->getUniqueId());
        EXPECT_FALSE(read->isDirty());
        EXPECT_EQ(zk::XmlUtils::nodeToString(read->getNode()), zk::XmlUtils::nodeToString(original->getNode()));
    }
    // The copy does not depend on the document it was read from.
    const std::string before = zk::XmlUtils::nodeToString(copy.getState(0).lock()->getNode());
    // Clearing the source document would leave dangling nodes if the list had merely kept pointers
    // into it, so the snapshots need copies of their own.
    document2->clear();
    EXPECT_EQ(zk::XmlUtils::nodeToString(copy.getState(0).lock()->getNode()), before);

    // Reading adds to what is there.
    copy.readState(written, false);
    // Two snapshots are added to the two already there. Equal names do not replace each other.
    EXPECT_EQ(copy.getNumStates(true), 4u);
}

TEST(XmlStatesTest, SnapshotsFromXml)
{
    // With the flag set, the outer element supplies the name and its first child element the
    // content, text in between being skipped. Without it, the element is stored whole, name
    // attribute included. No child or no name means that nothing is added.
    const struct
    {
        const char* xml;
        bool useFirstChild;
        const char* expected; // the stored element, or null for nothing added
    } rows[] = {
        { "<XmlState name=\"n\"><Thing value=\"v\"/></XmlState>", true, "<Thing value=\"v\"/>" },
        { "<XmlState name=\"n\">text<Thing value=\"v\"/></XmlState>", true, "<Thing value=\"v\"/>" },
        { "<XmlState name=\"n\"/>", true, nullptr },
        { "<XmlState><Thing/></XmlState>", true, nullptr },
        { "<Thing name=\"n\" value=\"w\"/>", false, "<Thing name=\"n\" value=\"w\"/>" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.xml);
        XmlStates states;
        const auto document = zk::XmlUtils::loadXmlFromString(row.xml, false);
        ASSERT_TRUE(document);
        const auto id = states.addDefaultStateFromXml(document->first_node(), row.useFirstChild);
        // Asserted, because the lines after the check for an empty id dereference it.
        ASSERT_EQ(static_cast<bool>(id), row.expected != nullptr);
        if (!id)
        {
            EXPECT_FALSE(states.hasDefault());
            continue;
        }
        EXPECT_EQ(states.getDefaultStateID(), id);
        std::string stored = zk::XmlUtils::nodeToString(states.getStateById(*id).lock()->getNode());
        // The written text may end in a line break, which is no part of the element and is
        // stripped before comparing.
        while (!stored.empty() && (stored.back() == '\n' || stored.back() == '\r'))
            stored.pop_back();
        EXPECT_EQ(stored, row.expected);
    }
}

TEST(XmlStatesTest, IdsAreUniqueAcrossLists)
{
    XmlStates first, second;
    Snapshotted a("a");
    std::vector<int32_t> ids;
    for (int i = 0; i < 50; ++i)
    {
        // The two lists take turns, so counters kept separately by each list would produce equal
        // ids at once.
        ids.push_back(*first.pushState(a, "a", true, false));
        ids.push_back(*second.pushState(a, "a", true, false));
    }
    // Sorting brings equal ids next to each other, which is what adjacent_find needs to notice
    // them among the hundred.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(XmlStatesTest, PresetFilesLoseTheirVersion)
{
    // A writable array and not a pointer to a literal, because mkstemp puts the final name into
    // it.
    char path[] = "/tmp/zk_preset_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read.
    std::ofstream(path) << "<Preset name=\"p\"><versionInfo major=\"1\"/><Params name=\"x\"/></Preset>";
    const auto document = zk::default_preset_file_preprocess(zk::File(path));
    ASSERT_TRUE(document);
    const zk::XmlNode* preset = document->first_node("Preset");
    ASSERT_NE(preset, nullptr);
    // Just the version element is taken out; its sibling Params has to survive.
    EXPECT_EQ(zk::findChildNode(preset, "versionInfo"), nullptr);
    EXPECT_NE(preset->first_node("Params"), nullptr);
    std::remove(path);

    zktest::LogCapture log;
    // A file that cannot be found gives an empty result, not a document without content.
    EXPECT_FALSE(zk::default_preset_file_preprocess(zk::File(std::string(path) + ".missing")));
}

// A container keeps its default state in its list and goes back to it.
TEST(XmlStatesTest, ContainerDefaultState)
{
    zk::ParamContainer container("Fx", false);
    EXPECT_FALSE(container.hasStates());
    container.pushCurrentStateAsDefault();
    // This turns true with the first push although no snapshot is stored yet, so it cannot be used
    // to ask whether there is a default to go back to.
    EXPECT_TRUE(container.hasStates());
    EXPECT_EQ(container.getStates().getNumStates(true), 0u); // nothing to store yet

    auto gain = container.addParamDouble("Gain", 1.0, false);
    auto name = container.addParamString("Label", "none", false);
    // Now there are parameters to write, so this push does store a snapshot.
    container.pushCurrentStateAsDefault();
    ASSERT_EQ(container.getStates().getNumStates(true), 1u);
    EXPECT_TRUE(container.getStates().isDefaultName(zk::ParamContainer::defaultStateName));
    // Every parameter is in it, at default or not.
    EXPECT_EQ(zktest::elementsByPython(
                  zk::XmlUtils::nodeToString(container.getStates().getDefaultState().lock()->getNode())),
              "Params name=Fx\nParam name=Gain T=DOUBLE default=1 value=1\n"
              "Param name=Label T=STRING default=none value=none\n");

    gain->setValue(0.25, zk::ValueChangeInfo());
    name->setValue("changed", zk::ValueChangeInfo());
    // The stored values are put back into the existing parameters, so the pointers obtained
    // earlier see them.
    container.toDefaultState();
    EXPECT_EQ(gain->getValue(), 1.0);
    EXPECT_EQ(name->getValue(), "none");
}

} // namespace
