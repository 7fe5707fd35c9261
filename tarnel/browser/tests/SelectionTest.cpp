/*
 * Checks the selection model by logging what it reports and comparing the log with the expected
 * text, order included. Reports subscribes to the anchor, to the general change signal and to the
 * state of each registered key. Tests act on the model, then call take() to read and empty the
 * log, so each comparison covers only the latest actions. The typed tests run for integer and for
 * string keys. Mouse rules are driven by built MouseAction values instead of real input.
 */
#include "tarnel/browser/ZKSelection.h"

#include "qn/widgets/tests/JuceLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using zk::selection::State;

// Keys named a, b, c, d of either key type.
template <typename Key>
Key key(char name);

template <>
long long key<long long>(char name)
{
    // 'a' gives 100 and 'd' gives 103. Both key types sort in the order of their letters, which
    // the selectAll check relies on.
    return 100 + (name - 'a');
}

template <>
juce::String key<juce::String>(char name)
{
    return juce::String("clips/") + juce::String::charToString(name) + ".mov";
}

// Goes back from key to letter by trying a to z; a key outside these gives '?'.
template <typename Key>
char nameOf(const Key& k)
{
    for (char c = 'a'; c <= 'z'; ++c)
        if (key<Key>(c) == k)
            return c;
    return '?';
}

// What the model reports, in order: "a=0" for a state, "@b" or "@-" for the anchor, "changed".
template <typename Key>
struct Reports
{
    // Subscribes to the anchor and the change signal at once. Key states follow only with
    // registerKeys, since registration is what gives a key a state to observe.
    explicit Reports(zk::selection::Selection<Key>& s) : selection(s)
    {
        observer.when(s.current.valueChanged).call([this](zk::optional<Key> anchor) {
            log.push_back(anchor ? std::string("@") + nameOf(*anchor) : std::string("@-"));
        });
        observer.when(s.changed).call([this] { log.push_back("changed"); });
    }

    void registerKeys(const std::string& names)
    {
        for (char n : names)
            observer.when(selection.registerId(key<Key>(n)).valueChanged).call([this, n](State state) {
                log.push_back(std::string(1, n) + "=" + std::to_string(static_cast<int>(state)));
            });
    }

    // Leaves the log empty, so a call whose result is ignored serves to drop the reports of a
    // preparation step.
    std::vector<std::string> take() { return std::exchange(log, {}); }

    // Keeps the order of getSelected, in which the anchor, when there is one, comes first in these
    // tests.
    std::string selectedNames() const
    {
        std::string out;
        for (const auto& k : selection.getSelected())
            out += nameOf(k);
        return out;
    }

    zk::selection::Selection<Key>& selection;
    std::vector<std::string> log;
    // Declared last and therefore destroyed first, while the log its callbacks write to still
    // exists.
    zk::Observer<Reports> observer{ this };
};

qn::MouseAction mouse(qn::MouseAction::Type type, int bits, int pressLength)
{
    // Static because the event keeps a pointer to the component, and the action returned here
    // outlives this call.
    static juce::Component target;
    const auto now = juce::Time::getCurrentTime();
    juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys(), 0.0f, 0.0f,
                           0.0f, 0.0f, 0.0f, &target, &target, now, {}, now, 1, false);
    // Buttons and modifiers travel in bits alone; the JUCE event carries none. The press length is
    // in milliseconds.
    return qn::MouseAction{ type, event, bits, pressLength };
}

template <typename Key>
class SelectionTest : public ::testing::Test
{
protected:
    zk::selection::Selection<Key> selection;
    // Refers to selection, which therefore has to be declared above it.
    Reports<Key> reports{ selection };
    Key a = key<Key>('a'), b = key<Key>('b'), c = key<Key>('c'), d = key<Key>('d');
};

using KeyTypes = ::testing::Types<long long, juce::String>;
TYPED_TEST_SUITE(SelectionTest, KeyTypes);

using Log = std::vector<std::string>;

TYPED_TEST(SelectionTest, ReportsInOrderAndKeepsTheInvariants)
{
    auto& s = this->selection;
    auto& r = this->reports;
    r.registerKeys("abcd");
    // A first registration reports "not selected"; a second one makes nothing new.
    EXPECT_EQ(r.take(), (Log{}));
    s.registerId(this->a);
    EXPECT_EQ(r.take(), (Log{}));

    // 'z' was never registered, so neither select nor apply does anything with it.
    s.select(key<TypeParam>('z'));
    EXPECT_EQ(r.take(), (Log{}));
    s.apply(key<TypeParam>('z'), 0);
    EXPECT_EQ(r.take(), (Log{}));

    s.add(this->a);
    s.add(this->b);
    // The first key added to an empty selection becomes primary (0) and the anchor, and the next
    // is merely selected (1). Neither add nor select reports "changed"; apply does.
    EXPECT_EQ(r.take(), (Log{ "a=0", "@a", "b=1" }));
    s.select(this->c);
    // The old keys are reported unselected (2) before the new one becomes primary, so at no point
    // are there two primaries.
    EXPECT_EQ(r.take(), (Log{ "a=2", "b=2", "c=0", "@c" }));

    struct Step
    {
        const char* key;
        int mode;
        const char* selectedAfter;
        Log reports;
    };
    // Steps build on each other, starting from c alone. Mode 0 selects, 1 selects unless the key
    // already is, 2 adds, 3 toggles and 4 removes. In the step with mode 0 the selection is c and
    // a: both are cleared first, a included, and only then does a return as primary.
    const Step steps[] = {
        { "c", 1, "c", {} },                                   // already selected: nothing at all
        { "a", 2, "ca", { "a=1", "changed" } },                // add
        { "a", 2, "ca", {} },                                  // add of a selected key: nothing
        { "b", 3, "cab", { "b=1", "changed" } },               // toggle on, appended
        { "b", 3, "ca", { "b=2", "changed" } },                // toggle off: as before
        { "d", 4, "ca", {} },                                  // remove of an unselected key: nothing
        { "d", 9, "ca", {} },                                  // unknown mode
        { "a", 0, "a", { "c=2", "a=2", "a=0", "@a", "changed" } }, // select reduces
        { "a", 4, "", { "a=2", "@-", "changed" } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(std::string(step.key) + " mode " + std::to_string(step.mode));
        s.apply(key<TypeParam>(step.key[0]), step.mode);
        EXPECT_EQ(r.selectedNames(), step.selectedAfter);
        EXPECT_EQ(r.take(), step.reports);
        for (char n : std::string("abcd"))
        {
            const bool in = std::string(step.selectedAfter).find(n) != std::string::npos;
            // The state of each key and the list of selected keys have to agree, both ways.
            EXPECT_EQ(s.getState(key<TypeParam>(n)) != zk::selection::NotSelected, in) << n;
        }
    }
}

TYPED_TEST(SelectionTest, RemovingTheAnchorKeepsTheOthersSelected)
{
    auto& s = this->selection;
    auto& r = this->reports;
    r.registerKeys("abc");
    s.selectList({ this->a, this->b, this->c }, this->a);
    r.take();
    s.remove(this->a);
    // Neither b nor c moves up to take the anchor's place: both stay Selected and the anchor is
    // empty.
    EXPECT_EQ(r.take(), (Log{ "a=2", "@-" }));
    EXPECT_EQ(s.getState(this->b), zk::selection::Selected);
    EXPECT_EQ(s.getState(this->c), zk::selection::Selected);
    EXPECT_FALSE(s.current.getValue().has_value());

    // The anchor can be set to a key that is not selected; removing that key empties it.
    s.current = zk::optional<TypeParam>(this->a);
    // a is the anchor here without being selected, and remove has to empty the anchor all the
    // same.
    s.remove(this->a);
    EXPECT_FALSE(s.current.getValue().has_value());
    s.clear();
    EXPECT_EQ(r.selectedNames(), "");
    // "@a" comes from the assignment, "a=2" and "@-" from the second remove, and the rest from
    // clear, which reports the empty anchor once more.
    EXPECT_EQ(r.take(), (Log{ "@a", "a=2", "@-", "b=2", "c=2", "@-" }));
}

TYPED_TEST(SelectionTest, ListsAllAndForget)
{
    auto& s = this->selection;
    auto& r = this->reports;
    // Registered in reverse, so an order found below cannot simply be the order of registration.
    r.registerKeys("dcba");
    s.selectList({ this->a, this->b, this->c }, this->b);
    // The anchor moves to the front and the others keep their order in the list: a, b, c with
    // anchor b gives b, a, c.
    EXPECT_EQ(r.selectedNames(), "bac");
    EXPECT_EQ(r.take(), (Log{ "b=0", "@b", "a=1", "c=1", "changed" }));

    // An unregistered anchor: the listed keys, the first of them the anchor.
    s.clear();
    r.take();
    s.selectList({ this->c, this->a }, key<TypeParam>('z'));
    EXPECT_EQ(r.selectedNames(), "ca");
    EXPECT_EQ(r.take(), (Log{ "c=0", "@c", "a=1", "changed" }));

    // All, in ascending key order after the anchor.
    s.selectAll(this->c);
    // c leads as the anchor, then a, b and d follow by key.
    EXPECT_EQ(r.selectedNames(), "cabd");
    EXPECT_EQ(s.getState(this->c), zk::selection::Primary);
    r.take();

    s.forget({});
    EXPECT_EQ(r.take(), (Log{}));
    s.clear();
    r.take();
    s.forget({ this->d, key<TypeParam>('z') });
    EXPECT_FALSE(s.isRegistered(this->d));
    // d was not selected, so there is no state to report, yet forgetting a registered key still
    // counts as a change. The unregistered z is passed over.
    EXPECT_EQ(r.take(), (Log{ "changed" }));
    // A forgotten key is unknown again, and adding it has no effect.
    s.add(this->d);
    EXPECT_EQ(r.selectedNames(), "");
    s.selectList({ this->a, this->b }, this->a);
    r.take();
    s.forget({ this->a });
    // Forgetting the anchor also unselects it. b remains selected and the anchor stays empty, as
    // after remove.
    EXPECT_EQ(r.take(), (Log{ "a=2", "@-", "changed" }));
    EXPECT_EQ(r.selectedNames(), "b");
}

TYPED_TEST(SelectionTest, ClickRule)
{
    using A = qn::MouseAction;
    auto& s = this->selection;
    auto& r = this->reports;
    r.registerKeys("abcd");
    struct Click
    {
        const char* what;
        const char* before; // selected keys before, the first the anchor
        char key;
        A::Type type;
        int bits;
        int pressLength;
        const char* after;
        int changed;
    };
    // Bits are 1 Shift, 2 Control, 8 Command, 16 left button and 32 right button. Pressing a key
    // that is already selected keeps the whole selection; it is the release that reduces it to
    // this key, if the press was short and without modifier or right button. 250 ms is still short
    // and 300 ms no longer is. With the right button down Shift does not add, so 32 | 1 on d
    // selects d alone.
    const Click clicks[] = {
        { "quick plain click: down keeps all", "abc", 'b', A::Down, 16, 0, "abc", 0 },
        { "quick plain click: up reduces", "abc", 'b', A::Up, 0, 120, "b", 1 },
        { "up at 250 ms still reduces", "abc", 'b', A::Up, 0, 250, "b", 1 },
        { "held 300 ms keeps all", "abc", 'b', A::Up, 0, 300, "abc", 0 },
        { "up with Shift", "abc", 'b', A::Up, 1, 10, "abc", 0 },
        { "up with Control", "abc", 'b', A::Up, 2, 10, "abc", 0 },
        { "up with Command", "abc", 'b', A::Up, 8, 10, "abc", 0 },
        { "up of the right button", "abc", 'b', A::Up, 32, 10, "abc", 0 },
        { "up on the only selected key", "b", 'b', A::Up, 0, 10, "b", 0 },
        { "popup click on a selected key keeps all", "abc", 'c', A::Down, 32, 0, "abc", 0 },
        { "Control click on a selected key keeps all", "abc", 'c', A::Down, 2, 0, "abc", 0 },
        { "popup click on another key selects it", "abc", 'd', A::Down, 32 | 1, 0, "d", 1 },
        { "Command down adds", "ab", 'd', A::Down, 8 | 16, 0, "abd", 1 },
        { "Shift down adds", "ab", 'd', A::Down, 1 | 16, 0, "abd", 1 },
        { "Shift down on a selected key", "ab", 'b', A::Down, 1 | 16, 0, "ab", 0 },
        { "plain down elsewhere selects", "ab", 'd', A::Down, 16, 0, "d", 1 },
        { "drag does nothing", "ab", 'd', A::Drag, 16, 0, "ab", 0 },
        { "double click does nothing", "ab", 'd', A::DoubleClick, 16, 0, "ab", 0 },
    };
    for (const auto& click : clicks)
    {
        SCOPED_TRACE(click.what);
        std::vector<TypeParam> before;
        for (const char* n = click.before; *n; ++n)
            before.push_back(key<TypeParam>(*n));
        // Each row starts from its own selection, whose reports are dropped before the click.
        s.selectList(before, before.front());
        r.take();
        s.handleClick(key<TypeParam>(click.key), mouse(click.type, click.bits, click.pressLength));
        EXPECT_EQ(r.selectedNames(), click.after);
        const auto log = r.take();
        // Counts only the "changed" entries, so a click that alters nothing must not signal at all
        // and another must do so exactly once.
        EXPECT_EQ(std::count(log.begin(), log.end(), "changed"), click.changed);
    }
}

TEST(MouseActionTest, SelectionModeAndPopupFromBits)
{
    using A = qn::MouseAction;
    struct Case
    {
        A::Type type;
        int bits;
        int mode;
        bool popup;
    };
    // Command beats Shift: 8 | 1 toggles (3) just as 8 does, while Shift alone adds (2). A press
    // with neither gives mode 1. Up and Drag give -1, for no mode, even with a modifier held.
    // Control or the right button marks a popup click.
    const Case cases[] = {
        { A::Down, 8, 3, false }, { A::Down, 8 | 1, 3, false }, { A::Down, 1, 2, false }, { A::Down, 16, 1, false },
        { A::Down, 32, 1, true }, { A::Down, 2, 1, true },       { A::Up, 8, -1, false }, { A::Drag, 1, -1, false },
    };
    for (const auto& c : cases)
    {
        const auto action = mouse(c.type, c.bits, 0);
        EXPECT_EQ(action.getSelectionMode(), c.mode) << c.bits;
        EXPECT_EQ(action.isPopupMenu(), c.popup) << c.bits;
    }
    // JUCE on Linux calls the Ctrl key its command key: it toggles, and the popup click is the
    // right button.
    EXPECT_EQ(A::modifierBits(juce::ModifierKeys(juce::ModifierKeys::ctrlModifier)), A::Command);
    // Modifier and button bits are combined, so one value can hold Shift together with the right
    // button.
    EXPECT_EQ(A::modifierBits(juce::ModifierKeys(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::rightButtonModifier)),
              A::Shift | A::RightButton);
}

} // namespace
