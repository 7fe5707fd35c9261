/*
 * Checks the shortcut classes through their public calls: identity and copies, XML reading and
 * writing, the choice of output path, and what learning a new message changes. The XML tests share
 * two helpers: one prints a written shortcut as a single line, the other keeps parsed text alive
 * while a shortcut reads from it. The tables of cases build a fresh shortcut for each row, so no
 * row sees what another left in its shortcut. The MIDI port registry outlives a test, so the test
 * that fills it empties it again.
 */
#include "qn/control/QNMidiPort.h"
#include "qn/control/QNShortcut.h"
#include "core/tests/LogCapture.h"
#include "params/xml/ZKXmlTools.h"

#include <gtest/gtest.h>
#include <rapidxml_print.hpp>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// JUCE copies the bytes into the message, so the vector may go when this returns.
juce::MidiMessage midi(std::vector<uint8_t> bytes)
{
    return juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size()), 0.0);
}

// Without indenting, rapidxml prints no tabs or line breaks, so a test can compare with a plain
// literal. A null node gives empty text.
std::string oneLine(const zk::XmlNode* node)
{
    std::string text;
    if (node)
        rapidxml::print(std::back_inserter(text), *node, rapidxml::print_no_indenting);
    return text;
}

std::string write(qn::Shortcut& s, bool force = false)
{
    // The pool owns the nodes that writeState makes, so they must be printed before this function
    // returns.
    zk::XmlPool pool;
    return oneLine(s.writeState(pool, force));
}

// A parsed copy of the text that lives as long as the holder.
struct Parsed
{
    // rapidxml parses in place: it writes into text, and the nodes point into it. That is why the
    // holder keeps its own string, declared before doc so that it is destroyed after it.
    explicit Parsed(std::string t) : text(std::move(t)) { doc.parse<0>(text.data()); }
    const zk::XmlNode* root() const { return doc.first_node(); }
    std::string text;
    zk::XmlDocument doc;
};

// Each call builds a new shortcut and so uses up one unique id.
qn::KeyboardShortcut keyShortcut(const char* path = "/layer1/opacity")
{
    return qn::KeyboardShortcut(qn::Path(path, -1), qn::RawInputMessage(juce::KeyPress('k'), 1.0, 0.0),
                                zk::Subtarget(), "ParamRange");
}

TEST(ShortcutTest, IdentityAndCopies)
{
    auto a = keyShortcut();
    auto b = keyShortcut();
    // Ids come from a running counter, so this holds only while no other shortcut is built between
    // a and b.
    EXPECT_EQ(b.getUniqueId(), a.getUniqueId() + 1);
    a.setNamedValue("On", 0.75);
    a.setCollectionIndex(2);
    const auto clone = a.clone();
    // A clone keeps the id of its original, where a newly built shortcut takes the next one.
    EXPECT_EQ(clone->getUniqueId(), a.getUniqueId());
    EXPECT_EQ(clone->getCollectionIndex(), 2);
    EXPECT_EQ(clone->getNamedValues(), a.getNamedValues());
    EXPECT_NE(dynamic_cast<qn::KeyboardShortcut*>(clone.get()), nullptr);
    // The copy's values are its own.
    clone->setNamedValue("On", 0.25);
    EXPECT_DOUBLE_EQ(a.getNamedValue("On", 0.0), 0.75);

    // A MIDI shortcut sends feedback along its input path from the start.
    const qn::MidiShortcut m(nullptr, qn::Path("/a", 4, 6), qn::RawInputMessage(midi({ 0xB0, 1, 2 })),
                             zk::Subtarget(), "Param");
    EXPECT_TRUE(m.getOutputPath().equals(qn::Path("/a", 4, 6)));
    // The behaviour's type comes from the message given to the constructor; 0xB0 is a control
    // change.
    EXPECT_EQ(m.getBehaviour().getType(), qn::MIDIController);
}

TEST(ShortcutTest, XmlMinimalAndDefaults)
{
    qn::KeyboardShortcut s(qn::Path(), qn::RawInputMessage(juce::KeyPress('k'), 0.0, 0.0), zk::Subtarget(), "");
    // The id depends on how many shortcuts the process has built so far, so the expected text is
    // put together at run time.
    const std::string id = std::to_string(s.getUniqueId());
    // The key code sits in the upper 32 bits of the key: 'k' is 107, and 107 << 32 is
    // 459561500672. With no named values set, no NamedValues element is written.
    EXPECT_EQ(write(s), "<Shortcut name=\"Shortcut\" uniqueId=\"" + id +
                            "\" paramNodeName=\"\" behaviour=\"0\"><RawInputMessage name=\"RawInputMessage\" key=\"" +
                            std::to_string(uint64_t('k') << 32) + "\" value=\"0\"/></Shortcut>");

    // getNamedValue inserts, so the next write holds the value.
    EXPECT_DOUBLE_EQ(s.getNamedValue("Off", 0.125), 0.125);
    EXPECT_NE(write(s).find(R"(<NamedValues><Value first="Off" second="0.125"/></NamedValues>)"), std::string::npos);

    // No "uniqueId": a new id; no "behaviour": the word stays.
    s.getBehaviour().setMode(zk::InputBehaviour::Continuous);
    // Taken after setMode, so that the comparison below would notice a read that resets the word.
    const uint32_t word = s.getBehaviour().getRequested();
    const uint64_t before = s.getUniqueId();
    const Parsed bare(R"(<Shortcut paramNodeName="ParamChoice"/>)");
    s.readState(bare.root(), false);
    EXPECT_GT(s.getUniqueId(), before);
    EXPECT_EQ(s.getBehaviour().getRequested(), word);
    EXPECT_EQ(s.getParamNodeName(), "ParamChoice");
    // An element without NamedValues leaves the map alone: the 0.125 inserted above is returned,
    // not the default 9.0.
    EXPECT_DOUBLE_EQ(s.getNamedValue("Off", 9.0), 0.125);

    // Named values: the first attribute names, the second is the value; a repeat keeps the first.
    const Parsed named(R"(<Shortcut uniqueId="7"><NamedValues><Value second="0.5" first="x"/><Item a="On" b="0.9"/>)"
                       R"(<Item a="On" b="0.1"/><Item a="Lonely"/><Item a="Bad" b="word"/></NamedValues></Shortcut>)");
    // Here NamedValues is present and replaces the map, so the earlier "Off" is gone. "Lonely" has
    // no second attribute and "Bad" no number, so neither adds an entry; the second "On" does not
    // overwrite 0.9 with 0.1.
    s.readState(named.root(), false);
    EXPECT_EQ(s.getUniqueId(), 7u);
    // The first entry is named "0.5" and its value "x" is unreadable: skipped.
    EXPECT_EQ(s.getNamedValues(), (std::map<std::string, double>{ { "On", 0.9 } }));

    // An element of another name is not read at all.
    const Parsed other(R"(<Shortcutx uniqueId="9" paramNodeName="Other"/>)");
    s.readState(other.root(), false);
    EXPECT_EQ(s.getUniqueId(), 7u);
}

// The order of choice: a custom output path gives the input path; otherwise a sibling whose text
// differs from the output path wins; otherwise the output path itself is used.
TEST(ShortcutTest, EffectiveOutputPath)
{
    struct Case
    {
        qn::Path output;
        qn::Path sibling;
        bool custom;
        const char* expected;
        // Needed beside the text: in the second case both paths read "/out", and only type 1
        // against 4 tells which was returned.
        int expectedType;
    };
    const std::vector<Case> cases = {
        { qn::Path("/out", 1, -1), qn::Path(), false, "/out", 1 },
        // Same text in another notation: still the output path, with its own type.
        { qn::Path("/out", 1, -1), qn::Path("/out", 4, -1), false, "/out", 1 },
        { qn::Path("/out", 1, -1), qn::Path("/sibling", 4, -1), false, "/sibling", 4 },
        { qn::Path("/out", 1, -1), qn::Path("/sibling", 4, -1), true, "/in", 1 },
    };
    for (const Case& c : cases)
    {
        qn::OSCShortcut s(qn::Path("/in", -1), qn::RawInputMessage("/in", 0.0, 0.0), zk::Subtarget(), "");
        s.setOutputPath(c.output);
        s.setOutputSiblingPath(c.sibling);
        s.hasCustomOutputPath = c.custom;
        const qn::Path p = s.getEffectiveOutputPath();
        EXPECT_EQ(p.getPath(), c.expected);
        EXPECT_EQ(p.getTranslationType(), c.expectedType) << c.expected;
    }
}

// Covers two rules: a toggle's stored value becomes 0 or 1, and a learned message replaces the old
// one, except that a relative encoder may keep its step count.
TEST(ShortcutTest, ToggleSnapAndLearning)
{
    struct Snap
    {
        uint32_t mode;
        double stored;
        double expected;
    };
    // The threshold is 0.5 and belongs to the upper side: 0.5 gives 1, 0.49 gives 0. Values
    // outside 0 to 1 snap as well, 7 to 1 and -1 to 0. The other modes leave 0.5 as it is.
    const std::vector<Snap> snaps = {
        { zk::InputBehaviour::Toggle, 0.5, 1.0 },     { zk::InputBehaviour::Toggle, 0.49, 0.0 },
        { zk::InputBehaviour::Toggle, 7.0, 1.0 },     { zk::InputBehaviour::Toggle, -1.0, 0.0 },
        { zk::InputBehaviour::Set, 0.5, 0.5 },        { zk::InputBehaviour::Continuous, 0.5, 0.5 },
    };
    for (const Snap& c : snaps)
    {
        auto s = keyShortcut();
        s.getBehaviour().setMode(c.mode);
        s.getRawInput().setValue(c.stored);
        s.snapStoredValueToToggle();
        EXPECT_DOUBLE_EQ(s.getRawInput().getValue(), c.expected) << c.mode << " " << c.stored;
    }

    struct Learn
    {
        const char* name;
        uint32_t options;
        std::vector<uint8_t> learned;
        int expectedSteps;
    };
    // The stored message has 64 steps. A newly learned controller would bring 128, which only the
    // absolute case takes; the pitch wheel's 16383 replaces the 64 even with a relative option
    // set.
    const std::vector<Learn> learns = {
        { "relative signed keeps its steps", zk::InputBehaviour::SignedEncoder, { 0xB0, 9, 1 }, 64 },
        { "relative direction keeps its steps", zk::InputBehaviour::DirectionEncoder, { 0xB0, 9, 1 }, 64 },
        { "absolute takes the new steps", 0, { 0xB0, 9, 1 }, 128 },
        { "a pitch wheel brings its own", zk::InputBehaviour::SignedEncoder, { 0xE0, 0, 1 }, 16383 },
    };
    for (const Learn& c : learns)
    {
        qn::RawInputMessage first(midi({ 0xB0, 8, 1 }));
        first.setNumSteps(64);
        qn::MidiShortcut s(nullptr, qn::Path("/p", -1), first, zk::Subtarget(), "");
        // The options must be set before setRawInput, which looks at them to decide whether the
        // old steps stay.
        s.getBehaviour().addOptions(c.options);
        const qn::RawInputMessage learned(midi(c.learned));
        s.setRawInput(learned);
        EXPECT_EQ(s.getRawInput().getNumSteps(), c.expectedSteps) << c.name;
        EXPECT_EQ(s.getRawInput().getKey(), learned.getKey()) << c.name;
        // The type follows the learned message: the pitch wheel case starts as a controller and
        // must not remain one.
        EXPECT_EQ(s.getBehaviour().getType(), learned.getKind()) << c.name;
    }
}

TEST(ShortcutTest, MidiOutputDeviceFollowsInput)
{
    // The two flags say whether the port has an input and an output. The cases look ports up by
    // these names, and "Gone" and "Elsewhere" are left out of the registry.
    qn::MidiPortRegistry::getInstance().setPorts({
        std::make_shared<qn::MidiPort>(nullptr, "Both", true, true),
        std::make_shared<qn::MidiPort>(nullptr, "InputOnly", true, false),
    });
    struct Case
    {
        const char* name;
        const char* storedDevice; // "" for a message without a device
        const char* output;
        const char* learnedDevice;
        const char* expectedOutput;
    };
    // The output follows a newly learned input device only if it named the same device as the old
    // input. With "InputOnly" on both sides, learning from "Both" moves the output to "Both"; an
    // output of "Elsewhere" did not match, so it stays.
    const std::vector<Case> cases = {
        { "followed to a port with an output", "", "", "Both", "Both" },
        { "followed to a port without one", "", "", "InputOnly", "" },
        { "followed to an unknown port", "Both", "Both", "Gone", "" },
        { "followed from a device", "InputOnly", "InputOnly", "Both", "Both" },
        { "did not follow", "", "Elsewhere", "Both", "Elsewhere" },
    };
    for (const Case& c : cases)
    {
        const auto stored = *c.storedDevice ? qn::RawInputMessage(midi({ 0x90, 1, 1 }), c.storedDevice)
                                            : qn::RawInputMessage(midi({ 0x90, 1, 1 }));
        qn::MidiShortcut s(nullptr, qn::Path("/p", -1), stored, zk::Subtarget(), "");
        // Set before the learning step, because setRawInput compares this name with the input
        // device it is about to replace.
        s.setOutputDeviceName(c.output);
        s.setRawInput(qn::RawInputMessage(midi({ 0x90, 2, 1 }), c.learnedDevice));
        EXPECT_EQ(s.getInputDeviceName(), c.learnedDevice) << c.name;
        EXPECT_EQ(s.getOutputDeviceName(), c.expectedOutput) << c.name;
    }
    // The loop uses EXPECT and not ASSERT, so this clean-up is reached after a failed check too,
    // and later tests do not find these ports.
    qn::MidiPortRegistry::getInstance().setPorts({});
}

// Each bad attribute is reported and leaves its own field; everything else in the element is read.
TEST(ShortcutTest, BadXmlTable)
{
    struct Case
    {
        const char* name;
        std::string element;
        // Null means that reading must log nothing at all.
        const char* warning;
        // Gets a copy taken before the read and the shortcut after it, so a case can tell a kept
        // field from one that was read.
        std::function<void(const qn::MidiShortcut&, const qn::MidiShortcut&)> check;
    };
    const std::string good = R"(paramNodeName="ParamRange" uniqueId="42")";
    const std::string rest = R"(<ShortcutPath name="InputPath" path="/in" translationType="1" allowedTranslationTypes="-1"/>)"
                             R"(<ValueRange min="0.25" max="0.5"/>)";
    // The values that good, rest and the device attribute put into the elements; finding them
    // shows that one bad attribute did not stop the read.
    auto restRead = [](const qn::MidiShortcut& s) {
        EXPECT_EQ(s.getUniqueId(), 42u);
        EXPECT_EQ(s.getParamNodeName(), "ParamRange");
        EXPECT_EQ(s.getInputPath().getPath(), "/in");
        EXPECT_DOUBLE_EQ(s.getRange().min, 0.25);
        EXPECT_DOUBLE_EQ(s.getRange().max, 0.5);
        EXPECT_EQ(s.getInputDeviceName(), "Dev");
    };
    const std::vector<Case> cases = {
        { "behaviour beyond 32 bits",
          "<Shortcut " + good + R"( behaviour="4294967298" inputDeviceName="Dev">)" + rest + "</Shortcut>", "\"behaviour\"",
          [](const qn::MidiShortcut& before, const qn::MidiShortcut& after) {
              // 4294967298 is 2^32 + 2; cut down to 32 bits it would pass for a plausible 2.
              EXPECT_EQ(after.getBehaviour().getRequested(), before.getBehaviour().getRequested());
          } },
        { "numSteps beyond 32 bits",
          "<Shortcut " + good + R"( behaviour="2" inputDeviceName="Dev">)" + rest +
              R"(<RawInputMessage key="144115188075857840" value="0.5" numSteps="4294967424"/></Shortcut>)",
          "\"numSteps\"",
          [](const qn::MidiShortcut& before, const qn::MidiShortcut& after) {
              // 4294967424 is 2^32 + 128, so a cut-down read would give 128 instead of the 77 set
              // before.
              EXPECT_EQ(after.getRawInput().getNumSteps(), before.getRawInput().getNumSteps());
              EXPECT_EQ(after.getRawInput().getKey(), 144115188075857840u);
              EXPECT_DOUBLE_EQ(after.getRawInput().getValue(), 0.5);
              EXPECT_EQ(after.getBehaviour().getRequested(), 2u);
          } },
        { "path node beyond an int",
          "<Shortcut " + good + R"( inputDeviceName="Dev">)" + rest +
              R"(<ShortcutPath name="OutputPath" path="/layer/99999999999" translationType="1" allowedTranslationTypes="-1"/>)"
              "</Shortcut>",
          "does not fit",
          [](const qn::MidiShortcut&, const qn::MidiShortcut& after) {
              EXPECT_EQ(after.getOutputPath().getPath(), "/layer/99999999999");
              // The path is stored as text whatever its numbers are. This call is what converts
              // the node and logs the warning; -1 stands for no index.
              EXPECT_EQ(qn::Path::indexAfterNode(after.getOutputPath().getPath(), "/layer"), -1);
          } },
        { "14-bit flag on controller 96",
          "<Shortcut " + good + R"( inputDeviceName="Dev">)" + rest + R"(<RawInputMessage key=")" +
              std::to_string((uint64_t(3) << 56) | (uint64_t(128) << 16) | (96u << 8) | 0xB0u) +
              R"(" value="0.75" numSteps="16384"/></Shortcut>)",
          "pairs controller 96 with 128",
          [](const qn::MidiShortcut& before, const qn::MidiShortcut& after) {
              // A 14-bit controller is paired with the one 32 above it: 96 + 32 = 128, past the
              // last controller, 127. Only the key is refused; value and steps from the same
              // element are taken.
              EXPECT_EQ(after.getRawInput().getKey(), before.getRawInput().getKey());
              EXPECT_DOUBLE_EQ(after.getRawInput().getValue(), 0.75);
              EXPECT_EQ(after.getRawInput().getNumSteps(), 16384);
          } },
        { "truncated RawInputMessage key",
          "<Shortcut " + good + R"( inputDeviceName="Dev">)" + rest +
              R"(<RawInputMessage key="14411518807585" value="0.75"/></Shortcut>)",
          nullptr,
          [](const qn::MidiShortcut&, const qn::MidiShortcut& after) {
              // A cut-down number is still a number: it reads as the key it says.
              EXPECT_EQ(after.getRawInput().getKey(), 14411518807585u);
              EXPECT_DOUBLE_EQ(after.getRawInput().getValue(), 0.75);
          } },
        { "truncated RawInputMessage",
          "<Shortcut " + good + R"( inputDeviceName="Dev">)" + rest +
              R"(<RawInputMessage key="1441151880758x" value="0.7e"/></Shortcut>)",
          "\"key\"",
          [](const qn::MidiShortcut& before, const qn::MidiShortcut& after) {
              // The digits before the "x" are not used: the key is refused as a whole.
              EXPECT_EQ(after.getRawInput().getKey(), before.getRawInput().getKey());
              EXPECT_EQ(after.getRawInput().getNumSteps(), before.getRawInput().getNumSteps());
          } },
        { "uniqueId beyond 64 bits",
          R"(<Shortcut paramNodeName="ParamRange" uniqueId="18446744073709551616" inputDeviceName="Dev">)" + rest + "</Shortcut>",
          "\"uniqueId\"",
          [](const qn::MidiShortcut& before, const qn::MidiShortcut& after) {
              // 18446744073709551616 is 2^64, one more than 64 bits hold. The id is then treated
              // as missing, and the shortcut takes a new one from the counter.
              EXPECT_GT(after.getUniqueId(), before.getUniqueId());
              EXPECT_EQ(after.getInputPath().getPath(), "/in");
          } },
    };
    for (const Case& c : cases)
    {
        // The starting values, such as 77 steps and the path "/old", differ from those in the
        // elements, so a field that was not read shows up.
        qn::RawInputMessage raw(midi({ 0xB0, 3, 3 }));
        raw.setNumSteps(77);
        qn::MidiShortcut shortcut(nullptr, qn::Path("/old", -1), raw, zk::Subtarget(), "Old");
        shortcut.getBehaviour().setMode(zk::InputBehaviour::Set);
        const qn::MidiShortcut before(shortcut);
        // Made before readState so that it catches the warnings, and anew for each case so that
        // one case's lines do not count for the next.
        zktest::LogCapture log;
        const Parsed xml(c.element);
        ASSERT_NE(xml.root(), nullptr) << c.name;
        shortcut.readState(xml.root(), false);
        // The checks run first: a path's node is read as an index only when it is asked for.
        if (c.check)
            c.check(before, shortcut);
        if (c.warning)
        {
            EXPECT_TRUE(log.containsText(c.warning)) << c.name;
        }
        else
        {
            EXPECT_TRUE(log.lines().empty()) << c.name;
        }
        // This case ends with a new id, not the 42 that restRead expects. It is picked out by its
        // text, so renaming it in the table means changing it here too.
        if (std::string(c.name) != "uniqueId beyond 64 bits")
            restRead(shortcut);
    }
}

// One shortcut of every kind, with every part set, in a file: reading it and writing it again
// gives the same bytes.
TEST(ShortcutTest, GoldenFileRoundTrip)
{
    const std::string path = std::string(ZK_TEST_DATA_DIR) + "/shortcuts.xml";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string golden = buffer.str();

    // Parses a copy, since parsing alters its text; golden must stay untouched for the comparison
    // at the end.
    const Parsed parsed(golden);
    ASSERT_NE(parsed.root(), nullptr);
    std::vector<std::shared_ptr<qn::Shortcut>> shortcuts;
    for (const zk::XmlNode* node = parsed.root()->first_node("Shortcut"); node; node = node->next_sibling("Shortcut"))
    {
        // An entry with no kind or an unknown one is skipped here, and the count below then fails.
        const zk::XmlAttribute* kind = node->first_attribute("kind");
        const std::string k = kind ? kind->value() : "";
        if (k == "keyboard")
            shortcuts.push_back(std::make_shared<qn::KeyboardShortcut>(node));
        else if (k == "midi")
            shortcuts.push_back(std::make_shared<qn::MidiShortcut>(nullptr, node));
        else if (k == "osc")
            shortcuts.push_back(std::make_shared<qn::OSCShortcut>(node));
        else if (k == "dmx")
            shortcuts.push_back(std::make_shared<qn::DMXShortcut>(node));
    }
    // Also keeps the index into the four kinds below within bounds.
    ASSERT_EQ(shortcuts.size(), 4u);

    zk::XmlDocument doc;
    zk::XmlNode* root = zk::createNode(doc, "Shortcuts");
    doc.append_node(root);
    // Must be in the order of the file's entries, because each kind is written back by position.
    const char* kinds[] = { "keyboard", "midi", "osc", "dmx" };
    for (size_t i = 0; i < shortcuts.size(); ++i)
    {
        zk::XmlNode* element = shortcuts[i]->writeState(doc, false);
        ASSERT_NE(element, nullptr);
        // The kind marks the file's entries for the reader above; it is not a shortcut attribute.
        element->prepend_attribute(zk::createAttribute(doc, "kind", std::string(kinds[i])));
        root->append_node(element);
    }
    std::string written;
    // Flag 0 prints with indenting, so the file has to be laid out just as rapidxml prints it. The
    // new document holds only the root element, so a declaration or comment in the file would make
    // the texts differ.
    rapidxml::print(std::back_inserter(written), doc, 0);
    EXPECT_EQ(written, golden);
}

} // namespace
