/*
 * Exercises shortcut collections, targets, managers, mapping info and contexts, chiefly by feeding
 * key and MIDI messages to a manager and comparing what comes out with lists of short strings.
 * Most tests are tables of rows run in a loop against fixtures that supply `manager(type)`,
 * `info()`, `set` and `keyShortcut`. Results are read back from three places: `delivered()` for
 * notes to listeners, `capture.drain()` for what reached a parameter, and the doubles defined here
 * for calls and counts. The first two empty what they return, so a leftover note or value shows up
 * in the next comparison. Rows that make their own manager end with `managers.clear()`, which
 * keeps its shortcuts and table entry out of the next row.
 */
#include "qn/control/tests/ManagerSupport.h"
#include "qn/control/QNOutputShortcutManager.h"
#include "qn/control/QNShortcutCollection.h"
#include "core/tests/LogCapture.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::kEventTime;
using Strings = std::vector<std::string>;

qn::RawInputMessage keyInput(int code, double value)
{
    // The value tells a press from a release: 1.0 is a press and 0.0 a release, both with the same
    // key, so `getKey()` alone cannot tell them apart.
    return qn::RawInputMessage(juce::KeyPress(code), value, kEventTime);
}

qn::RawInputMessage midiInput(const juce::MidiMessage& m)
{
    // This constructor is given only the MIDI message, so the time is set afterwards to the same
    // constant that `keyInput` uses.
    qn::RawInputMessage raw(m);
    raw.setTimestamp(kEventTime);
    return raw;
}

// Writes down what an input manager asks of its feedback manager.
class OutputDouble : public qn::OutputShortcutManager
{
public:
    OutputDouble() : qn::OutputShortcutManager(0) {}
    void handleParamChange(const Change&) override {}
    void sendShortcutOutput(const std::shared_ptr<qn::Shortcut>&, zk::ParamBase*) override {}
    void updateThreadState() override {}
    void addShortcut(std::shared_ptr<qn::Shortcut> s) override { calls.push_back("add " + s->getOutputPath().getPath()); }
    bool removeShortcut(std::shared_ptr<qn::Shortcut> s) override
    {
        // Reports success although nothing is stored, so a caller that looks at the result carries
        // on as with a real removal.
        calls.push_back("remove " + s->getOutputPath().getPath());
        return true;
    }
    void sendOffValue(const std::shared_ptr<qn::Shortcut>& s, const qn::RawInputMessage& old) override
    {
        // Logs the input handed over, not the one the shortcut holds. Together with
        // `sendCurrentValue`, which reads the shortcut itself, this shows whether the off value
        // was sent for the old key and the current value for the new one.
        calls.push_back("off " + old.getDescription());
    }
    void sendCurrentValue(const std::shared_ptr<qn::Shortcut>& s) override
    {
        calls.push_back("current " + s->getRawInput().getDescription());
    }
    Strings calls;
};

// Counts the inputs dispatch gives it, and handles none.
class CountingShortcut : public qn::KeyboardShortcut
{
public:
    using qn::KeyboardShortcut::KeyboardShortcut;
    // Replaces the inherited handling, so an input moves only the counter and no parameter needs
    // to exist at the shortcut's path.
    void handleInput(const qn::RawInputMessage&) override { ++inputs; }
    int inputs = 0;
};

// Shortcuts made from the same letter share both path and key but remain separate objects, each
// with its own count.
std::shared_ptr<CountingShortcut> countingShortcut(char letter)
{
    return std::make_shared<CountingShortcut>(qn::Path(std::string("/d/") + letter, -1), keyInput(letter, 1.0),
                                              zk::Subtarget(), "");
}

using ShortcutCollectionTest = qntest::ManagerTest;

TEST_F(ShortcutCollectionTest, CollectionsAreNamedAfterTheirManager)
{
    const struct
    {
        int type;
        const char* names[3];
    } rows[] = {
        { 1, { "KeyboardShortcutManagerShortcuts", "PersistentKeyboardShortcutManagerShortcuts",
               "ReservedKeyboardShortcutManagerShortcuts" } },
        { 2, { "MIDIShortcutManagerShortcuts", "PersistentMIDIShortcutManagerShortcuts", "ReservedMIDIShortcutManagerShortcuts" } },
        { 16, { "No Instance!Shortcuts", "PersistentNo Instance!Shortcuts", "ReservedNo Instance!Shortcuts" } },
    };
    for (const auto& row : rows)
    {
        // Type 16 has no name of its own, so its collections are built around the fallback "No
        // Instance!", the same text `getTypeName` gives for 3.
        auto& m = manager(row.type);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(m.getCollection(i)->getName(), row.names[i]);
            EXPECT_EQ(m.getCollection(i)->getCollectionIndex(), i);
        }
        // Destroys the manager of this row, which leaves `m` dangling; the next row has to ask for
        // its own.
        managers.clear();
    }
    EXPECT_EQ(qn::ShortcutManager::getTypeName(8), "DMX");
    EXPECT_EQ(qn::ShortcutManager::getTypeName(3), "No Instance!");
}

TEST_F(ShortcutCollectionTest, OnlyTheUsersCollectionNotifiesAndOnlyItSharesKeys)
{
    // One manager serves all the rows, so each row must take out what it put in. The last three
    // rows are the heart of the table: on a key already held, the user's collection accepts a
    // second shortcut while the persistent and reserved ones refuse it.
    auto& m = manager(1);
    const struct
    {
        const char* name;
        int collection;
        bool notify;
        bool keyTaken;
        bool added;
        Strings notes;
    } rows[] = {
        { "user's, notifying", 0, true, false, true, { "added 1 S", "removed 1 S" } },
        { "user's, quiet", 0, false, false, true, {} },
        { "user's on a taken key", 0, true, true, true, { "added 1 S", "removed 1 S" } },
        { "persistent", 1, true, false, true, {} },
        { "reserved", 2, true, false, true, {} },
        { "persistent on a taken key", 1, true, true, false, {} },
        { "reserved on a taken key", 2, true, true, false, {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The holder goes in quietly, so none of the notes compared at the end of the row can come
        // from it.
        auto holder = keyShortcut("H", "/c/holder", 'h');
        if (row.keyTaken)
        {
            ASSERT_TRUE(m.getShortcutCollection().add(holder, false, false));
        }
        auto s = keyShortcut("S", "/c/s", 'h');
        // The key is changed directly on the shortcut, which is fine only because it is in no
        // collection yet and no index has to follow. Once it is indexed, `setShortcutInput` is the
        // call that moves the entry too.
        if (!row.keyTaken)
            s->getRawInput().setKey(keyInput('s', 1.0).getKey());
        auto& collection = *m.getCollection(row.collection);
        EXPECT_EQ(collection.add(s, row.notify, false), row.added);
        EXPECT_EQ(collection.getShortcuts().count(s), row.added ? 1u : 0u);
        // Holder and newcomer are counted apart: "user's on a taken key" gives 1 + 1 = 2,
        // "persistent on a taken key" 1 + 0 = 1, and plain "persistent" 0 + 1 = 1.
        EXPECT_EQ(m.getShortcutsForKey(s->getRawInput().getKey()).size(), (row.keyTaken ? 1u : 0u) + (row.added ? 1u : 0u));
        if (row.added)
        {
            EXPECT_EQ(s->getCollectionIndex(), row.collection);
            EXPECT_TRUE(collection.remove(s, row.notify));
        }
        // Runs in every row, after a successful removal as well as after a refused add. In both
        // cases the shortcut is not a member, so the call must return false and add no second
        // "removed" note.
        EXPECT_FALSE(collection.remove(s, row.notify));
        if (row.keyTaken)
            m.getShortcutCollection().remove(holder, false);
        // The persistent and reserved rows pass `notify` as true and still expect an empty list:
        // the flag has an effect only on the user's collection.
        EXPECT_EQ(delivered(), row.notes);
    }
}

TEST_F(ShortcutCollectionTest, LoadingReplacesTheMembersAndClearsTheSelection)
{
    auto& m = manager(1);
    auto old = keyShortcut("O", "/c/old", 'o');
    m.getShortcutCollection().add(old, false, false);
    info().select({ old }, false);
    // The `Other` element between the two shortcuts must be passed over without ending the load,
    // which is why exactly two members are expected.
    std::string text = R"(<ShortcutManager name="KeyboardShortcutManagerShortcuts">
        <Shortcut uniqueId="11" behaviour="0"><ShortcutPath name="InputPath" path="/c/a" translationType="1" allowedTranslationTypes="-1"/></Shortcut>
        <Other/>
        <Shortcut uniqueId="12" behaviour="0"><ShortcutPath name="InputPath" path="/c/b" translationType="1" allowedTranslationTypes="-1"/></Shortcut>
      </ShortcutManager>)";
    ASSERT_TRUE(m.readCollectionsFromText(text));
    const auto loaded = m.getShortcutCollection().getShortcuts();
    ASSERT_EQ(loaded.size(), 2u);
    // The loaded objects exist only from here on, so their names can be registered only after the
    // load. It must still happen before `delivered()`, whose text is expected to contain A and B.
    for (const auto& s : loaded)
        notes.names[s.get()] = s->getInputPath().getPath() == "/c/a" ? "A" : "B";
    // The clear removes the old member first (deselecting it), then each loaded one is announced
    // on its own, and the selection is cleared at the end.
    const Strings heard = delivered();
    ASSERT_EQ(heard.size(), 6u);
    EXPECT_EQ(Strings(heard.begin(), heard.begin() + 3), Strings({ "selection", "removed 1 O", "selection" }));
    EXPECT_EQ(qn::ShortcutSet(loaded), m.getShortcutCollection().getShortcuts());
    EXPECT_EQ(Strings(heard.begin() + 3, heard.begin() + 5), Strings({ "added 1 A", "added 1 B" }));
    EXPECT_EQ(heard[5], "selection");
    EXPECT_TRUE(info().getSelection().empty());

    zktest::LogCapture log;
    // The text breaks off inside a tag. Loading must fail before the old members are cleared, so
    // the collection still equals `loaded` and no note is sent.
    EXPECT_FALSE(m.readCollectionsFromText("<ShortcutManager name=\"KeyboardShortcutManagerShortcuts\"><Shortcut"));
    EXPECT_TRUE(log.containsText("the document does not parse"));
    EXPECT_EQ(m.getShortcutCollection().getShortcuts(), loaded);
    EXPECT_TRUE(delivered().empty());
}

TEST_F(ShortcutCollectionTest, FindShortcutComparesThePathTextOnly)
{
    auto& m = manager(1);
    // The path is built with an additional 4 that the lookups below never mention, and the
    // shortcut is still found by its text. The second argument of `findShortcut` is the option
    // index, so 2 matches and 1 does not, and the text is case-sensitive.
    auto s = std::make_shared<qn::KeyboardShortcut>(qn::Path("/c/t", 4, -1), keyInput('t', 1.0),
                                                    zk::Subtarget::createOption(2), "");
    m.getShortcutCollection().add(s, false, false);
    EXPECT_EQ(m.getShortcutCollection().findShortcut("/c/t", 2), s);
    EXPECT_EQ(m.getShortcutCollection().findShortcut("/c/t", 1), nullptr);
    EXPECT_EQ(m.getShortcutCollection().findShortcut("/c/T", 2), nullptr);
    EXPECT_EQ(m.getShortcutCollection().findByInputKey(s->getRawInput().getKey()), s);
}

TEST(ShortcutTargetTest, TargetsMatchByPathAndTheWidgetRules)
{
    const qn::Path p("/t/p", -1);
    const zk::Subtarget whole;
    const auto option = zk::Subtarget::createOption(2);
    // A component's subtarget is a different type from a shortcut's, and the distinction decides
    // the match: `wholeWidget` matches option 2 on the same path, while `whole` against another
    // shortcut subtarget is compared exactly.
    const zk::ComponentSubtarget wholeWidget;
    const struct
    {
        const char* name;
        qn::ShortcutTarget a, b;
        bool matches;
        bool aLess, bLess;
    } rows[] = {
        { "empty path matches nothing, itself included", { qn::Path(), whole, true }, { qn::Path(), whole, true }, false,
          false, false },
        { "same path and subtarget", { p, whole, true }, { p, whole, true }, true, false, false },
        { "a whole widget shows a choice-option shortcut", { p, wholeWidget, true }, { p, option, true }, true, false,
          false },
        { "two shortcut subtargets compare exactly", { p, whole, true }, { p, zk::Subtarget(zk::Subtarget::ChoiceOption), true },
          false, true, false },
        { "paths order first", { qn::Path("/t/a", -1), option, true }, { qn::Path("/t/b", -1), whole, true }, false, true,
          false },
        { "option index orders next", { p, zk::Subtarget::createOption(1), true }, { p, option, true }, false, true, false },
    };
    // Matching has to be symmetric, so it is checked both ways, while `less` may hold in one
    // direction at most. In "paths order first" the subtargets are option 2 against the whole, yet
    // `/t/a` sorts before `/t/b`, so the subtarget counts only when the paths are equal. An empty
    // path shows that two targets can be unordered and still not match.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.a.matches(row.b), row.matches);
        EXPECT_EQ(row.b.matches(row.a), row.matches);
        EXPECT_EQ(row.a.less(row.b), row.aLess);
        EXPECT_EQ(row.b.less(row.a), row.bLess);
    }
}

using ShortcutManagerTest = qntest::ManagerTest;

TEST_F(ShortcutManagerTest, LearningTakesPressesIntoTheOneSelectedShortcut)
{
    auto range = publish(std::make_shared<zk::ParamRange>("Learn", 0.0, zk::ValueRange<double>(0.0, 1.0)), "/m/learn");
    // A note-on with velocity 0 is a note-off by MIDI convention, so it is not learned. A
    // controller at 0 is an ordinary position of the control and is learned.
    const auto noteOn = [](int velocity) { return midiInput(juce::MidiMessage::noteOn(1, 60, juce::uint8(velocity))); };
    const auto cc = [](int value) { return midiInput(juce::MidiMessage::controllerEvent(1, 7, value)); };
    const struct
    {
        const char* name;
        int type;
        qn::RawInputMessage input;
        bool learned;
    } rows[] = {
        { "a key press", 1, keyInput('q', 1.0), true },
        { "a key release", 1, keyInput('q', 0.0), false },
        { "a note-on", 2, noteOn(90), true },
        { "a note-on without velocity", 2, noteOn(0), false },
        { "a controller at 0", 2, cc(0), true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto& m = manager(row.type);
        info().setMappingMode(row.type);
        // The blank shortcut belongs to no collection yet. Learning has to give it the key and
        // also add it to the user's collection, which the two checks after the input verify
        // separately.
        auto blank = m.createShortcut(qn::Path("/m/learn", -1), qn::ShortcutMappingInfo::blankInput(row.type),
                                      zk::Subtarget(), "");
        info().setSelection({ blank }, false);
        EXPECT_TRUE(m.isLearning());
        // The result is true even for the releases that are not learned: while learning, the
        // manager consumes the input either way.
        EXPECT_TRUE(m.handleInput(row.input));
        EXPECT_EQ(m.getShortcutCollection().getShortcuts().count(blank), row.learned ? 1u : 0u);
        EXPECT_EQ(blank->getRawInput().getKey() == row.input.getKey(), row.learned);
        // Learning reaches no parameter.
        EXPECT_TRUE(capture.drain().empty());
        // Mapping is switched off while the manager still exists, and quietly; notes left over
        // from the row are then thrown away so they cannot leak into the next one.
        info().setMappingModeQuietly(0);
        managers.clear();
        notes.take();
    }
}

TEST_F(ShortcutManagerTest, MappingSwallowsInputUnlessItIsReserved)
{
    auto range = publish(std::make_shared<zk::ParamRange>("Swallow", 0.0, zk::ValueRange<double>(0.0, 1.0)), "/m/sw");
    range->setValueNormalized(0.2, zk::ValueChangeInfo());
    auto& m = manager(1);
    auto user = keyShortcut("U", "/m/sw", 'u');
    auto reserved = keyShortcut("R", "/m/sw", 'r');
    m.getShortcutCollection().add(user, false, false);
    m.getReservedCollection().add(reserved, false, false);
    // This shortcut is only ever selected, never added. If a row learned by mistake, it would turn
    // up in the user's collection, and the checks below look for exactly that.
    auto other = keyShortcut("O", "/m/other", 'o');
    const struct
    {
        const char* name;
        qn::ShortcutSet selection;
        int key;
        bool reaches;
    } rows[] = {
        { "nothing selected", {}, 'u', false },
        { "two selected", { user, other }, 'u', false },
        { "a reserved key with nothing selected", {}, 'r', true },
        { "a reserved key with one selected", { other }, 'r', true },
    };
    info().setMappingMode(1);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row starts from 0.2, whatever value a reserved key left behind in the row before.
        range->setValueNormalized(0.2, zk::ValueChangeInfo());
        info().setSelection(row.selection, false);
        // With two selected, `user` is one of them and could be given a new key. Comparing its key
        // before and after shows that learning needs exactly one selected shortcut, not at least
        // one.
        const auto before = user->getRawInput().getKey();
        EXPECT_TRUE(m.handleInput(keyInput(row.key, 1.0)));
        EXPECT_EQ(user->getRawInput().getKey(), before);
        EXPECT_EQ(other->getCollectionIndex(), 0);
        EXPECT_EQ(m.getShortcutCollection().getShortcuts().count(other), 0u);
        EXPECT_EQ(capture.drain(), row.reaches ? Strings({ "user 1", "norm 1", "user 0" }) : Strings());
    }
    // Outside mapping the same `u` press reaches the parameter, and a key without a shortcut
    // returns false. During mapping a swallowed key returned true, so the result means "consumed",
    // not "a parameter changed".
    info().setMappingMode(0);
    range->setValueNormalized(0.2, zk::ValueChangeInfo());
    EXPECT_TRUE(m.handleInput(keyInput('u', 1.0)));
    EXPECT_EQ(capture.drain(), Strings({ "user 1", "norm 1", "user 0" }));
    EXPECT_FALSE(m.handleInput(keyInput('z', 1.0)));
}

TEST_F(ShortcutManagerTest, OneKeyOnSeveralParametersGivesEachItsPlaceInTheGroup)
{
    std::vector<std::shared_ptr<zk::ParamRange>> ranges;
    for (const char* p : { "/g/a", "/g/b", "/g/c" })
        ranges.push_back(publish(std::make_shared<zk::ParamRange>("Group", 0.0, zk::ValueRange<double>(0.0, 1.0)), p));
    // A lone shortcut carries no group mark. With several, the first gets g4, the last g8 and
    // those between g2, so three shortcuts give 4, 2, 8 and two give 4, 8. The captured lines hold
    // no path, so the table fixes the sequence of marks but not which parameter gets which.
    const struct
    {
        const char* name;
        std::vector<const char*> paths;
        Strings expected;
    } rows[] = {
        { "one", { "/g/a" }, { "user 1", "norm 1", "user 0" } },
        { "two", { "/g/b", "/g/a" },
          { "user 1 g4", "norm 1 g4", "user 0 g4", "user 1 g8", "norm 1 g8", "user 0 g8" } },
        { "three", { "/g/c", "/g/a", "/g/b" },
          { "user 1 g4", "norm 1 g4", "user 0 g4", "user 1 g2", "norm 1 g2", "user 0 g2", "user 1 g8", "norm 1 g8",
            "user 0 g8" } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        for (const auto& r : ranges)
            r->setValueNormalized(0.2, zk::ValueChangeInfo());
        auto& m = manager(1);
        for (const char* p : row.paths)
            m.getShortcutCollection().add(keyShortcut(p, p, 'g'), false, false);
        EXPECT_TRUE(m.handleInput(keyInput('g', 1.0)));
        EXPECT_EQ(capture.drain(), row.expected);
        // Without this the shortcuts of the earlier row would stay under `g` and enlarge the next
        // group, which would shift the marks.
        managers.clear();
    }
}

TEST_F(ShortcutManagerTest, RemovalMovesTheSelectionAndBringsPersistentKeysBack)
{
    auto& m = manager(1);
    auto first = keyShortcut("F", "/r/p", 'f');
    auto second = keyShortcut("S", "/r/p", 's');
    auto elsewhere = keyShortcut("E", "/r/q", 'e');
    for (const auto& s : { first, second, elsewhere })
        m.getShortcutCollection().add(s, false, false);
    info().setSelection({ first }, false);
    // The selection moves to `second` because it has the same path `/r/p`; `elsewhere`, on `/r/q`,
    // is not taken up.
    EXPECT_TRUE(m.removeShortcut(first, true));
    EXPECT_EQ(info().getSelection(), qn::ShortcutSet({ second }));
    EXPECT_EQ(delivered(), Strings({ "selection", "removed 1 F", "selection", "selection" }));
    info().setSelection({ elsewhere }, false);
    EXPECT_TRUE(m.removeShortcut(elsewhere, false));
    EXPECT_TRUE(info().getSelection().empty());

    // A persistent shortcut out of the index comes back when its key is left empty.
    auto persistent = keyShortcut("P", "/r/persistent", 'k');
    ASSERT_TRUE(m.getPersistentCollection().add(persistent, false, false));
    // User shortcuts may join a key that a persistent one already holds, so three shortcuts sit
    // under `k` here. Unindexing the persistent one then leaves it in its collection but out of
    // reach of the key lookup.
    auto u1 = keyShortcut("1", "/r/u1", 'k');
    auto u2 = keyShortcut("2", "/r/u2", 'k');
    m.getShortcutCollection().add(u1, false, false);
    m.getShortcutCollection().add(u2, false, false);
    ASSERT_TRUE(m.unindexShortcut(persistent));
    // Drops the notes queued so far, so the checks below see only what the next removals cause.
    delivered();
    // With false the removal itself is not announced. `u2` still holds the key, so the persistent
    // shortcut stays out of the index.
    EXPECT_TRUE(m.removeShortcut(u1, false));
    EXPECT_EQ(m.getShortcutsForKey(persistent->getRawInput().getKey()), std::vector<std::shared_ptr<qn::Shortcut>>({ u2 }));
    EXPECT_TRUE(delivered().empty());
    // Now the key is empty and the persistent shortcut is indexed again. That is announced as an
    // addition even though the removal was quiet, and although adding to the persistent collection
    // sends no note.
    EXPECT_TRUE(m.removeShortcut(u2, false));
    EXPECT_EQ(m.getShortcutsForKey(persistent->getRawInput().getKey()),
              std::vector<std::shared_ptr<qn::Shortcut>>({ persistent }));
    EXPECT_EQ(delivered(), Strings({ "added 1 P" }));
    // Reserved shortcuts stay.
    auto reserved = keyShortcut("R", "/r/reserved", 'x');
    m.getReservedCollection().add(reserved, false, false);
    EXPECT_FALSE(m.removeShortcut(reserved, true));
    EXPECT_FALSE(m.removeShortcuts({ reserved }));
    EXPECT_EQ(m.getReservedCollection().getShortcuts().count(reserved), 1u);
}

TEST_F(ShortcutManagerTest, PathsLinkBothWaysAndUnlinkTogether)
{
    const qn::Path a("/l/a", -1), b("/l/b", -1), c("/l/c", -1);
    const auto texts = [](const std::vector<qn::Path>& paths) {
        Strings out;
        for (const auto& p : paths)
            out.push_back(p.getPath());
        return out;
    };
    // The link calls are static and need no manager. Unlinking `b` dissolves the whole group, so
    // the link between `a` and `c` goes as well and this test leaves none of its links behind.
    qn::ShortcutManager::linkPaths({ a, b, c });
    EXPECT_EQ(texts(qn::ShortcutManager::getLinkedPaths(a)), Strings({ "/l/b", "/l/c" }));
    EXPECT_EQ(texts(qn::ShortcutManager::getLinkedPaths(b)), Strings({ "/l/a", "/l/c" }));
    qn::ShortcutManager::unlinkPath(b);
    for (const auto& p : { a, b, c })
        EXPECT_TRUE(qn::ShortcutManager::getLinkedPaths(p).empty()) << p.getPath();
}

TEST_F(ShortcutManagerTest, ReindexingAndRekeyingTellTheirListeners)
{
    OutputDouble output;
    auto& m = manager(1, &output);
    auto x = keyShortcut("X", "/i/x", 'x');
    auto y = keyShortcut("Y", "/i/y", 'y');
    // Only `x` gets an output path, so only `x` is passed to the output manager; `y` is added to
    // the same collection without a call.
    x->setOutputPath(x->getInputPath());
    m.getShortcutCollection().add(x, false, false);
    m.getShortcutCollection().add(y, false, false);
    EXPECT_EQ(output.calls, Strings({ "add /i/x" }));
    output.calls.clear();

    // Copies taken before the change. `reindexPaths` expects shortcuts that already carry their
    // new path, each paired with the old one, which could no longer be read from the shortcut
    // afterwards.
    const qn::Path oldX = x->getInputPath(), oldY = y->getInputPath();
    x->setInputPath(qn::Path("/i/x2", -1));
    y->setInputPath(qn::Path("/i/y2", -1));
    m.reindexPaths({ { oldX, x }, { oldY, y } });
    // Both moves arrive in a single note, not one for each shortcut.
    EXPECT_EQ(delivered(), Strings({ "paths 1 /i/x>/i/x2 /i/y>/i/y2" }));
    EXPECT_EQ(m.findShortcuts(qn::Path("/i/x2", -1)), std::vector<std::shared_ptr<qn::Shortcut>>({ x }));
    EXPECT_TRUE(m.findShortcuts(oldX).empty());
    // The test never set this path: reindexing carried the output path along with the input path
    // it was equal to.
    EXPECT_EQ(x->getOutputPath().getPath(), "/i/x2");

    // Kept as text before the rekeying, because the shortcut describes its new key afterwards.
    const std::string oldDescription = x->getRawInput().getDescription();
    // The order matters to the feedback: the off value goes out for the old input first, then the
    // current value is sent once the shortcut holds the new one.
    m.setShortcutInput(x, keyInput('w', 1.0));
    EXPECT_EQ(output.calls, Strings({ "off " + oldDescription, "current " + keyInput('w', 1.0).getDescription() }));
    EXPECT_EQ(m.getShortcutsForKey(keyInput('w', 1.0)), std::vector<std::shared_ptr<qn::Shortcut>>({ x }));
    EXPECT_TRUE(m.getShortcutsForKey(keyInput('x', 1.0)).empty());
    EXPECT_EQ(delivered(), Strings({ "changed 1 X" }));
    // The same key again changes nothing.
    m.setShortcutInput(x, keyInput('w', 1.0));
    EXPECT_EQ(output.calls.size(), 2u);
    EXPECT_TRUE(delivered().empty());
}

TEST_F(ShortcutManagerTest, DispatchReachesExactlyTheShortcutsUnderTheKeyWhateverTheIndexHolds)
{
    // A shortcut a letter, on the letter's key; a letter given again is one more on that key.
    const struct
    {
        const char* name;
        std::string letters;
    } rows[] = {
        { "no shortcut", "" },
        { "one", "m" },
        { "two", "dm" },
        { "three on one key between two", "bkkkx" },
        { "sixteen", "abcdefghijklmnop" },
        { "thirty-three, some keys shared", "aabcdeffghijklmnopqrstuvwxyyzzzzz" },
        { "twenty on the key in the middle of forty", "abcdefghij" + std::string(20, 'k') + "lmnopqrstu" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto& m = manager(1);
        // A list of pairs, not a map, because a repeated letter must keep each of its shortcuts.
        // It also holds them alive independently of the manager while the counts are read.
        std::vector<std::pair<char, std::shared_ptr<CountingShortcut>>> added;
        for (const char letter : row.letters)
        {
            added.emplace_back(letter, countingShortcut(letter));
            ASSERT_TRUE(m.getShortcutCollection().add(added.back().second, false, false));
        }
        // Keys before the first, between, at both ends and after the last.
        for (char code = 'a' - 1; code <= 'z' + 1; ++code)
        {
            // The codes run from one before `a` to one after `z`, so lookups that fall off either
            // end of the index are covered as well as gaps between keys.
            const bool under = row.letters.find(code) != std::string::npos;
            EXPECT_EQ(m.dispatchInput(keyInput(code, 1.0)), under) << code;
            // Checking all the shortcuts after each key catches wrong hits as well as misses and
            // doubles. For "bkkkx", code `k` must leave 1 on each of the three `k` shortcuts and 0
            // on `b` and `x`. The counts then go back to 0 for the next code.
            for (auto& [letter, s] : added)
            {
                EXPECT_EQ(s->inputs, letter == code ? 1 : 0) << code << " reached " << letter;
                s->inputs = 0;
            }
        }
        managers.clear();
    }
}

TEST_F(ShortcutManagerTest, DispatchFollowsRemovalRekeyingAndAdditionAndLetsARemovedShortcutGo)
{
    auto& m = manager(1);
    auto a = countingShortcut('a');
    auto b = countingShortcut('b');
    auto c = countingShortcut('c');
    for (const auto& s : { a, b, c })
        ASSERT_TRUE(m.getShortcutCollection().add(s, false, false));
    // Dispatching once before the removal makes sure that `b` has really been looked up and
    // reached, so a reference kept by dispatch would be noticed below.
    EXPECT_TRUE(m.dispatchInput(keyInput('b', 1.0)));
    EXPECT_EQ(b->inputs, 1);

    const std::weak_ptr<qn::Shortcut> removed = b;
    EXPECT_TRUE(m.removeShortcut(b, false));
    // Gives up the test's own reference. The weak pointer can be expired only if neither the
    // manager nor its dispatch index still owns the shortcut.
    b.reset();
    EXPECT_TRUE(removed.expired()) << "a shortcut dispatch once reached outlives its removal";
    EXPECT_FALSE(m.dispatchInput(keyInput('b', 1.0)));

    // Rekeying has to move the entry: the old key must find nothing and the new one must reach the
    // same object.
    m.setShortcutInput(a, keyInput('z', 1.0));
    EXPECT_FALSE(m.dispatchInput(keyInput('a', 1.0)));
    EXPECT_TRUE(m.dispatchInput(keyInput('z', 1.0)));
    EXPECT_EQ(a->inputs, 1);

    // A newcomer takes over the key that `a` gave up. In the end `a` still stands at 1, from the
    // `z` press alone, so the press on `a` went to `d` only.
    auto d = countingShortcut('a');
    ASSERT_TRUE(m.getShortcutCollection().add(d, false, false));
    EXPECT_TRUE(m.dispatchInput(keyInput('a', 1.0)));
    EXPECT_TRUE(m.dispatchInput(keyInput('c', 1.0)));
    EXPECT_EQ(d->inputs, 1);
    EXPECT_EQ(c->inputs, 1);
    EXPECT_EQ(a->inputs, 1);
}

using MappingInfoTest = qntest::ManagerTest;

TEST_F(MappingInfoTest, ModesCarryTheSelectionOverToTheNewKind)
{
    auto& keys = manager(1);
    auto& midi = manager(2);
    EXPECT_EQ(set->getActiveType(), 0);
    info().requestMappingMode(2);
    EXPECT_EQ(set->getActiveType(), 2);
    EXPECT_EQ(info().getActiveManager(), &midi);
    // Requesting the mode that is already active switches mapping off, so the second 2 gives 0 and
    // leaves 2 as the previous mode. `setMappingMode` is used below where a definite mode is
    // wanted.
    info().requestMappingMode(2);
    EXPECT_EQ(info().getMappingMode(), 0);
    EXPECT_EQ(info().getPreviousMappingMode(), 2);
    EXPECT_EQ(delivered(), Strings({ "mode 2", "mode 0" }));

    // A counterpart of the new kind is selected.
    auto keyOnP = keyShortcut("K", "/x/p", 'p');
    keys.getShortcutCollection().add(keyOnP, false, false);
    auto midiOnP = midi.createShortcut(qn::Path("/x/p", -1), qn::ShortcutMappingInfo::blankInput(2), zk::Subtarget(), "");
    midi.getShortcutCollection().add(midiOnP, false, false);
    info().setMappingMode(2);
    info().setSelection({ midiOnP }, false);
    // The counterpart is found by path: `midiOnP` and `keyOnP` are both on `/x/p`. Only the two
    // modes are announced, so a listener must reread the selection when the mode changes.
    info().setMappingMode(1);
    EXPECT_EQ(info().getSelection(), qn::ShortcutSet({ keyOnP }));
    EXPECT_EQ(delivered(), Strings({ "mode 2", "mode 1" }));

    // Without one, a blank shortcut in no collection.
    auto midiOnQ = midi.createShortcut(qn::Path("/x/q", -1), qn::ShortcutMappingInfo::blankInput(2),
                                       zk::Subtarget::createOption(1), "");
    info().setMappingMode(2);
    info().setSelection({ midiOnQ }, false);
    info().setMappingMode(1);
    const auto blank = info().getFirstSelected();
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->getInputPath().getPath(), "/x/q");
    EXPECT_EQ(blank->getSubtarget().getOptionIndex(), 1);
    EXPECT_EQ(blank->getRawInput().getKind(), qn::Keyboard);
    EXPECT_EQ(keys.getShortcutCollection().getShortcuts().count(blank), 0u);
    delivered();

    // Two without counterparts: the selection goes, and says so before the mode does.
    auto midiOnR = midi.createShortcut(qn::Path("/x/r", -1), qn::ShortcutMappingInfo::blankInput(2), zk::Subtarget(), "");
    info().setMappingMode(2);
    info().setSelection({ midiOnQ, midiOnR }, false);
    // Clears the notes of the set-up, so that the comparison below holds only those of the switch
    // to mode 1.
    delivered();
    info().setMappingMode(1);
    EXPECT_TRUE(info().getSelection().empty());
    EXPECT_EQ(delivered(), Strings({ "selection", "mode 1" }));

    // Leaving mapping keeps the selection.
    info().setSelection({ keyOnP }, false);
    info().setMappingMode(0);
    EXPECT_EQ(info().getSelection(), qn::ShortcutSet({ keyOnP }));
    delivered();
    // The same set again counts as no change: the result is false and nothing is sent, even with
    // notification requested.
    EXPECT_FALSE(info().setSelection({ keyOnP }, true));
    EXPECT_TRUE(delivered().empty());
    EXPECT_TRUE(info().setSelection({ keyOnP, midiOnR }, true));
    EXPECT_EQ(delivered(), Strings({ "selection" }));
}

TEST_F(MappingInfoTest, ManagersLeaveTheTableWithTheirDestruction)
{
    // The set's own keyboard, MIDI and OSC managers; the test's take the places of the first two.
    EXPECT_EQ(set->getManagers().size(), 3u);
    auto& keys = manager(1);
    auto& midi = manager(2);
    // The set answers with the managers registered in the table, not with the ones it built
    // itself, so the test's two appear under types 1 and 2.
    EXPECT_EQ(set->getManagers(), (std::vector<qn::ShortcutManager*>{ &keys, &midi, set->getManager(4) }));
    EXPECT_EQ(set->getManager(8), nullptr);
    managers.clear();
    // Each took its type's entry with it; the OSC manager's stays.
    EXPECT_EQ(info().getNumManagers(), 1u);
    EXPECT_NE(set->getManager(4), nullptr);
    // The set's own keyboard manager does not move back into the place it lost, so type 1 stays
    // empty after the replacement is destroyed.
    EXPECT_EQ(set->getManager(1), nullptr);
}

TEST(ShortcutContextTest, TablesNameTypesAndFollowTheCurrentContext)
{
    // Before any context is current, its type cannot be set.
    qn::setCurrentContextTranslationType(4);
    // Holds only while no context has been made current in this process, so a test that calls
    // `setCurrentContext` must not run before this one. The -1 stands for no type, and the 4 set
    // above is simply dropped.
    EXPECT_EQ(qn::getCurrentContextTranslationType(), -1);
    EXPECT_EQ(qn::getTranslationTypeName(7), "Unkown context!");
    qn::ShortcutContextDefiner definer("Browser", 2, 3);
    EXPECT_EQ(qn::getTranslationTypeName(-1), "Parent Determined");
    EXPECT_EQ(qn::getContextTranslationType(definer), 2);
    // Here -1 means "use the definer's own", giving 2 for the type and 3 for the allowed types; a
    // definite type such as 8 passes through unchanged.
    EXPECT_EQ(definer.getTranslationType(-1), 2);
    EXPECT_EQ(definer.getTranslationType(8), 8);
    EXPECT_EQ(definer.getAllowedTranslationTypes(-1), 3);
    qn::setCurrentContext(definer);
    qn::setCurrentContextTranslationType(4);
    EXPECT_EQ(qn::getCurrentContextTranslationType(), 4);
    // Setting the type of the current context changes the entry found under its name: "Browser"
    // was defined with 2 and now gives 4. A name without an entry gives -1.
    EXPECT_EQ(qn::getContextTranslationType("Browser"), 4);
    EXPECT_EQ(qn::getContextTranslationType("Nowhere"), -1);
}

} // namespace
