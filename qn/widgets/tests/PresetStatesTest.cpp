// The preset-state functions over a real list of conversion settings snapshots: the display
// order, saving and replacing under a name, applying by name, and cleaning typed names.

#include "qn/widgets/QNPresetStates.h"

#include "qn/conversion/QNConversionSettings.h"
#include "params/xml/ZKXmlStates.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

std::vector<std::string> namesOf(const std::deque<zk::XmlState*>& states)
{
    std::vector<std::string> names;
    for (const zk::XmlState* state : states)
        names.push_back(state->getName());
    return names;
}

// The name is written into the settings as well as given to the state. With asDefault the state
// becomes the list's default instead of an ordinary entry.
void push(zk::XmlStates& list, const std::string& name, bool asDefault = false)
{
    qn::ConversionSettings settings;
    settings.name = name;
    if (asDefault)
        list.pushDefault(settings, name, true, false);
    else
        list.pushState(settings, name, true, false);
}

TEST(PresetStatesTest, SortingPutsNamesInCaseBlindOrderWithTheDefaultOptionallyFirst)
{
    struct Case
    {
        const char* name;
        bool withDefault; // Main as the list's default
        bool defaultFirst;
        std::vector<std::string> expected;
    };
    // A state named "Default" never appears as an ordinary entry. With the flag, the first place
    // goes to the list's own default, Main, and only a list without one puts the state named
    // "Default" there. Without the flag both are left out.
    const std::vector<Case> cases = {
        { "without the flag", true, false, { "Alpha", "alpha 2", "beta" } },
        { "with the flag", true, true, { "Main", "Alpha", "alpha 2", "beta" } },
        { "no default, the state named Default first", false, true, { "Default", "Alpha", "alpha 2", "beta" } },
        { "no default, without the flag", false, false, { "Alpha", "alpha 2", "beta" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        zk::XmlStates list;
        push(list, "beta");
        push(list, "Alpha");
        // Pushed in the middle, so that its place at the front cannot come from the insertion
        // order.
        push(list, "Default");
        if (c.withDefault)
            push(list, "Main", true);
        push(list, "alpha 2");
        EXPECT_EQ(namesOf(qn::sortPresetStates(list, c.defaultFirst)), c.expected);
    }
}

// Names equal but for case are ordered by their characters, "A" before "a". Both insertion orders
// must therefore give the same result, which a sort that merely kept ties as inserted would fail
// for the first list.
TEST(PresetStatesTest, NamesDifferingOnlyInCaseAreBothKeptInAStableOrder)
{
    for (const std::vector<std::string>& adding :
         { std::vector<std::string>{ "alpha", "Alpha", "b" }, std::vector<std::string>{ "b", "Alpha", "alpha" } })
    {
        zk::XmlStates list;
        for (const std::string& name : adding)
            push(list, name);
        EXPECT_EQ(namesOf(qn::sortPresetStates(list, false)), (std::vector<std::string>{ "Alpha", "alpha", "b" }));
    }
}

TEST(PresetStatesTest, ApplyingByNameReadsOnlyAStateTheListHas)
{
    zk::XmlStates list;
    qn::ConversionSettings stored;
    stored.bitDepth = 24ul;
    list.pushState(stored, "Deep", true, false);

    qn::ConversionSettings object;
    // Differs from the stored 24, so a failed lookup that still wrote to the object would show.
    object.bitDepth = 16ul;
    EXPECT_FALSE(qn::applyPresetByName(object, list, "Shallow"));
    EXPECT_EQ(object.bitDepth, 16ul);
    // The only state came in through pushState, which makes no default.
    EXPECT_FALSE(qn::applyDefaultPreset(object, list)) << "the list has no default";
    EXPECT_EQ(object.bitDepth, 16ul);
    EXPECT_TRUE(qn::applyPresetByName(object, list, "Deep"));
    EXPECT_EQ(object.bitDepth, 24ul);
}

TEST(PresetStatesTest, SavingUnderANameReplacesEveryStateOfThatName)
{
    zk::XmlStates list;
    push(list, "Same");
    push(list, "Same");
    push(list, "Main", true);

    qn::ConversionSettings object;
    object.sampleRate = 48000.0;
    qn::savePresetState(object, list, "Same");
    // Three states went in; both named "Same" give way to the one saved, which leaves it and Main.
    EXPECT_EQ(list.getNumStates(true), 2u);
    qn::ConversionSettings read;
    ASSERT_TRUE(qn::applyPresetByName(read, list, "Same"));
    EXPECT_EQ(read.sampleRate, 48000.0);

    // Replaces the default in place of adding to it: the count stays 2 and the new state is again
    // the default.
    qn::saveDefaultPresetState(object, list, "Main");
    EXPECT_EQ(list.getNumStates(true), 2u);
    ASSERT_TRUE(list.getDefaultStateName().has_value());
    EXPECT_EQ(*list.getDefaultStateName(), "Main");

    // A ready snapshot put back under a taken name removes the other one, and keeps itself.
    std::shared_ptr<zk::XmlState> same = list.getStateByName("Same").lock();
    ASSERT_TRUE(same);
    // The shared pointer taken above keeps the snapshot alive once the list drops it. Taking it
    // out first leaves Main alone in the list, so the replacement ends with one state. The
    // snapshot enters as an ordinary state, and the default goes with the old Main.
    list.removeStateById(same->getUniqueId());
    same->setName("Main", true);
    qn::replacePresetState(same, list, "Main");
    EXPECT_EQ(list.getNumStates(true), 1u);
    EXPECT_FALSE(list.hasDefault());
    EXPECT_EQ(list.getStateByName("Main").lock(), same);
}

TEST(PresetStatesTest, TypedNamesLoseWhatFileNamesForbid)
{
    struct Case
    {
        // A std::string, because one case carries a NUL inside the text.
        std::string typed;
        std::string cleaned;
    };
    // Forbidden characters are dropped, not substituted, and dots go wherever they stand, so
    // "../x" becomes "x" and a name of dots alone becomes empty. Control characters go too, while
    // spaces and non-ASCII letters stay. The explicit length 8 (3 + 1 + 4) carries the text past
    // its NUL.
    const std::vector<Case> cases = {
        { "Plain Name", "Plain Name" },
        { "a/b\\c:d?e<f>g|h,i.j", "abcdefghij" },
        { "..", "" },
        { ".", "" },
        { "../x", "x" },
        { std::string("nul\0byte", 8), "nulbyte" },
        { "tab\tnew\nline\x7f", "tabnewline" },
        { "/\t.", "" },
        { "Ünïcode ok", "Ünïcode ok" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(qn::cleanPresetName(c.typed), c.cleaned) << "typed \"" << c.typed << "\"";
}

} // namespace
