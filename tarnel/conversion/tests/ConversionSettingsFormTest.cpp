// The conversion settings form without a display: its rows and handles, its desired size, its
// sections, the properties its children follow and its layout.
#include "tarnel/conversion/QNConversionSettingsForm.h"
#include "tarnel/shell/TNIconFont.h"

#include "core/signals/ZKUsePtr.h"
#include "qn/widgets/QNField.h"
#include "qn/widgets/QNFlexList.h"
#include "qn/widgets/QNHeaders.h"
#include "qn/widgets/QNItemView.h"
#include "qn/widgets/QNPopupComboBox.h"
#include "qn/widgets/QNSizeEditorView.h"
#include "qn/widgets/QNSlider.h"
#include "qn/widgets/QNTrimView.h"
#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/JuceLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::runLoopUntil;

// Looks a style property up by its key and converts it to a colour. A key that is not set gives an
// empty optional, which compares unequal to a colour, so a missing property fails a check or keeps
// a wait going and is not dereferenced.
zk::optional<zk::Color> colourOf(const qn::View& v, const std::string& key)
{
    const auto it = v.style.find(key);
    if (it == v.style.end())
        return {};
    return zk::fromStyleValue<zk::Color>(it->second.getValue());
}

// Reduces a child of the list to a short text, so that the whole list can be compared with one
// vector of strings. Headers get a prefix to tell them from a row with the same title, and a type
// that is not handled becomes "other", which shows up as a mismatch at its position.
std::string entryOf(juce::Component* c)
{
    if (auto* item = dynamic_cast<qn::ItemView*>(c))
        return item->text;
    if (auto* header = dynamic_cast<qn::SectionHeader*>(c))
        return "header " + header->getTitle();
    if (dynamic_cast<qn::SizeEditorView*>(c))
        return "size editor";
    if (dynamic_cast<qn::TrimView*>(c))
        return "trim view";
    if (dynamic_cast<qn::Separator*>(c))
        return "separator";
    return "other";
}

// Gives each test a fresh form on a running engine, with no window. The helpers read sizes from
// the style properties, not from component bounds, so they work before the form has been laid out.
class ConversionSettingsFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.isSetUp());
        form = std::shared_ptr<qn::ConversionSettingsForm>(new qn::ConversionSettingsForm(tarnel::getIconFont()),
                                                           zk::signal_deleter());
    }

    void TearDown() override
    {
        // The form goes while the engine member still exists, and the messages left in the queue
        // are flushed before the next test builds its own form.
        form.reset();
        qntest::flushMessages();
    }

    // The -1 stands in for a desired size that is absent or of another type; the heights expected
    // here are positive, so it cannot pass for one of them.
    int desiredHeight() const { return form->style.get<style::desired_size>().value_or(style::ViewSize{ -1, -1 }).height; }
    int listHeight() const
    {
        return form->list->style.get<style::desired_size>().value_or(style::ViewSize{ -1, -1 }).height;
    }
    // A view without a desired size counts as 0 here, so it still takes part in the sums of the
    // sections test.
    static int heightOf(const std::shared_ptr<qn::View>& v)
    {
        return v->style.get<style::desired_size>().value_or(style::ViewSize{ 0, 0 }).height;
    }
    // Locks the ten box handles. An expired handle stays in the result as a null pointer, so
    // callers must check before they dereference; the returned pointers also keep the boxes alive
    // as long as the vector does.
    std::vector<std::shared_ptr<qn::PopupComboBox>> comboBoxes() const
    {
        std::vector<std::shared_ptr<qn::PopupComboBox>> boxes;
        for (const auto* handle : { &form->presetsBox, &form->codecBox, &form->formatBox, &form->frameRateBox,
                                    &form->keyFrameOffsetBox, &form->sizeBox, &form->scalingBox, &form->sampleRateBox,
                                    &form->bitDepthBox, &form->outputFolderBox })
            boxes.push_back(handle->lock());
        return boxes;
    }

    // Declared before the form so that it is constructed first and destroyed last.
    qntest::EngineRoot engine{ 0x04 };
    std::shared_ptr<qn::ConversionSettingsForm> form;
};

TEST_F(ConversionSettingsFormTest, RowsHandlesAndSectionsInTheirOrder)
{
    std::vector<std::string> entries;
    // The children are taken in the list's own order, so the comparison below checks the sequence
    // as well as the presence of each row.
    for (auto* child : form->list->getChildren())
        entries.push_back(entryOf(child));
    EXPECT_EQ(entries, (std::vector<std::string>{ "Presets", "header Video", "Codec", "Format", "Frame Rate", "Quality",
                                                  "Key Frame Offset", "Size", "size editor", "Scaling", "header Audio",
                                                  "Sample Rate", "Bit Depth", "header Trim", "trim view", "separator",
                                                  "Output Folder", "Filename" }));

    const struct
    {
        const char* name;
        bool live;
    } handles[] = {
        { "presetsBox", !form->presetsBox.expired() },       { "codecBox", !form->codecBox.expired() },
        { "codecItem", !form->codecItem.expired() },         { "formatBox", !form->formatBox.expired() },
        { "frameRateBox", !form->frameRateBox.expired() },   { "frameRateItem", !form->frameRateItem.expired() },
        { "qualitySlider", !form->qualitySlider.expired() }, { "qualityItem", !form->qualityItem.expired() },
        { "sizeBox", !form->sizeBox.expired() },             { "sizeEditor", !form->sizeEditor.expired() },
        { "scalingBox", !form->scalingBox.expired() },       { "scalingItem", !form->scalingItem.expired() },
        { "audioHeader", !form->audioHeader.expired() },     { "sampleRateBox", !form->sampleRateBox.expired() },
        { "bitDepthBox", !form->bitDepthBox.expired() },     { "outputFolderBox", !form->outputFolderBox.expired() },
        { "trimHeader", !form->trimHeader.expired() },       { "trimView", !form->trimView.expired() },
        { "keyFrameOffsetBox", !form->keyFrameOffsetBox.expired() },
        { "keyFrameOffsetItem", !form->keyFrameOffsetItem.expired() },
        { "filenameField", !form->filenameField.expired() }, { "filenameItem", !form->filenameItem.expired() },
    };
    for (const auto& h : handles)
        EXPECT_TRUE(h.live) << h.name;

    // The handles name the rows they sit in.
    EXPECT_EQ(form->codecItem.lock()->child, form->codecBox.lock());
    EXPECT_EQ(form->qualityItem.lock()->child, form->qualitySlider.lock());
    EXPECT_EQ(form->filenameItem.lock()->child, form->filenameField.lock());

    // A section starts with its header. The audio entries after it are the rows, not the boxes
    // inside them, which is why entryOf can read their titles.
    ASSERT_EQ(form->audioSection.size(), 3u);
    EXPECT_EQ(form->audioSection[0].lock(), form->audioHeader.lock());
    EXPECT_EQ(entryOf(form->audioSection[1].lock().get()), "Sample Rate");
    EXPECT_EQ(entryOf(form->audioSection[2].lock().get()), "Bit Depth");
    ASSERT_EQ(form->trimSection.size(), 2u);
    EXPECT_EQ(form->trimSection[0].lock(), form->trimHeader.lock());
    EXPECT_EQ(form->trimSection[1].lock(), form->trimView.lock());

    // The name argument names the inner JUCE box.
    for (const auto& box : comboBoxes())
    {
        // Stops the test here if a handle has expired, since the next lines dereference the box.
        ASSERT_NE(box, nullptr);
        juce::Component* inner = nullptr;
        for (auto* child : box->getChildren())
            if (dynamic_cast<juce::ComboBox*>(child) != nullptr)
                inner = child;
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->getName(), "PopupComboBox");
    }
    const auto slider = form->qualitySlider.lock();
    EXPECT_EQ(slider->getName(), "Slider");
    EXPECT_EQ(slider->style.get<style::desired_size>(), (style::ViewSize{ 200, 24 }));
    const auto type = slider->getSlider().style.find("Type");
    ASSERT_NE(type, slider->getSlider().style.end());
    // std::get throws if the value is held as another type, so this checks that "Type" is stored
    // as an integer as well as that it is 0.
    EXPECT_EQ(std::get<long long>(type->second.getValue()), 0);

    // Until a handler is set, the slider's answers 0 and takes changes without doing anything.
    auto* dummy = dynamic_cast<qn::DummySliderHandler*>(slider->getSlider().getHandler());
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->getValue(), 0.0);
    dummy->valueChanged(qn::QNSlider::Thumb{});
    double shown = 0.25;
    slider->setHandler(std::make_unique<qn::SimpleSliderHandler>([&] { return shown; }, [](double) {}));
    // The handler is fetched anew: the earlier pointer must not be used once setHandler has taken
    // over a replacement, because the slider may have destroyed the old one.
    EXPECT_EQ(dynamic_cast<qn::DummySliderHandler*>(slider->getSlider().getHandler()), nullptr);
    EXPECT_EQ(slider->getSlider().getHandler()->getValue(), 0.25);
}

TEST_F(ConversionSettingsFormTest, DesiredSizeFollowsTheListAndTheHeader)
{
    // Read once and reused in the expected heights below, since changing the form's header height
    // is not meant to alter the list.
    const int list = listHeight();
    ASSERT_GT(list, 0);
    // The height is the 55 of the title strip, 5 above, 5 below and the list: a list of 700 would
    // give 765.
    EXPECT_EQ(form->style.get<style::desired_size>(), (style::ViewSize{ 300, 55 + 5 + 5 + list }));

    struct Case
    {
        const char* name;
        std::function<void(qn::ConversionSettingsForm&)> change;
        int height; // -1: the list's height plus the margins and 80
    };
    // The cases run in order on one form, each from the state the last one left. With a list of
    // 700 they expect 790, 710, 765 and then 500. The last one has to stay last, because it
    // replaces the list's size with a plain integer and nothing puts it back.
    const Case cases[] = {
        { "a header of 80", [](qn::ConversionSettingsForm& f) { f.style[style::header_height::id] = 80; }, 80 + 10 + list },
        { "a header that is no integer counts as 0",
          [](qn::ConversionSettingsForm& f) { f.style[style::header_height::id] = 2.5; }, 10 + list },
        { "back to 55", [](qn::ConversionSettingsForm& f) { f.style[style::header_height::id] = 55; }, 65 + list },
        { "a list size that is no size",
          [](qn::ConversionSettingsForm& f) { f.list->style[style::desired_size::id] = 7; }, 500 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.change(*form);
        // At once: no loop runs in between.
        EXPECT_EQ(desiredHeight(), c.height);
        EXPECT_EQ(form->style.get<style::desired_size>()->width, 300);
    }
}

TEST_F(ConversionSettingsFormTest, SectionsHideAndShowTheirViews)
{
    // Pairs a section's setter with the weak handles of its views, so one loop can check both
    // sections.
    struct Case
    {
        const char* name;
        std::function<void(bool)> set;
        std::vector<std::weak_ptr<qn::View>> section;
    };
    const Case cases[] = {
        { "audio", [&](bool v) { form->setAudioSectionVisible(v); }, form->audioSection },
        { "trim", [&](bool v) { form->setTrimSectionVisible(v); }, form->trimSection },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both numbers are taken while the section is still shown. Each view accounts for its own
        // desired height plus 20: three views of 30, 40 and 40 would shrink the form by 110 + 60 =
        // 170.
        const int before = desiredHeight();
        int hidden = 0;
        for (const auto& v : c.section)
            hidden += heightOf(v.lock()) + 20;
        c.set(false);
        for (const auto& v : c.section)
            EXPECT_FALSE(v.lock()->isVisible());
        // Visibility changes inside the call, but the new height may arrive only through the
        // message loop, so it is waited for. Waiting again after showing the section also means
        // the next case measures a settled form.
        EXPECT_TRUE(runLoopUntil([&] { return desiredHeight() == before - hidden; })) << desiredHeight();
        c.set(true);
        for (const auto& v : c.section)
            EXPECT_TRUE(v.lock()->isVisible());
        EXPECT_TRUE(runLoopUntil([&] { return desiredHeight() == before; })) << desiredHeight();
    }

    // The toggle of the "Audio" header, with notification.
    std::vector<bool> heard;
    // Immediate delivery fills the vector inside the toggle calls, so it can be compared without
    // running the loop.
    zk::Delegate<bool> fold([&](bool on) { heard.push_back(on); }, zk::TTM_IMMEDIATE);
    form->audioHeader.lock()->foldSignal.attachDelegate(&fold);
    form->setAudioToggleState(false);
    form->setAudioToggleState(true);
    EXPECT_EQ(heard, (std::vector<bool>{ false, true }));
    EXPECT_TRUE(form->audioHeader.lock()->getIconButton()->getToggleState());
    // The delegate is a local attached by address, so it has to be detached before it goes out of
    // scope.
    form->audioHeader.lock()->foldSignal.detachDelegate(&fold);

    // Once the list dropped the header, the operations leave it and still reach the rest.
    form->list->removeView(*form->audioHeader.lock());
    // The list held the last lasting owner of the header; the form keeps only a weak handle, which
    // expires with it.
    EXPECT_TRUE(form->audioHeader.expired());
    form->setAudioToggleState(false);
    form->setAudioSectionVisible(false);
    // The box's parent is its row. The section hides rows, so the visible flag to check is the
    // parent's, not that of the box.
    EXPECT_FALSE(form->sampleRateBox.lock()->getParentComponent()->isVisible());
    form->setAudioSectionVisible(true);
    EXPECT_TRUE(form->sampleRateBox.lock()->getParentComponent()->isVisible());
}

TEST_F(ConversionSettingsFormTest, ChildrenFollowTheFormsProperties)
{
    const zk::Color white(1.0f, 1.0f, 1.0f, 1.0f), red(1.0f, 0.0f, 0.0f, 1.0f);
    const auto boxes = comboBoxes();
    for (const auto& box : boxes)
    {
        // The starting colours are already in place after construction, so they are read without
        // running the loop.
        EXPECT_EQ(colourOf(*box, style::text_color::id), white);
        EXPECT_EQ(colourOf(*box, "Arrow Color"), white);
    }
    form->style["Combobox Text Color"] = red;
    for (const auto& box : boxes)
    {
        // Changes to the form's properties reach the children through the message loop, hence the
        // polling. The arrow is looked at only after the text has turned red, when the change has
        // demonstrably reached this box.
        EXPECT_TRUE(runLoopUntil([&] { return colourOf(*box, style::text_color::id) == red; }));
        EXPECT_EQ(colourOf(*box, "Arrow Color"), white) << "the arrow takes the colour only once";
    }
    EXPECT_TRUE(runLoopUntil([&] { return colourOf(*form->qualitySlider.lock(), style::text_color::id) == red; }));
    EXPECT_TRUE(runLoopUntil([&] { return colourOf(*form->filenameField.lock(), style::text_color::id) == red; }));

    // The other properties, one table of (child, its property, the form's property, value).
    const zk::Color blue(0.0f, 0.0f, 1.0f, 1.0f);
    struct Case
    {
        const char* name;
        std::shared_ptr<qn::View> child;
        std::string property, formProperty;
    };
    // Each row sets one property of the form and waits for the child's property, often under
    // another name, to turn blue. One form property can feed several children: "Combobox Color"
    // reaches the trim header's primary colour, the size editor's border and the field's border.
    const Case cases[] = {
        { "row text", form->codecItem.lock(), style::text_color::id, style::text_color::id },
        { "box fill", form->codecBox.lock(), style::primary_color::id, "Dropdown Color" },
        { "box hover", form->codecBox.lock(), style::primary_hover_color::id, "Combobox Hover Color" },
        { "header line", form->audioHeader.lock(), "Line Color", "Section Line Color" },
        { "header primary", form->trimHeader.lock(), style::primary_color::id, "Combobox Color" },
        { "size editor border", form->sizeEditor.lock(), "Widget Border Color", "Combobox Color" },
        { "trim view text", form->trimView.lock(), "Widget Text Color", "Combobox Text Color" },
        { "field border", form->filenameField.lock(), style::border_color::id, "Combobox Color" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        form->style[c.formProperty] = blue;
        EXPECT_TRUE(runLoopUntil([&] { return colourOf(*c.child, c.property) == blue; }));
    }
    // Heights and margins follow as integers.
    form->style["Item Label Height"] = 40;
    form->style["Inner Margin"] = 12;
    const auto item = form->codecItem.lock();
    // All three values share one condition because they may arrive at different times. The single
    // "Inner Margin" must reach both the left and the right margin.
    EXPECT_TRUE(runLoopUntil([&] {
        return item->style.get<style::header_height>() == 40LL && item->style.get<style::margin_left>() == 12LL &&
               item->style.get<style::margin_right>() == 12LL;
    }));
}

TEST_F(ConversionSettingsFormTest, ResizedPlacesTheListUnderTheTitleStrip)
{
    // Taken before any resize, so the loop compares against the height the list asked for and not
    // one that a layout gave it.
    const int list = listHeight();
    struct Case
    {
        int width, height;
    };
    // The list keeps its desired height, also when that is more than the form has room for.
    for (const Case c : { Case{ 300, 65 + list }, Case{ 420, 900 }, Case{ 300, 200 } })
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        form->setSize(c.width, c.height);
        // The list starts at x 30 and y 60 and loses 30 on each side: a form 420 wide gives it
        // 360, one 300 wide gives it 240. The bounds are read straight after setSize, so the
        // layout has to happen within that call.
        EXPECT_EQ(form->list->getBounds(), juce::Rectangle<int>(30, 5 + 55, c.width - 60, list));
    }
}

} // namespace
