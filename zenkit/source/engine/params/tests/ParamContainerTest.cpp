/*
 * Runs GoogleTest cases against ParamContainer: what it writes to and reads from XML, how it
 * finds, inserts and removes parameters, and which dirty flags, views, paths and notifications
 * follow. Most XML cases build a container, pass text through readInto or written, and compare the
 * whole parameter list as the single string made by listOf, so order, names and values are checked
 * at once. MakingListener stands in for an application that supplies its own parameter kinds,
 * while CountingParam and HoldingParam override update to observe or block it. Path and
 * registration cases first create a RootForTest, whose parameter collection they query. Containers
 * built with false as second argument stay out of that collection.
 */
#include "ParamTestSupport.h"

#include "animation/phasesources/ZKPhaseSource.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamContainer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using zk::ParamBase;
using zk::ParamContainer;
using zk::ParamView;
using Ptr = std::shared_ptr<ParamBase>;

// The default of 1.0 shows up in expected lists such as "First=1"; cases that read XML pass 0.0,
// so a value that was never read stands out as 0.
std::shared_ptr<zk::Param<double>> makeDouble(const std::string& name, double value = 1.0)
{
    return std::make_shared<zk::Param<double>>(name, value);
}

// "name=value" of every parameter in list order.
std::string listOf(const ParamContainer& container)
{
    std::string out;
    // The separator goes before each entry except the first, so the result has no trailing space
    // and compares directly with literals such as "Gain=1 Mode=0". An empty container gives an
    // empty string.
    for (const Ptr& p : container.getParams())
        out += (out.empty() ? "" : " ") + p->getName() + "=" + p->getValueAsString();
    return out;
}

// Turns what writeState produced into text. The node is created through the local document, so it
// is converted to a string before that document is destroyed. A null node, meaning there was
// nothing to write, becomes an empty string.
std::string written(ParamContainer& container, bool force)
{
    zk::XmlDocument document;
    const zk::XmlNode* node = container.writeState(document, force);
    return node ? zk::XmlUtils::nodeToString(node) : std::string();
}

// Python's reading of a "Params" element: its tag and name, then tag, name and value of each child.
std::string readByPython(const std::string& xml)
{
    // A second, independent XML parser shows that the escaping is valid XML and not merely
    // something the library's own reader accepts. The first line ends with the child count, so a
    // missing or surplus child fails at once. An absent attribute would print as None.
    return zktest::runPython("import sys, xml.etree.ElementTree as ET\n"
                             "e = ET.fromstring(sys.stdin.read())\n"
                             "print(e.tag, e.get('name'), len(list(e)))\n"
                             "for c in e:\n"
                             "    print(c.tag, c.get('name'), c.get('value'))\n",
                             xml);
}

// Returns void because ASSERT_TRUE needs it. A parse failure leaves only this helper, not the
// calling test, and the container is then not touched.
void readInto(ParamContainer& container, const std::string& xml)
{
    // The document stays in a local variable until readState returns, because the node passed on
    // belongs to it.
    const auto document = zk::XmlUtils::loadXmlFromString(xml, false);
    ASSERT_TRUE(document) << xml;
    container.readState(document->first_node(), false);
}

// Builds a double parameter for any element it is asked about, named by its "name" and read from
// it; notes what it was asked.
class MakingListener : public zk::ParamContainerListener
{
public:
    // The name is noted before the refusal check, so a refusing listener still shows that it was
    // asked. Returning null passes the element on to the next listener.
    std::shared_ptr<ParamBase> createParamForNode(ParamContainer&, const zk::XmlNode& node) override
    {
        const std::string name = zk::readAttribute(node.first_attribute("name"), std::string());
        asked.push_back(name);
        if (refuse)
            return nullptr;
        // Starts at 0.0, so an element without a value attribute gives "New=0", as the row
        // "ignored children count" expects.
        auto made = makeDouble(name, 0.0);
        // The forced read takes the value from the element whatever its tag: the elements that
        // reach this listener in the tests are "AppParam", and "New=2" in the expected lists comes
        // from here.
        made->readState(&node, true);
        return made;
    }
    void paramsChanged() override { ++changes; }

    std::vector<std::string> asked;
    int changes = 0;
    bool refuse = false;
};

// Round trip over five parameter kinds. Each one is moved off its default except "Untouched",
// which separates a plain write from a forced one.
TEST(ParamContainerTest, WritesOneParamsElementAndReadsItBack)
{
    ParamContainer source("Fx", false);
    auto gain = source.addParamDouble("Gain", 1.0, false);
    auto bypass = source.addParamBool("Bypass", false, false);
    auto label = source.addParamString("Label", "", false);
    auto mode = source.addParamChoice("Mode", 0, { "Add", "Multiply", "Screen" }, false);
    auto steps = source.addParam(std::make_shared<zk::Param<int>>("Steps", 4), false);
    source.addParamDouble("Untouched", 0.5, false);
    gain->setValue(0.25, zk::ValueChangeInfo());
    bypass->setValue(true, zk::ValueChangeInfo());
    // Holds every character that needs care in an attribute: angle brackets, an ampersand and
    // double quotes. They must come back unchanged from both Python and readState.
    label->setValue("Hello <world> & \"more\"", zk::ValueChangeInfo());
    mode->setValue(2, zk::ValueChangeInfo());
    steps->setValue(7, zk::ValueChangeInfo());
    EXPECT_FALSE(source.areParamsAtDefault());
    ASSERT_EQ(mode->getNumChoices(), 3u);
    EXPECT_EQ(mode->getNameOfChoice(1), "Multiply");

    // Without force, parameters at their default are left out, so five of the six are written.
    const std::string changed = written(source, false);
    EXPECT_EQ(readByPython(changed), "Params Fx 5\n"
                                     "Param Gain 0.25\n"
                                     "Param Bypass 1\n"
                                     "Param Label Hello <world> & \"more\"\n"
                                     "ParamChoice Mode 2\n"
                                     "Param Steps 7\n");
    // Forced, the sixth is written too, at its place in list order and with its default of 0.5.
    EXPECT_EQ(readByPython(written(source, true)), "Params Fx 6\n"
                                                   "Param Gain 0.25\n"
                                                   "Param Bypass 1\n"
                                                   "Param Label Hello <world> & \"more\"\n"
                                                   "ParamChoice Mode 2\n"
                                                   "Param Steps 7\n"
                                                   "Param Untouched 0.5\n");

    // The target's names differ in case from the stored ones. Reading matches them anyway and
    // changes only values, so the list below still says "gain" and "BYPASS".
    ParamContainer target("Fx", false);
    target.addParamDouble("gain", 1.0, false);
    target.addParamBool("BYPASS", false, false);
    target.addParamString("Label", "", false);
    target.addParamChoice("Mode", 0, { "Add", "Multiply", "Screen" }, false);
    target.addParam(std::make_shared<zk::Param<int>>("Steps", 4), false);
    readInto(target, changed);
    EXPECT_EQ(listOf(target), "gain=0.25 BYPASS=1 Label=Hello <world> & \"more\" Mode=2 Steps=7");
}

// Each row reads its children into a fresh container holding Gain=1 and Mode=0, then checks the
// resulting list and the names the listener was asked about.
TEST(ParamContainerTest, ReadingMatchesNamesAndCreatesOnlyWhatIsStoredAlways)
{
    // A created parameter is inserted at the number of named children before it. In "created at
    // its position", Gain is child 0, so New goes to index 1, between Gain and Mode. In "ignored
    // children count", the wrongly tagged Gain and the unknown Other both count, so New lands at
    // index 2, the end. Children with a missing or empty name do not count, so New lands at index
    // 0 there.
    const struct
    {
        const char* label;
        const char* children;
        const char* list;
        // Names in the order the listener was asked. In "created then matched" it holds New once,
        // because the later "NEW" finds the parameter just created and no second one is requested.
        std::vector<std::string> asked;
    } rows[] = {
        { "case ignored", R"(<Param name="GAIN" value="0.5"/>)", "Gain=0.5 Mode=0", {} },
        { "element name exact", R"(<ParamChoice name="Gain" value="0.5"/><param name="Mode" value="2"/>)",
          "Gain=1 Mode=0", {} },
        { "choice read", R"(<ParamChoice name="mode" value="1"/>)", "Gain=1 Mode=1", {} },
        { "nameless not counted",
          R"(<Param value="3"/><Param name="" value="3"/><AppParam name="New" storage="0" value="2"/>)",
          "New=2 Gain=1 Mode=0", { "New" } },
        { "created at its position", R"(<Param name="Gain"/><AppParam name="New" storage="0" value="2"/>)",
          "Gain=1 New=2 Mode=0", { "New" } },
        { "ignored children count",
          R"(<ParamChoice name="Gain"/><Param name="Other"/><AppParam name="New" storage="0"/>)", "Gain=1 Mode=0 New=0",
          { "New" } },
        { "no storage attribute", R"(<AppParam name="New" value="2"/>)", "Gain=1 Mode=0", {} },
        { "storage 1", R"(<AppParam name="New" storage="1" value="2"/>)", "Gain=1 Mode=0", {} },
        { "storage 3", R"(<AppParam name="New" storage="3" value="2"/>)", "Gain=1 Mode=0", {} },
        { "storage out of range", R"(<AppParam name="New" storage="7" value="2"/>)", "Gain=1 Mode=0", {} },
        { "created then matched",
          R"(<AppParam name="New" storage="0" value="2"/><Param name="NEW" value="5"/><Param name="Gain" value="4"/>)",
          "New=5 Gain=4 Mode=0", { "New" } },
        { "other nodes skipped", R"(text<!-- note --><AppParam name="New" storage="0" value="2"/>)",
          "New=2 Gain=1 Mode=0", { "New" } },
        // The library's own kinds come from the factory, which builds nothing without a type word:
        // the listeners are not asked.
        { "library kind without type", R"(<Param name="New" storage="0" value="2"/>)", "Gain=1 Mode=0", {} },
        { "library kind with type", R"(<Param name="New" T="DOUBLE" storage="0" value="2"/>)", "New=2 Gain=1 Mode=0",
          {} },
        { "nothing", "", "Gain=1 Mode=0", {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.label);
        ParamContainer container("Fx", false);
        container.addParamDouble("Gain", 1.0, false);
        container.addParamChoice("Mode", 0, { "A", "B", "C" }, false);
        MakingListener listener;
        container.addListener(listener);
        const auto document =
            zk::XmlUtils::loadXmlFromString(std::string("<Params name=\"Fx\">") + row.children + "</Params>", false);
        ASSERT_TRUE(document);
        container.readState(document->first_node(), false);
        EXPECT_EQ(listOf(container), row.list);
        EXPECT_EQ(listener.asked, row.asked);
        // The listener is declared after the container and so is destroyed first; taking it off
        // here keeps the container from holding a pointer to a dead object.
        container.removeListener(listener);
    }
}

// Listeners are asked in the order they were added, and the search stops at the first one that
// returns a parameter.
TEST(ParamContainerTest, UnmatchedChildrenGoToTheFirstListenerThatBuildsOne)
{
    ParamContainer container("Fx", false);
    MakingListener refusing, making, never;
    refusing.refuse = true;
    EXPECT_TRUE(container.addListener(refusing));
    // A listener already registered is not added again, so it cannot be asked twice about the same
    // element.
    EXPECT_FALSE(container.addListener(refusing));
    container.addListener(making);
    container.addListener(never);
    readInto(container, R"(<Params name="Fx"><AppParam name="A" storage="0" value="2"/></Params>)");
    EXPECT_EQ(listOf(container), "A=2");
    // Refusing was asked exactly once and made nothing, which let the request move on to the next
    // listener.
    EXPECT_EQ(refusing.asked, std::vector<std::string>{ "A" });
    EXPECT_EQ(making.asked, std::vector<std::string>{ "A" });
    EXPECT_TRUE(never.asked.empty());
    EXPECT_TRUE(container.removeListener(never));
    EXPECT_FALSE(container.removeListener(never));
    // A read only goes through "Params" elements (unless forced).
    readInto(container, R"(<Other name="Fx"><AppParam name="B" storage="0"/></Other>)");
    // B would have been created had the element been entered, since a listener that builds it is
    // still attached.
    EXPECT_EQ(listOf(container), "A=2");
}

// Larger containers look names up through an index; it must answer as the list does: the first
// parameter of a name in list order, also after the read inserted parameters before it.
TEST(ParamContainerTest, ReadingALargeContainerFindsTheFirstOfEachName)
{
    ParamContainer container("Big", false);
    // Makes P0 to P39. With the extra "p5" the list holds 41 parameters, and the read adds New0
    // and Late, which gives the 43 expected below.
    for (int i = 0; i < 40; ++i)
        container.addParam(makeDouble("P" + std::to_string(i), 0.0), false);
    container.addParam(makeDouble("p5", 0.0), false); // the second of its name, ignoring case
    MakingListener listener;
    container.addListener(listener);
    // New0 is child 0 and goes to index 0, shifting everything by one. P5, new0, P39 and p1 match
    // and take positions 1 to 4, so Late, child 5, goes to index 5. That leaves P4 at 6, P5 at 7
    // and P39 at 41. The element p1 carries storage="0" but finds P1, so nothing is created for
    // it.
    readInto(container, R"(<Params name="Big">
        <AppParam name="New0" storage="0" value="-1"/>
        <Param name="P5" value="5"/>
        <Param name="new0" value="-2"/>
        <Param name="P39" value="39"/>
        <Param name="p1" storage="0" value="1"/>
        <AppParam name="Late" storage="0" value="7"/>
        <Param name="late" value="8"/>
    </Params>)");
    const auto params = container.getParams();
    ASSERT_EQ(params.size(), 43u);
    // Picks the spots where a stale index would show: both sides of each insertion, a name created
    // and then matched within the same read, and the second "p5", which must keep its 0.
    const struct
    {
        size_t index;
        const char* name;
        const char* value;
    } expected[] = {
        { 0, "New0", "-2" }, { 1, "P0", "0" },  { 2, "P1", "1" },   { 5, "Late", "8" },
        { 7, "P5", "5" },    { 6, "P4", "0" },  { 41, "P39", "39" }, { 42, "p5", "0" },
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(params[e.index]->getName(), e.name);
        EXPECT_EQ(params[e.index]->getValueAsString(), e.value);
    }
    EXPECT_EQ(listener.asked, (std::vector<std::string>{ "New0", "Late" }));
    container.removeListener(listener);
}

// The read's name lookup against the plain rule (the first parameter in list order whose name
// equals, ignoring case; an unmatched child with storage="0" inserted at its position), on random
// containers and documents: runs in list order, repeated names, case changes, creations.
TEST(ParamContainerTest, ReadingFollowsTheListRuleOnRandomDocuments)
{
    // The fixed seed and raw engine output reduced with % give the same sequence on every
    // platform; the standard distributions may differ between libraries. A failing round number
    // can therefore be replayed.
    std::mt19937 random(20240611);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    // Pairs that differ only in case make repeated names common, so the choice of the first match
    // in list order really matters.
    const std::vector<std::string> pool = { "A", "a", "Bb", "bB", "Long Name", "long name", "C" };
    // Flips the case of each letter with a chance of 30 percent; digits and spaces stay as they
    // are. "Long Name" may become "lOng NaMe", which must still match.
    const auto recased = [&](std::string name) {
        for (char& c : name)
            if (chance(30))
                c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
        return name;
    };
    // An empty name equals nothing, not even another empty name.
    const auto same = [](const std::string& a, const std::string& b) {
        return !a.empty() && a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE(round);
        ParamContainer container("Fx", false);
        // The expected state, kept as a plain list and updated by linear search while the document
        // is being generated. It shares no lookup code with the container.
        std::vector<std::pair<std::string, std::string>> model; // name, value
        // From 0 to 59 parameters, so rounds cover the empty container, small ones and ones well
        // above the 41 of the large case.
        const int count = static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i)
        {
            std::string name = chance(25) ? pool[random() % pool.size()] : "U" + std::to_string(i);
            container.addParam(makeDouble(name, 0.0), false);
            model.emplace_back(name, "0");
        }
        MakingListener listener;
        container.addListener(listener);

        std::string document = "<Params name=\"Fx\">";
        size_t next = 0;      // the model entry an in-order child names
        size_t position = 0;  // the rule's position counter
        const int children = static_cast<int>(random() % 80);
        // Some documents hold the parameters in list order, as the container writes them.
        const int inOrder = round % 3 == 0 ? 97 : 45;
        for (int c = 0; c < children; ++c)
        {
            const std::string value = std::to_string(c + 1);
            std::string name;
            const bool storeAlways = chance(inOrder > 90 ? 3 : 30);
            // An application's own kind goes to the listener; the library's kinds without a type
            // word build nothing.
            const std::string element = chance(inOrder > 90 ? 1 : 5) ? "ParamChoice"
                                        : storeAlways && chance(70)  ? "AppParam"
                                                                     : "Param";
            // One draw splits the cases. With inOrder 45: 0 to 44 take the next model name, 45 to
            // 74 a pool name, 75 to 91 a "New" name, and 92 to 99 leave the name empty. So 80
            // gives a "New" name. Once the model has no next name, draws below 45 fall through to
            // the pool. With 97 the pool takes everything from 97 up.
            const int kind = static_cast<int>(random() % 100);
            if (kind < inOrder && next < model.size())
                name = recased(model[next++].first);
            else if (kind < inOrder + 30)
                name = recased(pool[random() % pool.size()]);
            else if (kind < inOrder + 47)
                name = "New" + std::to_string(random() % 20);
            if (chance(inOrder > 90 ? 1 : 3))
                name.clear();
            // A nameless child is written half the time without the attribute and half the time
            // with an empty one; both must be passed over alike.
            document += "<" + element + (name.empty() && chance(50) ? "" : " name=\"" + name + "\"") +
                        (storeAlways ? " storage=\"0\"" : "") + " value=\"" + value + "\"/>";

            // Leaves before the position counter moves, since nameless children take no position.
            if (name.empty())
                continue;
            // Searches the current model, including entries inserted by earlier children of this
            // document, and stops at the first one of the name.
            auto match = std::find_if(model.begin(), model.end(), [&](const auto& e) { return same(e.first, name); });
            if (match != model.end())
            {
                // A match under another tag keeps its old value, yet still uses up a position
                // below.
                if (element == "Param")
                    match->second = value;
            }
            else if (storeAlways && element == "AppParam")
            {
                // The counter can run past the end of the list, because unmatched children that
                // create nothing also count. With 2 entries and position 5 the new one is appended
                // at index 2.
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(std::min(position, model.size())),
                             { name, value });
            }
            // Counts every named child, whether it matched, created something or was ignored.
            ++position;
        }
        document += "</Params>";
        readInto(container, document);

        std::string expected;
        for (const auto& [name, value] : model)
            expected += (expected.empty() ? "" : " ") + name + "=" + value;
        // Stops at the first round that differs and prints its document, which is enough to
        // reproduce the read.
        ASSERT_EQ(listOf(container), expected) << document;
        container.removeListener(listener);
    }
}

// Covers the answers given when there is nothing to work on: lookups yield null or -1 and do not
// fail.
TEST(ParamContainerTest, EmptyContainer)
{
    ParamContainer container("", false);
    // An empty name is replaced by the element name "Params".
    EXPECT_EQ(container.getName(), "Params");
    EXPECT_EQ(written(container, false), "");
    // Even a forced write produces no element when there are no parameters.
    EXPECT_EQ(written(container, true), "");
    EXPECT_TRUE(container.areParamsAtDefault());
    EXPECT_FALSE(container.hasParams());
    EXPECT_FALSE(container.update(zk::TimeInfo(10.0)));
    EXPECT_EQ(container.getParam(0), nullptr);
    EXPECT_EQ(container.findParamIndex(*makeDouble("x")), -1);
}

// Replaces update with a counter, and lets the test choose what it reports as changed.
class CountingParam : public zk::Param<double>
{
public:
    CountingParam() : zk::Param<double>("Counting", 0.0) {}
    bool update(const zk::TimeInfo&) override
    {
        ++updates;
        return changes;
    }
    int updates = 0;
    bool changes = false;
};

// The container remembers the counter of its last update and runs its parameters only when the
// given one differs.
TEST(ParamContainerTest, UpdateRunsOncePerCounter)
{
    ParamContainer container("Fx", false);
    auto first = std::make_shared<CountingParam>();
    auto second = std::make_shared<CountingParam>();
    container.addParam(first, false);
    container.addParam(second, false);
    first->changes = true;
    // The steps run in sequence on one container, so each depends on the counter left by the one
    // before. Going from 2 back to 0 updates again, since any difference counts and not just an
    // increase. The result is true although only the first parameter reports a change.
    const struct
    {
        uint64_t counter;
        bool result;
        int updates;
    } steps[] = {
        { 0, false, 0 }, // the remembered counter starts at 0
        { 1, true, 1 },  { 1, false, 1 }, { 2, true, 2 }, { 0, true, 3 }, { 0, false, 3 }, { 7, true, 4 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.counter);
        zk::TimeInfo info;
        info.updateCounter = step.counter;
        EXPECT_EQ(container.update(info), step.result);
        EXPECT_EQ(first->updates, step.updates);
        EXPECT_EQ(second->updates, step.updates); // every parameter, no early exit
    }
    first->changes = false;
    zk::TimeInfo info;
    // A new counter, so both parameters do run; the result is false because neither reports a
    // change.
    info.updateCounter = 8;
    EXPECT_FALSE(container.update(info));
}

// A parameter whose update holds until the test lets it go: the container's update is inside
// its lock meanwhile.
class HoldingParam : public zk::Param<double>
{
public:
    HoldingParam() : zk::Param<double>("Holding", 0.0) {}
    // Signals that the update has begun, then blocks until the test releases it. A promise can be
    // fulfilled only once, so a second update of the same object would throw.
    bool update(const zk::TimeInfo&) override
    {
        entered.set_value();
        release.wait();
        return false;
    }
    std::promise<void> entered;
    std::shared_future<void> release;
};

TEST(ParamContainerTest, CountingNeverWaitsForAnUpdateInProgress)
{
    // A phase source counts its settings on the audio thread every block, while the message
    // thread may be anywhere in the same container.
    ParamContainer container("Fx", false);
    auto holding = std::make_shared<HoldingParam>();
    std::promise<void> letGo;
    // Set before the updater thread starts, since update waits on this future as soon as it runs.
    holding->release = letGo.get_future().share();
    container.addParam(holding, false);
    container.addParam(makeDouble("x"), false);
    std::thread updater([&] {
        zk::TimeInfo info;
        info.updateCounter = 1;
        container.update(info);
    });
    // Until this signal arrives the updater might not have reached the container, and counting
    // would prove nothing.
    ASSERT_EQ(holding->entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Runs on a thread of its own so that a count that blocks shows up as a timeout here instead
    // of hanging the test.
    auto counted = std::async(std::launch::async, [&] {
        return std::make_pair(container.getNumParams(), container.hasParams());
    });
    const bool came = counted.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Comes before join and before counted.get(): the updater cannot finish without it, and a
    // count stuck behind the lock could not either.
    letGo.set_value();
    updater.join();
    EXPECT_TRUE(came) << "counting waited for the container's lock";
    EXPECT_EQ(counted.get(), std::make_pair(size_t(2), true));
    // The count follows every kind of change to the list.
    container.removeParam(holding, false);
    EXPECT_EQ(container.getNumParams(), 1u);
    container.insertParam(makeDouble("y"), 0, false);
    EXPECT_EQ(container.getNumParams(), 2u);
    // The cast selects the overload that takes an index. It removes "y", which was inserted at the
    // front.
    container.removeParam(size_t(0), false);
    EXPECT_EQ(container.getNumParams(), 1u);
    container.clearParams(false);
    EXPECT_EQ(container.getNumParams(), 0u);
    EXPECT_FALSE(container.hasParams());
}

// A parameter's path is its container's path plus its own name, both in lower case and without
// spaces. The collection must follow each change of either the path or the public setting.
TEST(ParamContainerTest, PathsFollowTheContainer)
{
    zktest::RootForTest root;
    zk::ParamCollection& collection = *root.root->getParamCollection();
    ParamContainer container("fx1", true);
    container.setPath("/fx1", false);
    auto param = container.addParamDouble("My Param", 1.0, true);
    EXPECT_EQ(param->getPath(), "/fx1/myparam");
    EXPECT_EQ(collection.findParamWithPath("/fx1/myparam"), param);

    container.setPath("/Deck A/FX1", false);
    EXPECT_EQ(container.getPath(), "/decka/fx1");
    EXPECT_EQ(param->getPath(), "/decka/fx1/myparam");
    EXPECT_EQ(collection.findParamWithPath("/decka/fx1/myparam"), param);
    // The old path must stop resolving as well; otherwise the parameter would be reachable under
    // two paths.
    EXPECT_EQ(collection.findParamWithPath("/fx1/myparam"), nullptr);

    // Inserted anywhere, a parameter gets its path; the same one twice is registered once.
    auto first = container.insertParam(makeDouble("First"), 0, true);
    // An index past the end appends, so 99 in a list of two gives index 2.
    auto last = container.insertParam(makeDouble("Last"), 99, true);
    EXPECT_EQ(first->getPath(), "/decka/fx1/first");
    EXPECT_EQ(last->getPath(), "/decka/fx1/last");
    EXPECT_EQ(listOf(container), "First=1 My Param=1 Last=1");
    // The list now holds First, My Param, Last and My Param again: four entries, but three
    // distinct registrations.
    container.addParam(param, true);
    EXPECT_EQ(container.getNumParams(), 4u);
    EXPECT_EQ(collection.getNumParams(), 3u);
    EXPECT_EQ(container.findParamIndex(*last), 2);

    // A private container registers nothing; going public registers all, going private removes.
    ParamContainer hidden("hidden", false);
    hidden.setPath("/hidden", false);
    auto secret = hidden.addParamDouble("Secret", 1.0, true);
    EXPECT_FALSE(collection.containsParam(secret));
    hidden.setParamsArePublic(true);
    EXPECT_TRUE(hidden.areParamsPublic());
    EXPECT_EQ(collection.findParamWithPath("/hidden/secret"), secret);
    hidden.setParamsArePublic(false);
    EXPECT_FALSE(collection.containsParam(secret));
}

// The second argument of getParamByName turns on matching that ignores case.
TEST(ParamContainerTest, FindersAndLoops)
{
    ParamContainer container("Fx", false);
    auto a = container.addParamDouble("Alpha", 1.0, false);
    auto b = container.addParamDouble("Beta", 2.0, false);
    auto unnamed = std::make_shared<zk::Param<double>>("x", 0.0);
    // Held without a name, this parameter must not be found by searching for an empty string, yet
    // the loops still visit it.
    unnamed->setName("", false);
    container.addParam(unnamed, false);

    EXPECT_EQ(container.getParamByName("alpha", true), a);
    EXPECT_EQ(container.getParamByName("alpha", false), nullptr);
    EXPECT_EQ(container.getParamByName("", false), nullptr);
    EXPECT_EQ(container.getParamByName("", true), nullptr);
    EXPECT_EQ(container.getParam(*b), b);
    // Lookup by reference goes by identity: another object with the name "Beta" is not found.
    EXPECT_EQ(container.getParam(*makeDouble("Beta")), nullptr);
    EXPECT_EQ(container.getParam([](const Ptr& p) { return p->getName() == "Beta"; }), b);
    EXPECT_TRUE(container.containsParam(a));
    EXPECT_FALSE(container.containsParam(nullptr));

    // Parameters appended by the function (on this thread) are visited too.
    std::vector<std::string> visited;
    // The callback adds to the very list being walked, so the loop has to allow both growth and a
    // call back into the container. "Added" does not match the name test, so the list grows once
    // and the loop ends.
    container.forEachParam([&](ParamBase& p) {
        visited.push_back(p.getName());
        if (p.getName() == "Alpha")
            container.addParamDouble("Added", 0.0, false);
    });
    EXPECT_EQ(visited, (std::vector<std::string>{ "Alpha", "Beta", "", "Added" }));
    int shared = 0;
    container.forEachSharedParam([&](const Ptr&) { ++shared; });
    EXPECT_EQ(shared, 4);

    EXPECT_TRUE(container.areParamsAtDefault());
    a->setValue(3.0, zk::ValueChangeInfo());
    EXPECT_FALSE(container.areParamsAtDefault());
    container.resetParamsToDefault(zk::ValueChangeInfo());
    EXPECT_TRUE(container.areParamsAtDefault());
}

// What each kind of removal leaves of a removed parameter that lives on: no dirty link, no view,
// no view signal (a new subscription is a fresh one), no registration.
TEST(ParamContainerTest, RemovalsLeaveNothingBehind)
{
    zktest::RootForTest root;
    zk::ParamCollection& collection = *root.root->getParamCollection();
    // Each function receives the owning pointer by reference, so that the last row can destroy the
    // container itself.
    const struct
    {
        const char* label;
        std::function<void(std::unique_ptr<ParamContainer>&, const Ptr&)> remove;
    } rows[] = {
        { "index", [](auto& c, const Ptr& p) { EXPECT_TRUE(c->removeParam(size_t(c->findParamIndex(*p)), true)); } },
        { "pointer", [](auto& c, const Ptr& p) { EXPECT_TRUE(c->removeParam(p, true)); } },
        { "predicate",
          [](auto& c, const Ptr& p) {
              EXPECT_TRUE(c->removeParam(ParamContainer::Predicate([&](const Ptr& q) { return q == p; }), false));
          } },
        { "name", [](auto& c, const Ptr&) { EXPECT_TRUE(c->removeParamByName("TARGET", true, true)); } },
        { "removeParams",
          [](auto& c, const Ptr& p) {
              ParamContainer other("other", false);
              // The second container merely lists what to remove; removeParams takes out of the
              // first whatever the second holds.
              other.addParam(p, false);
              c->removeParams(other);
          } },
        { "clear", [](auto& c, const Ptr&) { c->clearParams(false); } },
        { "destructor", [](auto& c, const Ptr&) { c.reset(); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.label);
        auto container = std::make_unique<ParamContainer>("Fx", true);
        auto target = container->addParamDouble("Target", 1.0, true);
        auto other = container->addParamDouble("Other", 1.0, true);
        container->setViewForParam(target, ParamView(style::ControlType(6)), false);
        int oldSubscriber = 0;
        zk::Delegate<const ParamView&> subscriber([&](const ParamView&) { ++oldSubscriber; }, zk::TTM_IMMEDIATE);
        container->whenViewUpdated(*target).attachDelegate(&subscriber);
        ASSERT_TRUE(collection.containsParam(target));
        // Clears whatever the setup flagged, so that a dirty flag seen after the removal could
        // only have come through the removed parameter.
        container->consumeIsDirty();

        row.remove(container, target);
        EXPECT_FALSE(collection.containsParam(target));
        // The parameter outlives its entry through the test's own pointer. If its link to the
        // container remained, these two calls would mark the container, or in the destructor row
        // reach an object that no longer exists.
        target->flagDirty();
        target->setAlwaysDirty(true);
        if (container)
        {
            EXPECT_FALSE(container->consumeIsDirty());
            EXPECT_FALSE(container->getEffectivelyAlwaysDirty());
            EXPECT_FALSE(container->hasView(target));
            // Held again, the parameter starts without a view and with a fresh signal.
            container->addParam(target, false);
            EXPECT_EQ(container->getViewForParam(target), nullptr);
            // Fires the view signal for the parameter once more. The earlier subscriber belonged
            // to the signal dropped at removal, so its count stays 0.
            container->setViewForParam(target, ParamView(), false);
            EXPECT_EQ(oldSubscriber, 0);
            // The parameter was made always dirty while it was out of the container; adding it
            // back must pick that setting up.
            EXPECT_TRUE(container->getEffectivelyAlwaysDirty());
        }
        target->setAlwaysDirty(false);
        target->flagDirty();
    }
}

// A parameter held twice keeps its link, view and registration until its last entry goes.
TEST(ParamContainerTest, ParametersHeldTwiceKeepEverythingUntilTheLastEntryGoes)
{
    zktest::RootForTest root;
    zk::ParamCollection& collection = *root.root->getParamCollection();
    ParamContainer container("Fx", true);
    auto p = container.addParamDouble("P", 1.0, true);
    container.addParam(p, true);
    container.setViewForParam(p, ParamView(), false);
    // Removes one entry by index; the same parameter is still held by the other entry, now at
    // index 0.
    EXPECT_TRUE(container.removeParam(size_t(0), false));
    EXPECT_TRUE(collection.containsParam(p));
    EXPECT_TRUE(container.hasView(p));
    // Drops any flag already set, so the next check proves that the link from parameter to
    // container still works.
    container.consumeIsDirty();
    p->flagDirty();
    EXPECT_TRUE(container.consumeIsDirty());
    EXPECT_TRUE(container.removeParam(p, false));
    EXPECT_FALSE(collection.containsParam(p));
    EXPECT_FALSE(container.hasView(p));
    EXPECT_FALSE(container.removeParam(p, false));
}

// Two parameters share a name here, which separates the calls that go by name from those that go
// by identity.
TEST(ParamContainerTest, ViewsAndTheirSignals)
{
    ParamContainer container("Fx", false);
    auto first = container.addParamDouble("Same", 1.0, false);
    auto second = container.addParamDouble("Same", 2.0, false);
    auto elsewhere = makeDouble("Elsewhere");
    zktest::RecordingListener listener;
    first->addListener(listener, false);

    std::vector<long long> seen;
    // Records the control type of each view signalled, or -1 for a view that sets none.
    zk::Delegate<const ParamView&> subscriber(
        [&](const ParamView& v) { seen.push_back(v.get<style::control_type>() ? (long long)*v.get<style::control_type>() : -1); },
        zk::TTM_IMMEDIATE);
    container.whenViewUpdated(*first).attachDelegate(&subscriber);
    // A parameter the container does not hold gets nothing, but still a signal.
    EXPECT_FALSE(container.setViewForParam(elsewhere, ParamView(), true));
    EXPECT_FALSE(container.hasView(elsewhere));
    int elsewhereFired = 0;
    zk::Delegate<const ParamView&> elsewhereSubscriber([&](const ParamView&) { ++elsewhereFired; }, zk::TTM_IMMEDIATE);
    container.whenViewUpdated(*elsewhere).attachDelegate(&elsewhereSubscriber);
    EXPECT_FALSE(container.setViewForParam(*elsewhere, ParamView(), false));
    EXPECT_FALSE(container.setViewForParam("Elsewhere", ParamView(), false));
    EXPECT_FALSE(container.hasView(nullptr));
    EXPECT_EQ(elsewhereFired, 0);

    // By reference the lookup is by name: the first of the name gets it.
    EXPECT_TRUE(container.setViewForParam(*second, ParamView(style::ControlType(6)), true));
    EXPECT_TRUE(container.hasView(first));
    EXPECT_FALSE(container.hasView(second));
    // Kept across the next call to show that setting a view again overwrites the stored one in
    // place, so pointers handed out earlier see the new content.
    const ParamView* stored = container.getViewForParam(*first);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(container.setViewForParam("Same", ParamView(style::ControlType(2)), false));
    EXPECT_EQ(stored, container.getViewForParam(first)); // the same entry shows the new view
    EXPECT_EQ(stored->get<style::control_type>(), style::ControlType(2));
    // Both calls reach the view's subscribers, whatever their last argument; that argument governs
    // the parameter's own listeners.
    EXPECT_EQ(seen, (std::vector<long long>{ 6, 2 }));
    // Only the notifying call told the parameter's listeners (StateChange_Appearance).
    EXPECT_EQ(listener.trace(), "S3/0");

    // There is no view to remove, so nothing is told although notification is asked for; the
    // second trace entry below comes from the removal for the first parameter.
    container.removeView(elsewhere, true);
    container.removeView(first, true);
    EXPECT_FALSE(container.hasView(*first));
    EXPECT_EQ(listener.trace(), "S3/0 S3/0");
    first->removeListener(listener);

    // Views copied with the parameters.
    container.setViewForParam(second, ParamView(style::Visibility(1)), false);
    ParamContainer copy("Copy", false);
    copy.addParams(container, true);
    EXPECT_EQ(copy.getNumParams(), 2u);
    ASSERT_TRUE(copy.hasView(second));
    EXPECT_EQ(copy.getViewForParam(second)->get<style::visibility>(), style::Visibility(1));
    EXPECT_FALSE(copy.hasView(first));
    ParamContainer without("Without", false);
    without.addParams(container, false);
    EXPECT_FALSE(without.hasView(second));
}

// Adding tells listeners even with false as last argument, whereas removing and clearing tell them
// only when it is true.
TEST(ParamContainerTest, ListenersHearOfListChanges)
{
    ParamContainer container("Fx", false);
    MakingListener listener;
    container.addListener(listener);
    auto a = container.addParamDouble("A", 1.0, false);
    EXPECT_EQ(listener.changes, 1);
    container.removeParam(a, false);
    EXPECT_EQ(listener.changes, 1);
    container.addParam(a, false);
    container.removeParam(a, true);
    EXPECT_EQ(listener.changes, 3);
    ParamContainer unrelated("Other", false);
    unrelated.addParamDouble("B", 1.0, false);
    // Shares no parameter with the container, so nothing is removed and no change is announced.
    container.removeParams(unrelated);
    EXPECT_EQ(listener.changes, 3);
    container.clearParams(true); // already empty: told all the same
    EXPECT_EQ(listener.changes, 4);
    container.clearParams(false);
    EXPECT_EQ(listener.changes, 4);
    // Notification is asked for here, but a removal that finds nothing reports false and stays
    // silent.
    EXPECT_FALSE(container.removeParam(size_t(0), true));
    EXPECT_FALSE(container.removeParamByName("A", false, true));
    EXPECT_EQ(listener.changes, 4);
    container.removeListener(listener);
}

// Passed as a function to the animated parameter below, so it has to keep the shape of taking the
// playing state and returning a phase source.
std::shared_ptr<zk::PhaseSource> makeStatic(bool playing)
{
    return std::make_shared<zk::PhaseSourceStatic>(nullptr, 0.0, playing);
}

// Always-dirty parameters make the container always dirty, whether they are so themselves or
// through their phase source, and only while it holds them.
TEST(ParamContainerTest, DirtyFlagsOfHeldParameters)
{
    ParamContainer container("Fx", false);
    auto plain = container.addParamDouble("Plain", 1.0, false);
    auto animated = std::make_shared<zk::Parameter<double>>("Animated", 0.0, 0.0, makeStatic);
    // Done first because the next line sets a flag on the phase source obtained from the animator.
    animated->getAnimator().toDefaultPhaseSource();
    animated->getAnimator().getPhaseSource()->setAlwaysDirty(true);
    // The parameter counts as always dirty through its phase source while its own setting stays
    // false; the container has to look at the former.
    EXPECT_TRUE(animated->getEffectivelyAlwaysDirty());
    EXPECT_FALSE(animated->getAlwaysDirty());

    // Adding a parameter at its default does not by itself make the container dirty.
    EXPECT_FALSE(container.consumeIsDirty());
    plain->flagDirty();
    EXPECT_TRUE(container.consumeIsDirty());
    EXPECT_FALSE(container.consumeIsDirty());

    // The phase source was already always dirty before this call, so the container must read the
    // state when adding and not rely on later changes alone.
    container.addParam(animated, false);
    EXPECT_TRUE(container.getEffectivelyAlwaysDirty());
    // Another parameter's change of setting does not hide the animated one.
    plain->setAlwaysDirty(true);
    // Switching off the setting of one parameter must not clear the container's state while
    // another still needs it.
    plain->setAlwaysDirty(false);
    EXPECT_TRUE(container.getEffectivelyAlwaysDirty());
    EXPECT_TRUE(container.isAnyChildAlwaysDirty());
    container.removeParam(animated, false);
    EXPECT_FALSE(container.getEffectivelyAlwaysDirty());
    // Switched off and on again so that a real change takes place after the removal; a link left
    // behind would carry it to the container.
    animated->getAnimator().getPhaseSource()->setAlwaysDirty(false);
    animated->getAnimator().getPhaseSource()->setAlwaysDirty(true);
    EXPECT_FALSE(container.getEffectivelyAlwaysDirty());
}

} // namespace
