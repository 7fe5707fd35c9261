// The presets window's panel and list without a window: its size in both modes, when "Save" is
// enabled and what it reports, the keys it consumes, row selection and the name field, the
// list's order and the button row's layout.

#include "qn/widgets/tests/JuceLoop.h"

#include "qn/conversion/QNPresetManagerComponent.h"
#include "qn/widgets/QNPresetListItemComponent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Gathers what the panel's two signals deliver, so a test can compare the number, order and text
// of the clicks after the fact.
struct Reports
{
    // One entry per save report. A report without a name still adds an empty string, so { "" }
    // means a nameless save and {} means no save at all.
    std::vector<std::string> saved;
    int cancelled = 0;
};

// Each test gets a fresh panel with both signals wired to reports. Members are destroyed in
// reverse order of declaration, so the observer goes first, while the panel it listens to and the
// owner it points at still exist; keep it last.
class PresetPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        observer.when(panel.saveClicked).call([this](std::string text) { reports.saved.push_back(text); });
        observer.when(panel.cancelClicked).call([this] { ++reports.cancelled; });
    }

    std::shared_ptr<qn::PresetListItemComponent> addRow(unsigned long key, const std::string& name)
    {
        auto row = std::make_shared<qn::PresetListItemComponent>(name);
        panel.addItem(key, row);
        return row;
    }

    // The field announces its text asynchronously.
    void typeName(const juce::String& text)
    {
        panel.getNameField().setText(text, true);
        // An ASSERT inside a helper returns from the helper alone: a failed flush is recorded, but
        // the calling test goes on.
        ASSERT_TRUE(qntest::flushMessages());
    }

    // Empty, because the observer is only handed its address.
    struct Owner
    {
    } owner;
    qn::PresetManagerComponent panel;
    Reports reports;
    zk::Observer<Owner> observer{ &owner };
};

TEST_F(PresetPanelTest, AsksForTheSameSizeInBothModes)
{
    const zk::optional<style::ViewSize> manage = panel.desiredSize.get();
    ASSERT_TRUE(manage.has_value());
    EXPECT_EQ(*manage, (style::ViewSize{ 306, 442 }));
    // A null preview is enough to switch the panel to save mode. The other tests rely on this for
    // their save cases.
    panel.setPreview(nullptr);
    EXPECT_EQ(panel.getMode(), qn::PresetManagerComponent::Save);
    const zk::optional<style::ViewSize> save = panel.desiredSize.get();
    ASSERT_TRUE(save.has_value());
    EXPECT_EQ(*save, (style::ViewSize{ 306, 442 }));
}

TEST_F(PresetPanelTest, SaveFollowsTheNameInSaveMode)
{
    panel.setPreview(nullptr);
    EXPECT_FALSE(panel.getSaveButton().isEnabled()) << "until a name is typed";
    struct Case
    {
        juce::String text;
        bool enabled;
    };
    // The cases run in sequence on one panel, so each also checks the change from the one before:
    // "Default" has to disable a button that "My preset" enabled, and "" has to disable it again.
    // The reserved name is compared exactly; another case or a trailing blank makes it an ordinary
    // name.
    const std::vector<Case> cases = {
        { "My preset", true }, { "Default", false }, { "default", true }, { "Default ", true }, { "", false },
    };
    for (const Case& c : cases)
    {
        typeName(c.text);
        // The quotes in the message make a trailing blank or an empty text visible.
        EXPECT_EQ(panel.getSaveButton().isEnabled(), c.enabled) << "\"" << c.text << "\"";
    }
}

TEST_F(PresetPanelTest, KeysAreConsumedAndClickOnlyWhatIsEnabled)
{
    // consumed is what keyPressed returns at once; saved and cancelled are what has arrived after
    // the messages are flushed. A key can be consumed and still click nothing.
    struct Case
    {
        const char* name;
        int mode; // 0 manage, 1 save
        juce::String text;
        juce::KeyPress key;
        bool consumed;
        std::vector<std::string> saved;
        int cancelled;
    };
    const juce::KeyPress enter(juce::KeyPress::returnKey);
    const juce::KeyPress escape(juce::KeyPress::escapeKey);
    // Plain return is consumed even where "Save" is disabled, and then reports nothing. In manage
    // mode it reports one empty name. With shift held it is neither consumed nor a click.
    const std::vector<Case> cases = {
        { "return with a name", 1, "Named", enter, true, { "Named" }, 0 },
        { "return with an empty name", 1, "", enter, true, {}, 0 },
        { "return with Default", 1, "Default", enter, true, {}, 0 },
        { "return in manage mode", 0, "", enter, true, { "" }, 0 },
        { "escape", 1, "Named", escape, true, {}, 1 },
        { "shift return", 1, "Named", juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0),
          false, {}, 0 },
        { "a letter", 1, "Named", juce::KeyPress('a'), false, {}, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A panel and reports for each case, so no text, mode or late click carries over to the
        // next.
        qn::PresetManagerComponent casePanel;
        Reports caseReports;
        observer.when(casePanel.saveClicked).call([&](std::string text) { caseReports.saved.push_back(text); });
        observer.when(casePanel.cancelClicked).call([&] { ++caseReports.cancelled; });
        if (c.mode == 1)
            casePanel.setPreview(nullptr);
        // The text is set and flushed before the key is pressed, so the button's enabled state has
        // caught up with the name by then.
        casePanel.getNameField().setText(c.text, true);
        ASSERT_TRUE(qntest::flushMessages());
        // Keys typed in the name field take the same way.
        EXPECT_EQ(casePanel.keyPressed(c.key, &casePanel.getNameField()), c.consumed);
        // The clicks are delivered asynchronously.
        ASSERT_TRUE(qntest::flushMessages());
        EXPECT_EQ(caseReports.saved, c.saved);
        EXPECT_EQ(caseReports.cancelled, c.cancelled);
    }
}

TEST_F(PresetPanelTest, ManageModeSaveIsAlwaysEnabledAndReportsNoName)
{
    panel.getNameField().setText("Ignored", true);
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_TRUE(panel.getSaveButton().isEnabled());
    // Calling the handler directly skips the button's own asynchronous click, so the reports can
    // be checked without another flush.
    panel.buttonClicked(&panel.getSaveButton());
    panel.buttonClicked(&panel.getCancelButton());
    EXPECT_EQ(reports.saved, (std::vector<std::string>{ "" }));
    EXPECT_EQ(reports.cancelled, 1);
}

TEST_F(PresetPanelTest, ARowClickSelectsOnlyThatRowAndInSaveModeTakesItsName)
{
    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE(mode == 0 ? "manage" : "save");
        qn::PresetManagerComponent casePanel;
        if (mode == 1)
            casePanel.setPreview(nullptr);
        std::vector<std::shared_ptr<qn::PresetListItemComponent>> rows;
        for (unsigned long key = 0; key < 3; ++key)
        {
            rows.push_back(std::make_shared<qn::PresetListItemComponent>("Row " + std::to_string(key)));
            casePanel.addItem(key, rows.back());
        }
        // Two different rows are clicked one after the other: the second click shows that row 1
        // gives up its selection when row 2 takes it.
        for (size_t clickedRow : { 1u, 2u })
        {
            rows[clickedRow]->clicked();
            ASSERT_TRUE(qntest::flushMessages());
            for (size_t i = 0; i < rows.size(); ++i)
            {
                const zk::optional<int> selected = qn::readStyle<int>(*rows[i], style::selected::id);
                ASSERT_TRUE(selected.has_value());
                // The style reads 0 on the selected row and 2 on the others, so a click on row 1
                // leaves 2, 0, 2.
                EXPECT_EQ(*selected, i == clickedRow ? 0 : 2) << "row " << i;
            }
            if (mode == 1)
            {
                EXPECT_EQ(casePanel.getNameField().getText().toStdString(), "Row " + std::to_string(clickedRow));
                // With no name typed the button starts out disabled in save mode, so it is the
                // name taken from the row that enables it.
                EXPECT_TRUE(casePanel.getSaveButton().isEnabled());
            }
            else
            {
                EXPECT_TRUE(casePanel.getNameField().getText().isEmpty());
            }
        }
    }
}

TEST_F(PresetPanelTest, RowsStackInKeyOrderWhateverTheAddingOrder)
{
    // The last order has gaps between its keys: rows stack by rank, not by key value, so 3, 5 and
    // 7 sit at 0, 25 and 50.
    for (const std::vector<unsigned long>& order :
         { std::vector<unsigned long>{ 0, 1, 2 }, std::vector<unsigned long>{ 2, 0, 1 }, std::vector<unsigned long>{ 7, 3, 5 } })
    {
        qn::PresetListComponent list;
        // A std::map iterates by ascending key, which gives the expected order whatever the order
        // of insertion.
        std::map<unsigned long, std::shared_ptr<qn::PresetListItemComponent>> rows;
        for (unsigned long key : order)
        {
            rows[key] = std::make_shared<qn::PresetListItemComponent>("Key " + std::to_string(key));
            list.addItem(key, rows[key]);
        }
        // Higher than the 75 the three rows need, so the check below also shows that rows keep
        // their 25 and do not stretch.
        list.setBounds(0, 0, 240, 200);
        int y = 0;
        for (const auto& [key, row] : rows)
        {
            EXPECT_EQ(row->getBounds(), juce::Rectangle<int>(0, y, 240, 25)) << "key " << key;
            EXPECT_EQ(list.getItemName(key), "Key " + std::to_string(key));
            y += 25;
        }
        EXPECT_EQ(*list.desiredSize.get(), (style::ViewSize{ 240, 75 }));
    }
}

TEST_F(PresetPanelTest, RemovingAndReplacingRows)
{
    qn::PresetListComponent list;
    // Kept here so the row outlives its replacement and its parent can still be read.
    auto first = std::make_shared<qn::PresetListItemComponent>("First");
    list.addItem(1, first);
    list.addItem(2, std::make_shared<qn::PresetListItemComponent>("Second"));
    list.removeItem(9);
    EXPECT_EQ(list.getItems().size(), 2u) << "an absent key changes nothing";
    EXPECT_EQ(*list.desiredSize.get(), (style::ViewSize{ 240, 50 }));
    EXPECT_EQ(list.getItemName(9), "");

    // Adding under a key already in use swaps the row, so the count stays at two.
    list.addItem(1, std::make_shared<qn::PresetListItemComponent>("Replacement"));
    EXPECT_EQ(list.getItemName(1), "Replacement");
    EXPECT_EQ(first->getParentComponent(), nullptr) << "the replaced row left the list";
    EXPECT_EQ(list.getNumChildComponents(), 2);

    list.removeItem(2);
    EXPECT_EQ(*list.desiredSize.get(), (style::ViewSize{ 240, 25 }));
    list.clear();
    // An empty list still asks for its width, with no height.
    EXPECT_EQ(*list.desiredSize.get(), (style::ViewSize{ 240, 0 }));
    EXPECT_EQ(list.getNumChildComponents(), 0);
}

TEST_F(PresetPanelTest, ButtonsAreCentredAHundredWideFiveApart)
{
    struct Case
    {
        int mode;
        int width, height;
    };
    // The third size differs from the one the panel asks for: margins and buttons stay as they are
    // and the list takes up the difference.
    for (const Case& c : { Case{ 0, 306, 442 }, Case{ 1, 306, 442 }, Case{ 0, 400, 300 } })
    {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.width));
        qn::PresetManagerComponent casePanel;
        if (c.mode == 1)
            casePanel.setPreview(nullptr);
        casePanel.setBounds(0, 0, c.width, c.height);
        // At a width of 306 the buttons and their gap take 100 + 5 + 100 = 205. The remaining 101
        // cannot be split evenly, hence the tolerance of one pixel below.
        const juce::Rectangle<int> cancel = casePanel.getCancelButton().getBounds();
        const juce::Rectangle<int> save = casePanel.getSaveButton().getBounds();
        EXPECT_EQ(cancel.getWidth(), 100);
        EXPECT_EQ(save.getWidth(), 100);
        EXPECT_EQ(save.getX() - cancel.getRight(), 5);
        EXPECT_EQ(cancel.getHeight(), 20);
        EXPECT_EQ(save.getY(), cancel.getY());
        // Centred: the same space on both sides, give or take the odd pixel.
        EXPECT_LE(std::abs(cancel.getX() - (c.width - save.getRight())), 1);
        // The strip ends at the bottom margin; the list ends 22 above the buttons.
        EXPECT_EQ(save.getBottom(), c.height - 28);
        EXPECT_EQ(casePanel.getScrollView().getBottom(), cancel.getY() - 22);
        // At a height of 442 the buttons span 394 to 414 and the list ends at 372. It starts at 22
        // in manage mode, 350 high, and at 95 in save mode, 277 high.
        const int listTop = c.mode == 1 ? 22 + 20 + 25 + 8 + 20 : 22;
        EXPECT_EQ(casePanel.getScrollView().getBounds(), juce::Rectangle<int>(33, listTop, c.width - 66,
                                                                              cancel.getY() - 22 - listTop));
        if (c.mode == 1)
        {
            EXPECT_EQ(casePanel.getNameField().getBounds(), juce::Rectangle<int>(33, 42, c.width - 66, 25));
        }
    }
}

} // namespace

namespace {

TEST_F(PresetPanelTest, RowsSpanTheScrollViewWhateverTheOrderOfLayout)
{
    struct Case
    {
        const char* name;
        bool rowsFirst; // rows added before the panel has its size (as the editor fills it)
        int rows;
    };
    // Thirty rows need 750, more than the 350 the scroll view has at this size, so the last case
    // has to scroll.
    for (const Case& c : { Case{ "rows first", true, 3 }, Case{ "size first", false, 3 }, Case{ "scrolling", true, 30 } })
    {
        SCOPED_TRACE(c.name);
        qn::PresetManagerComponent casePanel;
        std::vector<std::shared_ptr<qn::PresetListItemComponent>> rows;
        const auto addRows = [&] {
            for (int i = 0; i < c.rows; ++i)
            {
                rows.push_back(std::make_shared<qn::PresetListItemComponent>("Row"));
                casePanel.addItem(static_cast<unsigned long>(i), rows.back());
            }
        };
        if (c.rowsFirst)
            addRows();
        casePanel.setSize(306, 442);
        if (!c.rowsFirst)
            addRows();
        // Read from the scroll view rather than fixed, since a scroll bar may take part of the
        // 240. The two limits keep the row check from passing on a collapsed view.
        const int width = casePanel.getScrollView().getMaximumVisibleWidth();
        EXPECT_GT(width, 200);
        EXPECT_LE(width, 240);
        for (const auto& row : rows)
            ASSERT_EQ(row->getWidth(), width);
        // The list keeps the full height of its rows even where the scroll view shows only a part.
        EXPECT_EQ(casePanel.getList().getHeight(), 25 * c.rows);
    }
}

} // namespace
