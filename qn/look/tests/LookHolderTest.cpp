// The application look holder: its owned looks, the typeface name it passes on, and the
// process-wide instance that is made once and never again.
#include "qn/look/QNButtonLooks.h"
#include "qn/look/QNKestrovaLookAndFeel.h"
#include "qn/look/QNOnceSingleton.h"
#include "qn/look/QNSliderLooks.h"
#include "qn/look/QNSmallLooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Returns the raw pointers of the holder's twelve looks in one fixed order, so two lists can be
// compared index by index. A look added to the holder needs a line here, or the checks below pass
// it by.
std::vector<juce::LookAndFeel*> ownedLooks(const qn::KestrovaLookAndFeel& holder)
{
    return { holder.getColorSliderLookAndFeel(),     holder.getRangeSliderLookAndFeel(),
             holder.getSMPTESliderLookAndFeel(),      holder.getCrossFaderSliderLookAndFeel(),
             holder.getLabeledSliderLookAndFeel(),    holder.getCompositionMasterSliderLookAndFeel(),
             holder.getClipProgressBarLookAndFeel(),
             holder.getIconTextButtonLookAndFeel(),  holder.getFlatLookAndFeel(),
             holder.getFlatIconTextButtonLookAndFeel(), holder.getTabbedPropertyPanelComponentLookAndFeel(),
             holder.getFontChoiceComboboxLookAndFeel() };
}

// A font built from a height alone carries JUCE's placeholder name for the default sans-serif
// face. The look has to turn that into a real typeface, and the name of the result shows which
// face it chose.
juce::String sansName(juce::LookAndFeel& look)
{
    return look.getTypefaceForFont(juce::Font(12.0f))->getName();
}

TEST(LookHolderTest, OwnedLooksAreStablePerHolder)
{
    // Both holders are alive at the same time, so an equal address could only mean a shared look,
    // never memory used again.
    qn::KestrovaLookAndFeel first, second;
    const auto looks = ownedLooks(first);
    EXPECT_EQ(ownedLooks(first), looks) << "an accessor changed its answer";
    const auto others = ownedLooks(second);
    for (size_t i = 0; i < looks.size(); ++i)
    {
        EXPECT_NE(looks[i], nullptr) << i;
        EXPECT_NE(looks[i], others[i]) << "two holders share look " << i;
        // Starting at i + 1 compares each pair once and catches an accessor that hands out another
        // accessor's look.
        for (size_t j = i + 1; j < looks.size(); ++j)
            EXPECT_NE(looks[i], looks[j]) << i << " and " << j;
    }
}

TEST(LookHolderTest, TypefaceNameReachesTheHolderAndItsTextLooks)
{
    qn::KestrovaLookAndFeel holder;
    const juce::String before = sansName(*holder.getIconTextButtonLookAndFeel());
    // Were the two names equal already, the comparisons after the setter would hold even if it did
    // nothing, so the test stops here.
    ASSERT_NE(before, "DejaVu Serif") << "the default sans-serif face is already the one the test sets";
    holder.setDefaultSansSerifTypefaceName("DejaVu Serif");
    EXPECT_EQ(sansName(holder), "DejaVu Serif");
    for (juce::LookAndFeel* look : std::vector<juce::LookAndFeel*>{ holder.getColorSliderLookAndFeel(),
                                                                     holder.getRangeSliderLookAndFeel(),
                                                                     holder.getSMPTESliderLookAndFeel(),
                                                                     holder.getCrossFaderSliderLookAndFeel(),
                                                                     holder.getLabeledSliderLookAndFeel(),
                                                                     holder.getCompositionMasterSliderLookAndFeel(),
                                                                     holder.getClipProgressBarLookAndFeel(),
                                                                     holder.getFlatLookAndFeel(),
                                                                     holder.getTabbedPropertyPanelComponentLookAndFeel() })
        EXPECT_EQ(sansName(*look), "DejaVu Serif");
    // These three keep the face they had before the call. The name they are compared with was read
    // from the icon text button look ahead of the setter.
    for (juce::LookAndFeel* look : std::vector<juce::LookAndFeel*>{ holder.getIconTextButtonLookAndFeel(),
                                                                     holder.getFlatIconTextButtonLookAndFeel(),
                                                                     holder.getFontChoiceComboboxLookAndFeel() })
        EXPECT_EQ(sansName(*look), before);
    juce::Typeface::clearTypefaceCache();
}

// Made by the singleton; its constructor asks the same singleton, as a look's constructor would.
struct AsksDuringConstruction;
// The local static is fully built before get() runs on it, so the constructor's nested call
// reaches the same finished object. The function stands before the struct's definition because
// that constructor calls it.
qn::OnceSingleton<AsksDuringConstruction>& askingSingleton()
{
    static qn::OnceSingleton<AsksDuringConstruction> instance;
    return instance;
}
// Raised in the constructor's body, after the nested get() has returned. A second object made by
// that call would leave 2 here.
int constructed = 0;
struct AsksDuringConstruction
{
    AsksDuringConstruction() : seenInside(askingSingleton().get()) { ++constructed; }
    AsksDuringConstruction* seenInside;
};

// Uses up the process-wide look: after deleteInstance() getInstance() answers null for good, so a
// test in the same process that needs the instance has to run before this one.
TEST(LookHolderTest, SingletonIsMadeOnceAndNeverAgain)
{
    // A call from inside the constructor passes the lock, answers null and makes nothing.
    auto* made = askingSingleton().get();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->seenInside, nullptr);
    EXPECT_EQ(constructed, 1);
    EXPECT_EQ(askingSingleton().get(), made);

    auto* instance = qn::KestrovaLookAndFeel::getInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(qn::KestrovaLookAndFeel::getInstance(), instance);
    {
        // Another holder coming and going leaves the singleton in place.
        qn::KestrovaLookAndFeel other;
        EXPECT_NE(&other, instance);
    }
    EXPECT_EQ(qn::KestrovaLookAndFeel::getInstance(), instance);

    qn::KestrovaLookAndFeel::deleteInstance();
    EXPECT_EQ(qn::KestrovaLookAndFeel::getInstance(), nullptr) << "made a second time";
    // Deleting again with nothing left must neither fail nor let getInstance() make a new look.
    qn::KestrovaLookAndFeel::deleteInstance();
    EXPECT_EQ(qn::KestrovaLookAndFeel::getInstance(), nullptr);
}

} // namespace
