/*
 * Checks a 32-bit word that packs a mode, a type and option flags, and the effective word derived
 * from it by rules that depend on the type. The tests build words with word(), hand them to the
 * class, and compare what it reports with tables of literal values and with expectedEffective(), a
 * second writing of the same rules. The requested word keeps options the current type cannot use,
 * so they can come back when the type changes. Fixed rows come first, then random sequences of
 * operations, then the XML attribute that stores the requested word.
 */
#include "tarnel/coreext/ZKInputBehaviour.h"

#include "core/xml/ZKXmlUtils.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using B = zk::InputBehaviour;

// Mode takes bits 0 to 1, type bits 2 to 9, options bits 10 to 25 and spare bits 26 to 31. Nothing
// is masked, so an argument too large for its field would run into the next one. word(1, 7, 0x001)
// is 1 + 28 + 1024 = 1053.
uint32_t word(uint32_t mode, uint32_t type, uint32_t options, uint32_t spare = 0)
{
    return mode | (type << 2) | (options << 10) | (spare << 26);
}

// The per-type rules written out once more from their table, to check the class against.
uint32_t expectedEffective(uint32_t requested)
{
    // The spare bits are not picked up here, so the word returned has them at zero.
    const uint32_t m = requested & 3, t = (requested >> 2) & 0xFF, o = (requested >> 10) & 0xFFFF;
    uint32_t mode = m, options = o;
    const bool momentary = o & 0x001, button = o & 0x040, encoder = o & 0x030;
    // Only mode 2 filters the flags; any other mode keeps them all when momentary is set and none
    // otherwise.
    if (t <= 1)
        options = m == 2 ? (o & 0x38e) : momentary ? o : 0;
    else if (t <= 4 && button)
        options = m == 2 ? ((o & 0x38e) | 0x040) : momentary ? o : 0x040;
    else if (t <= 4)
    {
        // Without the button flag these types are forced to mode 2 whatever was requested.
        mode = 2;
        // Flag 0x800 survives only beside an encoder flag: 0x812 stays whole, while 0x802 is cut
        // to 0x002.
        options = o & (encoder ? 0x872 : 0x072);
    }
    else if (t == 5)
    {
        mode = 2;
        options = o & 0x002;
    }
    else if (t == 6)
    {
        mode = 2;
        options = o & 0x580;
    }
    // Types from 7 up match no branch, so their mode and options pass through as requested.
    return mode | (t << 2) | (options << 10);
}

// A row per line of the rules' table and per edge case.
TEST(InputBehaviourTest, EffectiveWordFollowsTheRulesOfEachType)
{
    const struct
    {
        const char* name;
        // The word handed to the class, followed by the mode and options it should report once the
        // rules are applied.
        uint32_t requested;
        uint32_t mode, options;
    } cases[] = {
        { "key continuous keeps 0x38e", word(2, B::Key, 0xFFF), 2, 0x38e },
        { "note continuous keeps 0x38e", word(2, B::Note, 0x0A6), 2, 0x086 },
        { "key toggle with momentary keeps all", word(0, B::Key, 0x803), 0, 0x803 },
        { "note set with momentary keeps all", word(1, B::Note, 0xFFF), 1, 0xFFF },
        { "key toggle without momentary drops all", word(0, B::Key, 0x002), 0, 0 },
        { "note set without momentary drops all", word(1, B::Note, 0xFFE), 1, 0 },
        { "controller button continuous", word(2, B::Controller, 0x041 | 0x800), 2, 0x040 },
        { "controller button continuous keeps 0x38e", word(2, B::PitchBend, 0x040 | 0x084), 2, 0x0C4 },
        { "controller button toggle with momentary", word(0, B::Controller14Bit, 0xFFF), 0, 0xFFF },
        { "controller button set without momentary", word(1, B::Controller, 0x0C2), 1, 0x040 },
        { "controller encoder keeps 0x872", word(0, B::Controller, 0x010 | 0x800 | 0x002 | 0x080), 2, 0x812 },
        { "pitch bend direction encoder", word(1, B::PitchBend, 0x020 | 0x800), 2, 0x820 },
        { "controller plain keeps 0x072", word(0, B::Controller, 0x802 | 0x004), 2, 0x002 },
        { "DMX keeps invert only", word(0, B::DMX, 0xFFF), 2, 0x002 },
        { "OSC keeps steps and multiply", word(1, B::OSC, 0xFFF), 2, 0x580 },
        { "type 7 kept", word(3, 7, 0xFFFF), 3, 0xFFFF },
        { "type 255 kept", word(1, 255, 0x1234), 1, 0x1234 },
        { "new value", 0, 0, 0 },
        { "spare bits never effective", word(2, B::Controller, 0x010, 0x3F), 2, 0x010 },
    };
    for (const auto& c : cases)
    {
        const B b(c.requested);
        EXPECT_EQ(b.getMode(), c.mode) << c.name;
        EXPECT_EQ(b.getOptions(), c.options) << c.name;
        // The rules change mode and options but leave the type alone, so the expected type comes
        // straight from the request.
        EXPECT_EQ(b.getType(), (c.requested >> 2) & 0xFF) << c.name;
        EXPECT_EQ(b.getEffective() >> 26, 0u) << c.name;
        // Compares the helper with the class on rows whose results are also given literally, so
        // that the random test below can lean on the helper.
        EXPECT_EQ(b.getEffective(), expectedEffective(c.requested)) << c.name;
        EXPECT_EQ(b.getRequested(), c.requested) << c.name;
    }
}

// The steps of a row act on one object, so each starts from what the last one left. Options 0x810
// on a controller are hidden under note and OSC yet return with the controller. A mode forced by
// DMX is different: it replaces the requested one, so going back to key still gives 2.
TEST(InputBehaviourTest, OperationsKeepTheRequestedChoices)
{
    struct Step
    {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        bool (*apply)(B&);
        // The first two are the effective values; the third is what the requested word holds,
        // which may be more.
        uint32_t mode, options, requestedOptions;
    };
    const struct
    {
        const char* name;
        uint32_t start;
        std::vector<Step> steps;
    } cases[] = {
        { "momentary brings invert back", word(0, B::Key, 0x002),
          { { "add momentary", [](B& b) { return b.addOptions(B::Momentary); }, 0, 0x003, 0x003 } } },
        { "DMX makes the mode continuous for good", word(0, B::Key, 0),
          { { "to DMX", [](B& b) { return b.setType(B::DMX); }, 2, 0, 0 },
            { "back to key", [](B& b) { return b.setType(B::Key); }, 2, 0, 0 } } },
        { "a controller becomes a button", word(0, B::Controller, 0),
          { { "add button", [](B& b) { return b.addOptions(B::ControllerAsButton); }, 0, 0x040, 0x040 } } },
        { "encoder with wrap across types", word(2, B::Controller, 0x810),
          { { "to note", [](B& b) { return b.setType(B::Note); }, 2, 0, 0x810 },
            { "to OSC", [](B& b) { return b.setType(B::OSC); }, 2, 0, 0x810 },
            { "back to controller", [](B& b) { return b.setType(B::Controller); }, 2, 0x810, 0x810 } } },
        { "increment replaces decrement", word(2, B::Key, 0x100),
          { { "add increment", [](B& b) { return b.addOptions(B::Increment); }, 2, 0x080, 0x080 } } },
        { "relative clears increment, not multiply", word(2, B::Key, 0x480),
          { { "add relative", [](B& b) { return b.addOptions(B::Relative); }, 2, 0x004, 0x404 } } },
        { "flags given together stay together", word(2, B::Key, 0),
          { { "add both", [](B& b) { return b.addOptions(B::Increment | B::Decrement); }, 2, 0x180, 0x180 } } },
        { "signed encoder replaces direction and relative", word(2, B::Controller, 0x02C),
          { { "add signed", [](B& b) { return b.addOptions(B::SignedEncoder); }, 2, 0x010, 0x010 } } },
        { "spare bits survive clearOptions", word(2, B::Controller, 0x012, 0x2A),
          { { "clear options", [](B& b) { return b.clearOptions(); }, 2, 0, 0 },
            { "set options on", [](B& b) { return b.setOptions(B::Invert, true); }, 2, 0x002, 0x002 },
            { "set options off", [](B& b) { return b.setOptions(B::Invert, false); }, 2, 0, 0 } } },
    };
    for (const auto& c : cases)
    {
        B b(c.start);
        const uint32_t spare = c.start >> 26;
        for (const Step& s : c.steps)
        {
            const uint32_t before = b.getEffective();
            const bool changed = s.apply(b);
            EXPECT_EQ(b.getMode(), s.mode) << c.name << ": " << s.name;
            EXPECT_EQ(b.getOptions(), s.options) << c.name << ": " << s.name;
            EXPECT_EQ((b.getRequested() >> 10) & 0xFFFF, s.requestedOptions) << c.name << ": " << s.name;
            EXPECT_EQ(b.getRequested() >> 26, spare) << c.name << ": " << s.name;
            // The result reports a change of the effective word, not of the requested one.
            EXPECT_EQ(changed, b.getEffective() != before) << c.name << ": " << s.name;
        }
    }

    // Oversized modes and types stay in their own fields.
    B oversized(word(0, B::Key, 0x002));
    // 7 is cut to its low two bits, 3. Unmasked, its third bit would land in the type.
    oversized.setMode(7);
    EXPECT_EQ(oversized.getRequested(), word(3, B::Key, 0x002));
    // 0x1FF is cut to 0xFF; its ninth bit would otherwise become the lowest option flag.
    oversized.setType(0x1FF);
    EXPECT_EQ(oversized.getRequested(), word(3, 0xFF, 0x002));

    EXPECT_FALSE(B().normalize());
    // 0x10000 lies above the 16 option bits, so it cannot be set and must not be masked down to an
    // empty question that is trivially true.
    EXPECT_FALSE(B(word(0, B::Key, 0xFFF)).hasAllOptions(0x10000));
    EXPECT_FALSE(B(word(0, 7, 0xFFFF)).hasAnyOption(0));
    EXPECT_TRUE(B(word(0, 7, 0xFFFF)).hasAllOptions(0xFFFF));
    EXPECT_TRUE(B(word(2, B::DMX, 0xFFF)).hasOnlyOptions(B::Invert));
    EXPECT_FALSE(B(word(2, B::OSC, 0xFFF)).hasOnlyOptions(B::Increment));
    EXPECT_TRUE(B(word(0, B::PitchBend, 0)).isMidi());
    EXPECT_FALSE(B(word(0, B::DMX, 0)).isMidi());
    EXPECT_FALSE(B(word(0, B::Key, 0)).isMidi());
    // Type and options come from the arguments, while the spare bits of the given word are kept.
    const B made(word(0, 0, 0, 0x3F), B::Controller, B::SignedEncoder | B::Wrap);
    EXPECT_EQ(made.getType(), uint32_t(B::Controller));
    EXPECT_EQ(made.getOptions(), uint32_t(B::SignedEncoder | B::Wrap));
    EXPECT_EQ(made.getRequested() >> 26, 0x3Fu);
}

// Any sequence of operations keeps the effective word the image of the requested one, and only
// assignment and clear touch the spare bits.
TEST(InputBehaviourTest, RandomSequencesKeepTheInvariant)
{
    std::mt19937 random(20261219);
    // Gives 0 to below - 1. The argument must be at least 1, since 0 - 1 would wrap to the largest
    // value.
    auto any = [&](uint32_t below) { return std::uniform_int_distribution<uint32_t>(0, below - 1)(random); };
    for (int sequence = 0; sequence < 100000; ++sequence)
    {
        B b(static_cast<uint32_t>(random()));
        for (int step = 0; step < 8; ++step)
        {
            const uint32_t spare = b.getRequested() >> 26;
            const uint32_t before = b.getEffective();
            const uint32_t op = any(10);
            bool overwrote = false, single = true;
            bool changed = false;
            switch (op)
            {
            case 0: changed = (b = static_cast<uint32_t>(random())); overwrote = true; break;
            case 1: changed = b.setMode(any(8)); break;
            // One time in three the type is drawn from 0 to 511, which overruns its 8 bits;
            // otherwise from 0 to 7, where the rules differ. The results of operations marked as
            // not single are left out of the comparison below.
            case 2: changed = b.setType(any(3) == 0 ? any(512) : any(8)); single = false; break;
            case 3: changed = b.addOptions(any(0x1000)); single = false; break;
            case 4: changed = b.removeOptions(any(0x10000)); break;
            case 5: changed = b.clearOptions(); break;
            case 6: changed = b.setOptions(any(0x1000), any(2) == 0); single = false; break;
            case 7: changed = b.normalize(); break;
            case 8: changed = b.addOptions(1u << any(12)); single = false; break;
            // The effective word is 0 after a clear, so it changed exactly when it was not 0
            // before.
            default: b.clear(); overwrote = true; changed = before != 0; break;
            }
            ASSERT_EQ(b.getEffective(), expectedEffective(b.getRequested())) << "sequence " << sequence << " op " << op;
            ASSERT_EQ(b.getEffective() >> 26, 0u);
            if (!overwrote)
            {
                ASSERT_EQ(b.getRequested() >> 26, spare) << "sequence " << sequence << " op " << op;
            }
            if (single)
            {
                ASSERT_EQ(changed, b.getEffective() != before) << "sequence " << sequence << " op " << op;
            }
        }
    }
}

TEST(InputBehaviourTest, BehaviourAttributeRoundTripsTheRequestedWord)
{
    // The spare bits are filled too, to show that the attribute holds the whole requested word.
    const uint32_t saved = word(1, B::Note, 0x803, 0x2B);
    zk::XmlDocument document;
    zk::XmlNode* element = document.allocate_node(rapidxml::node_element, "Shortcut");
    B(saved).writeToXml(document, *element);
    EXPECT_EQ(zk::readAttribute(element->first_attribute("behaviour"), std::string()), std::to_string(saved));
    B read;
    EXPECT_TRUE(read.readFromXml(*element));
    EXPECT_EQ(read.getRequested(), saved);
    EXPECT_EQ(read, B(saved));

    const struct
    {
        // Blanks around the digits are accepted; signs, fractions, trailing letters and empty text
        // are refused, as is anything above 4294967295, the largest 32-bit value.
        const char* text;
        bool taken;
        uint32_t requested;
    } texts[] = {
        { "4294967295", true, 4294967295u }, { " 12 ", true, 12 },     { "", false, 0 },
        { "abc", false, 0 },                 { "-1", false, 0 },       { "4294967296", false, 0 },
        { "12abc", false, 0 },               { "1.5", false, 0 },      { "+3", false, 0 },
        { "99999999999999999999", false, 0 },
    };
    for (const auto& t : texts)
    {
        const auto parsed =
            zk::XmlUtils::loadXmlFromString(std::string("<Shortcut behaviour=\"") + t.text + "\"/>", false);
        ASSERT_TRUE(parsed);
        // Starts from a known word, so a refused text can be seen to leave the object as it was.
        B b(saved);
        EXPECT_EQ(b.readFromXml(*parsed->first_node()), t.taken) << t.text;
        EXPECT_EQ(b.getRequested(), t.taken ? t.requested : saved) << t.text;
        EXPECT_EQ(b.getEffective(), expectedEffective(b.getRequested())) << t.text;
    }
    const auto absent = zk::XmlUtils::loadXmlFromString("<Shortcut/>", false);
    B kept(saved);
    EXPECT_FALSE(kept.readFromXml(*absent->first_node()));
    EXPECT_EQ(kept.getRequested(), saved);
}

} // namespace
