// The browser controller over real collections, planner, settings handler and views: the Convert
// button and drops between tabs, destination clicks and what they log and report, removal by
// mode, play ranges across tab switches, Queue double-clicks, the commands, and the Convert and
// Queue rows with their menus, job states, clicks and file actions.
#include "tarnel/browser/controller/tests/MediaBrowserTestSupport.h"

#include "qn/app/QNProcessLauncher.h"
#include "tarnel/conversion/QNConversionSettingsForm.h"
#include "tarnel/conversion/TNConversionPanel.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using browsertest::mouse;
using qn::MouseAction;
using tarnel::CollectionID;
using Ids = std::vector<long long>;

// The expected lines are complete strings with nothing after them, because destinationLines() cuts
// off whatever the logger writes before the prefix as well as the line ending. Changing the
// wording in the controller means changing it here too.
const std::string cleared = "MEDIABROWSER - Destination selection cleared";
const std::string selectedHead = "MEDIABROWSER - Destination selected: ";

// Shares its name with the fixture it derives from. The unnamed namespace keeps the two apart, and
// the base is named with its own namespace. The helpers check sizes with EXPECT, so a mismatch is
// recorded while the calling test carries on; that is why the tests assert the size again before
// they index or call at().
class MediaBrowserTest : public browsertest::MediaBrowserTest
{
protected:
    // The browser's destination lines since the last call, from their prefix on.
    std::vector<std::string> destinationLines()
    {
        // Taking the log empties it, so two calls in a row do not see the same line twice. Tests
        // call log.take() on its own to throw away what their preparation logged, and the next
        // call then covers just the step under test.
        std::vector<std::string> out;
        for (const std::string& line : log.take())
        {
            // The prefix is searched for anywhere in the line, since the logger may put its own
            // text in front. Lines without it are dropped, so other log output does not disturb
            // the exact comparisons.
            const size_t at = line.find("MEDIABROWSER - Destination");
            if (at != std::string::npos)
            {
                std::string text = line.substr(at);
                // Both line ending characters are stripped in a loop, so "\n" and "\r\n" leave the
                // same text. The emptiness test must come first, because back() on an empty string
                // is undefined.
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                    text.pop_back();
                out.push_back(text);
            }
        }
        return out;
    }

    void click(qn::ConversionDestinationView& row, int bits = 0)
    {
        // A click is a press followed by a release, both with the same modifier bits. With bits
        // left at 0 it is a plain click; MouseAction::Command makes it a click that extends the
        // selection.
        row.mouseActions(mouse(MouseAction::Down, bits, 10));
        row.mouseActions(mouse(MouseAction::Up, bits, 20));
    }

    // Items in View, each converted once with the default preset: their destination per item.
    std::map<long long, long long> convertEach(const Ids& items)
    {
        // Pairs items and destinations by position, so it needs every item to be convertible. For
        // items {a, c} and new destinations {5, 6} the result is {a: 5, c: 6}. If one item were
        // skipped, the later ones would be paired wrongly; the size check reports that, and the
        // std::min bound keeps the loop inside both lists.
        std::map<long long, long long> made;
        const Ids ids = convert(items);
        EXPECT_EQ(ids.size(), items.size());
        for (size_t i = 0; i < std::min(ids.size(), items.size()); ++i)
            made[items[i]] = ids[i];
        return made;
    }

    std::vector<std::pair<std::string, bool>> entries(const juce::PopupMenu& menu)
    {
        // Flattens the menu to pairs of text and enabled state, so that one comparison covers
        // wording, order and greying. A separator is written as "-". The iterator is not told to
        // recurse, so entries of submenus are left out.
        std::vector<std::pair<std::string, bool>> out;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            const auto& item = it.getItem();
            out.emplace_back(item.isSeparator ? "-" : item.text.toStdString(), item.isEnabled);
        }
        return out;
    }

    void runEntry(const juce::PopupMenu& menu, const std::string& text)
    {
        // Triggers the entry's callback directly, without opening a menu window. If no entry has
        // the text, or it has no callback, nothing happens here and the caller's later checks have
        // to show it.
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().text.toStdString() == text && it.getItem().customCallback)
                it.getItem().customCallback->menuItemTriggered();
    }
};

// The import mixes two clips with a sound file that cannot be converted. The test first requests a
// conversion for the sound file alone, then for all three, and checks the planner, both
// selections, the log and the button captions.
TEST_F(MediaBrowserTest, ConvertAddsDestinationsForTheConvertibleItemsInOrder)
{
    const Ids items = importIntoView({ "first.mov", "second.wav", "third.mov" });
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(until([&] { return view().playlistTabButton->getButtonText() == "View (3)"; }));

    // Nothing convertible: no destination, the tab and the selections stay.
    tree(CollectionID::View).selectIds({ items[1] }, items[1]);
    // With just the sound file selected the caption carries no count and the button is hidden. The
    // request is then sent through the signal itself, which a hidden button could not do, so the
    // handler has to cope with an empty set of convertible items.
    EXPECT_EQ(view().convertButton->getButtonText(), "Convert");
    EXPECT_FALSE(view().convertButton->isVisible());
    view().convertRequestedSignal();
    // Pending messages are run before the checks that nothing changed; otherwise a destination
    // added a little later would go unnoticed.
    pump();
    EXPECT_EQ(planner->getNumDestinations(), 0u);
    EXPECT_EQ(view().getCurrentCollection(), CollectionID::View);
    EXPECT_TRUE(browser->getSelection().getSelected().empty());
    EXPECT_EQ(tree(CollectionID::View).getSelectedIds(), Ids{ items[1] });

    tree(CollectionID::View).selectIds(items, items[0]);
    // Three items are selected but the caption counts two: it counts what can be converted, not
    // what is selected.
    EXPECT_EQ(view().convertButton->getButtonText(), "Convert 2 Files");
    log.take();
    std::vector<long long> reported;
    // The delegate is attached before the conversion, so that a report made while the destinations
    // are being added and selected is recorded as well.
    zk::Delegate<long long> onSelected([&](long long id) { reported.push_back(id); }, zk::TTM_IMMEDIATE);
    browser->destinationSelected.attachDelegate(&onSelected);
    const Ids made = convert(items);
    ASSERT_EQ(made.size(), 2u);
    // findDestinations() gives null for an item without destinations, as the check on the sound
    // file below shows. It is therefore asserted before each dereference.
    ASSERT_TRUE(planner->findDestinations(items[0]));
    EXPECT_EQ(planner->findDestinations(items[0])->begin()->first, made[0]);
    EXPECT_FALSE(planner->findDestinations(items[1]));
    ASSERT_TRUE(planner->findDestinations(items[2]));
    EXPECT_EQ(planner->findDestinations(items[2])->begin()->first, made[1]);
    EXPECT_EQ(browser->getSelection().getSelected(), made);
    EXPECT_EQ(browser->getSelection().current.getValue(), zk::optional<long long>(made[0]));
    EXPECT_EQ(view().getCurrentCollection(), CollectionID::Convert);
    // The Convert tab starts in destination mode: its tree's clearing logs the clearing first.
    EXPECT_EQ(destinationLines(), (std::vector<std::string>{ cleared, selectedHead + std::to_string(made[0]) }));
    // Two destinations were added and selected, yet one id is reported: the anchor, which is the
    // first of them.
    EXPECT_EQ(reported, Ids{ made[0] });
    EXPECT_EQ(view().queueButton->getButtonText(), "Queue 2 Files");
    EXPECT_TRUE(until([&] { return view().convertTabButton->getButtonText() == "Convert (2)"; }));
}

TEST_F(MediaBrowserTest, EveryDestinationClickLogsClearedThenTheAnchorAndReportsIt)
{
    mainView->setConversionControlsVisible(true);
    const Ids items = importIntoView({ "first.mov", "third.mov" });
    const auto made = convertEach(items);
    ASSERT_EQ(made.size(), 2u);
    const long long a = made.at(items[0]), c = made.at(items[1]);
    // The item views are built straight from the controller instead of being looked up in the
    // Convert tree. They must stay in scope, because rowA and rowC below refer to rows inside
    // them.
    auto first = browser->createConversionItemView(items[0], folder.getChildFile("first.mov"));
    auto third = browser->createConversionItemView(items[1], folder.getChildFile("third.mov"));
    ASSERT_EQ(rowsOf(*first).size(), 1u);
    ASSERT_EQ(rowsOf(*third).size(), 1u);
    qn::ConversionDestinationView& rowA = *rowsOf(*first)[0];
    qn::ConversionDestinationView& rowC = *rowsOf(*third)[0];

    std::vector<long long> reported;
    zk::Delegate<long long> onSelected([&](long long id) { reported.push_back(id); }, zk::TTM_IMMEDIATE);
    browser->destinationSelected.attachDelegate(&onSelected);
    log.take();
    // The steps build on each other, so their order matters. The command click comes while the
    // first row is selected: it adds the third but leaves the anchor on the first, giving {a, c}
    // anchored at a. The plain click after it shrinks the selection back to the third alone.
    const struct
    {
        const char* name;
        qn::ConversionDestinationView* row;
        int bits;
        long long anchor;
        Ids selected;
    } clicks[] = {
        { "plain on the third", &rowC, 0, c, { c } },
        { "plain on the first", &rowA, 0, a, { a } },
        { "command on the third", &rowC, MouseAction::Command, a, { a, c } },
        { "plain on the third again", &rowC, 0, c, { c } },
    };
    for (const auto& k : clicks)
    {
        SCOPED_TRACE(k.name);
        // Both records are emptied for each click, this one here and the log by
        // destinationLines(). Each step therefore has to produce its own single report, even when
        // the selection shrinks instead of moving.
        reported.clear();
        click(*k.row, k.bits);
        EXPECT_EQ(destinationLines(), (std::vector<std::string>{ cleared, selectedHead + std::to_string(k.anchor) }));
        EXPECT_EQ(reported, Ids{ k.anchor });
        EXPECT_EQ(browser->getSelection().getSelected(), k.selected);
        // Style 0 is the anchor and 2 is a row outside the selection. For the first row the four
        // clicks expect 2, 0, 0 and 2.
        EXPECT_EQ(selectedStyle(rowA), k.anchor == a ? 0 : (k.selected.size() > 1 ? 1 : 2));
    }
    // One destination selected on the Convert tab: its settings panel is shown.
    EXPECT_NE(mainView->getConversionPanel(), nullptr);
}

TEST_F(MediaBrowserTest, AnItemClickAfterADestinationClickRemovesTheItemOnDelete)
{
    const Ids items = importIntoView({ "first.mov", "third.mov" });
    const auto made = convertEach(items);
    ASSERT_EQ(made.size(), 2u);
    auto rows = browser->createConversionItemView(items[0], folder.getChildFile("first.mov"));
    ASSERT_EQ(rowsOf(*rows).size(), 1u);
    // Clicking a destination row first puts the controller in destination mode. The item click
    // that follows has to switch it back, which decides what the removal below acts on.
    click(*rowsOf(*rows)[0]);
    log.take();

    tarnel::MediaTreeHandler& convertTree = tree(CollectionID::Convert);
    MediaTreeItem* row = convertTree.findItem(items[1]);
    ASSERT_NE(row, nullptr);
    // The tree's handler is called directly with a press on the item. The click also selects that
    // item's destination and logs it, so after it the destination selection looks as it would
    // after a click on the destination itself.
    convertTree.onItemMoused(items[1], *row, mouse(MouseAction::Down, 0, 10));
    EXPECT_EQ(destinationLines(),
              (std::vector<std::string>{ cleared, selectedHead + std::to_string(made.at(items[1])) }));
    EXPECT_EQ(browser->getSelection().getSelected(), Ids{ made.at(items[1]) });

    // In item mode the item leaves the Convert collection and takes its destinations with it. The
    // collection is checked at once, while the planner gets time to drop the destinations. The
    // other item and its destination have to survive.
    browser->removeSelection();
    EXPECT_FALSE(bin->getConvertCollection().contains(items[1]));
    EXPECT_TRUE(bin->getConvertCollection().contains(items[0]));
    EXPECT_TRUE(until([&] { return !planner->findDestinations(items[1]); }));
    EXPECT_TRUE(planner->findDestinations(items[0]));
}

TEST_F(MediaBrowserTest, DeleteAfterDestinationClicksRemovesExactlyThose)
{
    const Ids items = importIntoView({ "first.mov", "third.mov" });
    const auto once = convertEach(items);
    ASSERT_EQ(once.size(), 2u);
    // A second conversion gives the first item two destinations, while the third keeps one. That
    // lets a single removal cover both cases: an item that still has a destination afterwards and
    // one that loses its last.
    const Ids again = convert({ items[0] });
    ASSERT_EQ(again.size(), 1u);
    auto first = browser->createConversionItemView(items[0], folder.getChildFile("first.mov"));
    auto third = browser->createConversionItemView(items[1], folder.getChildFile("third.mov"));
    ASSERT_EQ(rowsOf(*first).size(), 2u);
    ASSERT_EQ(rowsOf(*third).size(), 1u);
    // Row 0 is the older destination, as the selection checked below confirms. The command click
    // then adds a row of another item, so the selection spans two item views.
    click(*rowsOf(*first)[0]);
    click(*rowsOf(*third)[0], MouseAction::Command);
    ASSERT_EQ(browser->getSelection().getSelected(), (Ids{ once.at(items[0]), once.at(items[1]) }));

    browser->removeSelection();
    // Three destinations existed and two were selected. The first item keeps the one from the
    // second conversion and therefore stays in Convert; the third has none left, so its item goes
    // too.
    ASSERT_TRUE(planner->findDestinations(items[0]));
    EXPECT_EQ(planner->findDestinations(items[0])->size(), 1u);
    EXPECT_EQ(planner->findDestinations(items[0])->begin()->first, again[0]);
    EXPECT_FALSE(planner->findDestinations(items[1]));
    EXPECT_TRUE(bin->getConvertCollection().contains(items[0]));
    EXPECT_FALSE(bin->getConvertCollection().contains(items[1]));
    // The removed ids are forgotten by the selection, and the Queue button counts none.
    EXPECT_TRUE(browser->getSelection().getSelected().empty());
    EXPECT_FALSE(browser->getSelection().isRegistered(once.at(items[0])));
    EXPECT_FALSE(browser->getSelection().isRegistered(once.at(items[1])));
    // The destination that was not selected must stay registered, or it could no longer be
    // selected although its row is still shown.
    EXPECT_TRUE(browser->getSelection().isRegistered(again[0]));
    EXPECT_EQ(view().queueButton->getButtonText(), "Queue");
    // The removed rows went; the other stayed.
    EXPECT_TRUE(until([&] { return rowsOf(*first).size() == 1u; }));
    EXPECT_TRUE(rowsOf(*third).empty());
    EXPECT_TRUE(until([&] { return view().convertTabButton->getButtonText() == "Convert (1)"; }));

    // The last row's own remove button: its destination, its row and then its item go.
    ASSERT_EQ(rowsOf(*first).size(), 1u);
    // The row is fetched afresh for the call and no reference to it is kept, since its own handler
    // leads to its removal.
    rowsOf(*first)[0]->removeClicked();
    EXPECT_TRUE(until([&] { return rowsOf(*first).empty(); }));
    EXPECT_FALSE(planner->findDestinations(items[0]));
    EXPECT_FALSE(bin->getConvertCollection().contains(items[0]));
    // With nothing left the caption loses its number altogether instead of reading "Convert (0)".
    EXPECT_TRUE(until([&] { return view().convertTabButton->getButtonText() == "Convert"; }));
}

TEST_F(MediaBrowserTest, ThePlayRangesOfViewItemsRestWhileTheQueueIsShown)
{
    const Ids items = importIntoView({ "first.mov", "third.mov" });
    std::vector<std::shared_ptr<zk::ParamRange>> ranges;
    for (long long id : items)
    {
        auto range = bin->getViewCollection().get(id)->getRangeParam();
        ASSERT_TRUE(range);
        // The parameters are held directly, so each step below can read an item's range whichever
        // tab is shown.
        ranges.push_back(range);
    }
    const zk::ValueRange<double> chosen(100.0, 200.0), later(50.0, 150.0);
    for (auto& range : ranges)
        range->setStartStopRange(chosen);
    // The full range is what an item plays while the Queue is shown. It has to differ from the
    // chosen 100 to 200 for the steps to tell the two apart.
    const zk::ValueRange<double> whole = ranges[0]->getMinMaxRange();
    // Each step starts on the tab the previous one left. Entering the Queue sets the range aside
    // and plays the whole item. Setting 50 to 150 while there lasts as long as the Queue stays
    // shown, including through a repeated switch to it; leaving restores 100 to 200. A later visit
    // starts from the whole range again, not from 50 to 150.
    const struct
    {
        const char* name;
        CollectionID to;
        zk::optional<zk::ValueRange<double>> setBefore;
        zk::ValueRange<double> after;
    } steps[] = {
        { "View to View", CollectionID::View, {}, chosen },
        { "View to Convert", CollectionID::Convert, {}, chosen },
        { "Convert to View", CollectionID::View, {}, chosen },
        { "View to Queue", CollectionID::Queue, {}, whole },
        { "Queue to Queue", CollectionID::Queue, later, later },
        { "Queue to View", CollectionID::View, {}, chosen },
        { "View to Queue again", CollectionID::Queue, {}, whole },
        { "Queue to Convert", CollectionID::Convert, {}, chosen },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        // An empty optional means the step changes nothing beforehand. Just the "Queue to Queue"
        // step has a value, and it goes to the first item alone.
        if (s.setBefore)
            ranges[0]->setStartStopRange(*s.setBefore);
        view().setCurrentCollection(s.to);
        const zk::ValueRange<double> now = ranges[0]->getStartStopRange();
        EXPECT_NEAR(now.min, s.after.min, 1e-6);
        EXPECT_NEAR(now.max, s.after.max, 1e-6);
        // The other item never got the later range.
        const zk::ValueRange<double> other = s.to == CollectionID::Queue ? whole : chosen;
        // In the "Queue to Queue" step the first item reads 50 to 150 while this one still reads
        // its whole range, so the ranges are kept for each item separately.
        EXPECT_NEAR(ranges[1]->getStartStopRange().min, other.min, 1e-6);
        EXPECT_NEAR(ranges[1]->getStartStopRange().max, other.max, 1e-6);
    }
}

TEST_F(MediaBrowserTest, DropsMoveIntoViewActAsConvertAndTheQueueRefusesThem)
{
    const Ids items = importIntoView({ "first.mov", "third.mov" });
    const auto made = convertEach({ items[0] });
    ASSERT_EQ(made.size(), 1u);
    const auto item = bin->getConvertCollection().get(items[0]);
    // Converting left the item in both collections. It is taken out of View so that the drop below
    // has to bring it back, and the pointer fetched before serves to recognise it.
    ASSERT_TRUE(bin->getViewCollection().remove(items[0], true));
    juce::Component source;
    // Each call makes a new payload. The juce::var holds the object by reference count and frees
    // it with the last copy, so there is no delete here. The collection in the payload tells the
    // drop which tab the items come from.
    const auto details = [&](CollectionID from, Ids ids) {
        return juce::DragAndDropTarget::SourceDetails(juce::var(new tarnel::drag::BrowserItems(from, std::move(ids))),
                                                      &source, { 1, 1 });
    };

    const struct
    {
        qn::DragTargetOverlay* overlay;
        bool accepts;
    } overlays[] = { { view().viewOverlay.get(), true },
                     { view().convertOverlay.get(), true },
                     { view().queueOverlay.get(), false } };
    for (const auto& o : overlays)
        EXPECT_EQ(o.overlay->isInterestedInDragSource(details(CollectionID::Convert, { items[0] })), o.accepts);

    // Something else dropped on View: nothing.
    view().viewOverlay->itemDropped(juce::DragAndDropTarget::SourceDetails(juce::var("text"), &source, { 1, 1 }));
    EXPECT_FALSE(bin->getViewCollection().contains(items[0]));

    // On View: out of Convert, into View under the same id.
    view().viewOverlay->itemDropped(details(CollectionID::Convert, { items[0] }));
    EXPECT_FALSE(bin->getConvertCollection().contains(items[0]));
    // Compares pointers, not contents: the drop has to move the very same item under its old id,
    // not import it again.
    EXPECT_EQ(bin->getViewCollection().get(items[0]), item);
    EXPECT_TRUE(until([&] { return !planner->findDestinations(items[0]); }));

    // On Convert: the View selection gets destinations, whatever was dragged.
    tree(CollectionID::View).selectIds({ items[1] }, items[1]);
    view().convertOverlay->itemDropped(details(CollectionID::View, { items[0] }));
    // The dragged id and the selected id differ on purpose. If the drop used its payload, the
    // first item would get the destination instead of the second.
    EXPECT_TRUE(planner->findDestinations(items[1]));
    EXPECT_FALSE(planner->findDestinations(items[0]));

    // On Queue, even forced past its test: nothing.
    const size_t destinations = planner->getNumDestinations();
    // dropStrategy() is called directly, bypassing the overlay that would refuse the drop. The
    // second call passes 9, which is none of the three tabs, and must be ignored just the same.
    // The unchanged count and the item still in Convert show that neither call converted or moved
    // anything.
    view().dropStrategy(CollectionID::Queue, details(CollectionID::Convert, { items[1] }));
    view().dropStrategy(static_cast<CollectionID>(9), details(CollectionID::Convert, { items[1] }));
    EXPECT_EQ(planner->getNumDestinations(), destinations);
    EXPECT_TRUE(bin->getConvertCollection().contains(items[1]));
}

TEST_F(MediaBrowserTest, QueueDoubleClickSelectsOnlyTheItemAndShowsItsSummary)
{
    const Ids items = importIntoView({ "first.mov" });
    const auto made = convertEach(items);
    ASSERT_EQ(made.size(), 1u);
    // Executing a destination turns it into a job and returns the job's id. It puts the item in
    // the Queue, whose tree shows it a little later, hence the wait below.
    const Ids jobs = planner->execute({ made.at(items[0]) });
    ASSERT_EQ(jobs.size(), 1u);
    view().setCurrentCollection(CollectionID::Queue);
    ASSERT_TRUE(until([&] { return tree(CollectionID::Queue).findItem(items[0]) != nullptr; }));
    // A job is selected beforehand so that the double-click has something to clear. Without it,
    // the check for an empty job selection would pass even if the click did nothing.
    browser->jobSelection.selectList(jobs, jobs[0]);
    ASSERT_FALSE(browser->jobSelection.getSelected().empty());
    // Switching to the Queue has left no panel open, so the one found after the double-click must
    // come from the double-click.
    EXPECT_EQ(mainView->getConversionPanel(), nullptr);

    std::vector<std::pair<int, long long>> reported;
    zk::Delegate<CollectionID, long long> onItem(
        [&](CollectionID tab, long long id) { reported.emplace_back(static_cast<int>(tab), id); }, zk::TTM_IMMEDIATE);
    browser->itemSelected.attachDelegate(&onItem);
    MediaTreeItem* row = tree(CollectionID::Queue).findItem(items[0]);
    tree(CollectionID::Queue).onItemMoused(items[0], *row, mouse(MouseAction::DoubleClick, 0, 10));
    EXPECT_EQ(tree(CollectionID::Queue).getSelectedIds(), Ids{ items[0] });
    EXPECT_TRUE(browser->jobSelection.getSelected().empty());
    EXPECT_NE(mainView->getConversionPanel(), nullptr);
    // The loop below would pass on an empty list, so at least one report is required first.
    // Several are allowed, provided each names the Queue (2 as a number) and this item.
    ASSERT_FALSE(reported.empty());
    for (const auto& [tab, id] : reported)
    {
        EXPECT_EQ(tab, 2);
        EXPECT_EQ(id, items[0]);
    }
    EXPECT_EQ(view().clearQueueButton->getButtonText(), "Clear 1");
}

TEST_F(MediaBrowserTest, WithTheQueueShownADestinationChangeOnlyCountsForTheQueueButton)
{
    mainView->setConversionControlsVisible(true);
    const Ids items = importIntoView({ "first.mov", "third.mov" });
    const auto made = convertEach(items);
    ASSERT_EQ(made.size(), 2u);
    view().setCurrentCollection(CollectionID::Queue);
    // An empty view stands in as the panel and its address is remembered. Any rebuilding of the
    // panel while the Queue is shown would then be noticed as a different pointer.
    mainView->showConversionPanel(std::make_shared<qn::View>());
    const auto* panel = mainView->getConversionPanel();
    ASSERT_NE(panel, nullptr);
    const struct
    {
        Ids ids;
        const char* caption;
    } changes[] = { { { made.at(items[1]) }, "Queue 1 File" },
                    { { made.at(items[0]), made.at(items[1]) }, "Queue 2 Files" } };
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.caption);
        // The selection changes while its own tab is hidden: the Queue button must follow the
        // count, but the panel belongs to the tab shown and stays as it is.
        browser->getSelection().selectList(change.ids, change.ids.front());
        EXPECT_EQ(view().queueButton->getButtonText(), change.caption);
        EXPECT_EQ(mainView->getConversionPanel(), panel);
    }
    browser->getSelection().clear();
    browser->getSelection().changed();
    EXPECT_EQ(view().queueButton->getButtonText(), "Queue");
    EXPECT_EQ(mainView->getConversionPanel(), panel);

    // Back on Convert the panel follows what is selected, without touching the Convert tree.
    browser->getSelection().selectList({ made.at(items[0]) }, made.at(items[0]));
    // Selecting in the Convert tree may move the destination selection along with it, so the
    // destination is selected again afterwards. The tree is then on the second item while the
    // chosen destination belongs to the first, and the switch back must not bring the two into
    // line.
    tree(CollectionID::Convert).selectIds({ items[1] }, items[1]);
    browser->getSelection().selectList({ made.at(items[0]) }, made.at(items[0]));
    const Ids convertSelection = tree(CollectionID::Convert).getSelectedIds();
    view().setCurrentCollection(CollectionID::Convert);
    EXPECT_NE(mainView->getConversionPanel(), nullptr);
    EXPECT_NE(mainView->getConversionPanel(), panel);
    EXPECT_EQ(tree(CollectionID::Convert).getSelectedIds(), convertSelection);
}

TEST_F(MediaBrowserTest, CommandsAndSelectItemsActOnTheTabShown)
{
    const Ids items = importIntoView({ "first.mov", "second.wav", "third.mov" });
    tarnel::MediaTreeHandler& viewTree = tree(CollectionID::View);
    viewTree.selectIds({ items[0] }, items[0]);

    // The steps run in order on one selection, starting from the first item. Next and previous
    // move it; the shift variants extend it. "Add previous" steps back onto a row that is already
    // selected, so the set stays at the first two.
    const struct
    {
        const char* name;
        const qn::Cmd& cmd;
        juce::KeyPress key;
        Ids selected;
    } steps[] = {
        { "next", browser->cmdNext, juce::KeyPress(juce::KeyPress::downKey), { items[1] } },
        { "previous", browser->cmdPrevious, juce::KeyPress(juce::KeyPress::upKey), { items[0] } },
        { "add next", browser->cmdAddNext, juce::KeyPress(juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0),
          { items[0], items[1] } },
        { "add previous", browser->cmdAddPrevious,
          juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0), { items[0], items[1] } },
        { "select all", browser->cmdSelectAll, juce::KeyPress('a', juce::ModifierKeys::commandModifier, 'a'),
          { items[0], items[1], items[2] } },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        // front() on an empty list is undefined, so the list is asserted first. The key is
        // compared here, while the command's action is called directly on the next line; no key
        // event is sent.
        ASSERT_FALSE(s.cmd.getKeyPresses().empty());
        EXPECT_EQ(s.cmd.getKeyPresses().front(), s.key);
        s.cmd.getAction()();
        Ids now = viewTree.getSelectedIds();
        // The order of getSelectedIds() is not what matters here, so it is sorted. The expected
        // lists follow the import order, which must therefore be ascending ids.
        std::sort(now.begin(), now.end());
        EXPECT_EQ(now, s.selected);
    }
    const std::vector<juce::KeyPress> removeKeys{ juce::KeyPress(juce::KeyPress::deleteKey),
                                                  juce::KeyPress(juce::KeyPress::backspaceKey),
                                                  juce::KeyPress('w', juce::ModifierKeys::commandModifier, 'w') };
    // The whole list is compared, so both the three keys and their order are fixed.
    EXPECT_EQ(browser->cmdRemove.getKeyPresses(), removeKeys);

    // An empty list changes nothing; a list selects on the tab shown.
    browser->selectItems({}, items[2]);
    // All three items are still selected from the last step; an empty list must neither clear them
    // nor move to the given anchor.
    EXPECT_EQ(viewTree.getSelectedIds().size(), 3u);
    browser->selectItems({ items[2] }, items[2]);
    EXPECT_EQ(viewTree.getSelectedIds(), Ids{ items[2] });

    // On Convert the commands reach the Convert tree only.
    const auto made = convertEach({ items[0], items[2] });
    ASSERT_EQ(made.size(), 2u);
    tarnel::MediaTreeHandler& convertTree = tree(CollectionID::Convert);
    convertTree.selectIds({ items[0] }, items[0]);
    // The View tree gets a selection of its own while it is hidden, so that a command reaching the
    // wrong tree would show as a change in it.
    viewTree.selectIds({ items[1] }, items[1]);
    browser->cmdSelectAll.getAction()();
    EXPECT_EQ(convertTree.getSelectedIds().size(), 2u);
    EXPECT_EQ(viewTree.getSelectedIds(), Ids{ items[1] });

    // Remove: the Convert items selected (item mode), then on View the View selection.
    browser->cmdRemove.getAction()();
    // Removing from Convert empties that collection but leaves View at 3, because an item can be
    // in both. After the switch the same command acts on View and takes out its one selected item,
    // leaving 2.
    EXPECT_EQ(bin->getConvertCollection().size(), 0u);
    EXPECT_EQ(bin->getViewCollection().size(), 3u);
    view().setCurrentCollection(CollectionID::View);
    browser->cmdRemove.getAction()();
    EXPECT_FALSE(bin->getViewCollection().contains(items[1]));
    EXPECT_EQ(bin->getViewCollection().size(), 2u);
}

// Queueing one of an item's two destinations leaves the other counted: the planner reports the
// one leaving while it still holds it, its settings already handed to the job.
TEST_F(MediaBrowserTest, QueueingOneOfTwoDestinationsCountsTheOther)
{
    const Ids items = importIntoView({ "first.mov" });
    const auto made = convertEach(items);
    ASSERT_EQ(made.size(), 1u);
    zk::XmlStates presets;
    qn::ConversionSettings second;
    const auto presetId = presets.pushState(second, "Second", true, false);
    ASSERT_TRUE(presetId);
    // The same item gets its second destination from another preset. getStateById() hands out a
    // weak pointer; the locked state lives to the end of this statement, and presets must outlive
    // the call.
    ASSERT_EQ(planner->addDestinationsWithPreset({ items[0] }, *presets.getStateById(*presetId).lock(), 2).size(), 1u);
    EXPECT_TRUE(until([&] { return view().convertTabButton->getButtonText() == "Convert (2)"; }))
        << view().convertTabButton->getButtonText();
    // Just the first destination is executed. A count taken while the planner still holds it would
    // be 2, so the caption has to settle on 1.
    ASSERT_EQ(planner->execute({ made.at(items[0]) }).size(), 1u);
    EXPECT_TRUE(until([&] { return view().convertTabButton->getButtonText() == "Convert (1)"; }))
        << view().convertTabButton->getButtonText();
}

TEST_F(MediaBrowserTest, DestinationRowsComeInIdOrderAndDoubleClickSelectsTheSimilar)
{
    const Ids items = importIntoView({ "first.mov", "third.mov" });
    const auto made = convertEach(items);
    ASSERT_EQ(made.size(), 2u);
    zk::XmlStates presets;
    qn::ConversionSettings other;
    // Turning the sound off makes this preset differ from the default one, so its destination must
    // not count as similar. The first item ends up with a default and a silent destination, the
    // third with a default one.
    other.audioEnabled = false;
    const auto presetId = presets.pushState(other, "Silent", true, false);
    ASSERT_TRUE(presetId);
    const Ids silent = planner->addDestinationsWithPreset({ items[0] }, *presets.getStateById(*presetId).lock(), 2);
    ASSERT_EQ(silent.size(), 1u);

    auto first = browser->createConversionItemView(items[0], folder.getChildFile("first.mov"));
    const auto rows = rowsOf(*first);
    ASSERT_EQ(rows.size(), 2u);
    const auto* destinations = planner->findDestinations(items[0]);
    ASSERT_TRUE(destinations);
    // The planner keeps an item's destinations ordered by id, so walking them beside the rows
    // checks the order as well as the titles.
    size_t index = 0;
    for (const auto& [id, settings] : *destinations)
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(rows[index]->title, settings->outputFileName);
        ++index;
    }
    EXPECT_EQ(rows[0]->title, planner->getDestinationSettings(made.at(items[0]))->outputFileName);

    // The double-click reaches across items: it also selects the default destination of the third
    // item, for which no row view was built here, and leaves out the silent one on the same item.
    rows[0]->mouseActions(mouse(MouseAction::DoubleClick, 0, 10));
    const long long clicked = made.at(items[0]);
    EXPECT_EQ(browser->getSelection().current.getValue(), zk::optional<long long>(clicked));
    EXPECT_EQ(browser->getSelection().getState(clicked), zk::selection::Primary);
    EXPECT_EQ(browser->getSelection().getState(made.at(items[1])), zk::selection::Selected);
    EXPECT_EQ(browser->getSelection().getState(silent[0]), zk::selection::NotSelected);
    EXPECT_EQ(selectedStyle(*rows[0]), 0);
    EXPECT_EQ(selectedStyle(*rows[1]), 2);
    // Two destinations selected: one panel edits both, so their different names read as one.
    {
        ConversionPanel* panel = mainView->getConversionPanel();
        ASSERT_NE(panel, nullptr);
        auto* form = dynamic_cast<qn::ConversionSettingsForm*>(&panel->getContent());
        // Null if the panel holds some other kind of view; the assertion stops the test before the
        // field is read.
        ASSERT_NE(form, nullptr);
        const auto field = form->filenameField.lock();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->editor.getText().toStdString(), "Multiple Values");
    }

    // The menu of a destination row, and its Remove on the whole selection.
    const auto menu = browser->createDestinationPopup(clicked);
    ASSERT_TRUE(menu);
    // A separator counts as enabled in JUCE, hence the true beside "-".
    EXPECT_EQ(entries(*menu), (std::vector<std::pair<std::string, bool>>{
                                  { "Queue", true }, { "Select Similar", true }, { "-", true }, { "Remove", true } }));
    // The menu was made for one destination, but its Remove takes both selected ones. The silent
    // destination was outside the selection and stays.
    runEntry(*menu, "Remove");
    EXPECT_FALSE(planner->getDestinationSettings(clicked));
    EXPECT_FALSE(planner->getDestinationSettings(made.at(items[1])));
    EXPECT_TRUE(planner->getDestinationSettings(silent[0]));
}

TEST_F(MediaBrowserTest, JobRowsShowTheirStateAndOnlyAFinishedOneClearsThePanel)
{
    const auto preset = model->getPresets().getDefaultState().lock();
    ASSERT_TRUE(preset);
    // The trackers are made by hand and handed to no converter. Their states change just when the
    // test sets them, so each look of a row can be checked in turn.
    const auto makeTracker = [&](const std::string& path) {
        return std::make_shared<qn::ConversionTracker>(model->createSettings(*preset), path);
    };
    const juce::File written = output.getChildFile("done.mov");
    // The finished job's file has to exist for the reveal and open steps at the end. Its contents
    // do not matter, since nothing decodes it here.
    ASSERT_TRUE(written.replaceWithText("frames"));
    auto running = makeTracker(output.getChildFile("running.mov").getFullPathName().toStdString());
    auto finished = makeTracker(written.getFullPathName().toStdString());
    MediaItemView itemView;
    browser->addConversionJobView(9001, itemView, running);
    browser->addConversionJobView(9002, itemView, finished);
    const auto rows = rowsOf(itemView);
    ASSERT_EQ(rows.size(), 2u);
    const std::string presetName = running->getSettings()->name;

    const auto progressText = [](const qn::ConversionDestinationView& row) -> std::string {
        // The graphic is a variant behind a pointer, and either may not fit: the pointer can be
        // null, or it can hold a description instead of a bar. Both give "(no bar)", which keeps a
        // failed comparison readable.
        const auto* bar = row.graphic ? std::get_if<qn::ConversionDestinationView::ProgressGraphic>(row.graphic.get())
                                      : nullptr;
        return bar ? bar->text : "(no bar)";
    };
    const auto description = [](const qn::ConversionDestinationView& row) {
        const auto* text = row.graphic
                               ? std::get_if<qn::ConversionDestinationView::DescriptionGraphic>(row.graphic.get())
                               : nullptr;
        // Returns a copy, so the result stays valid when a later state change replaces the row's
        // graphic.
        return text ? zk::optional<qn::ConversionDestinationView::DescriptionGraphic>(*text)
                    : zk::optional<qn::ConversionDestinationView::DescriptionGraphic>();
    };
    EXPECT_EQ(progressText(*rows[0]), "Pending");
    running->setState(qn::ConversionTracker::Converting);
    running->setProgress(0.5);
    EXPECT_TRUE(until([&] { return progressText(*rows[0]) == "Converting"; }));
    EXPECT_TRUE(until([&] {
        const auto* bar = std::get_if<qn::ConversionDestinationView::ProgressGraphic>(rows[0]->graphic.get());
        // 0.5 has an exact binary form, so comparing with == is sound here. std::get_if also
        // accepts a null pointer and returns null, which just makes the wait go on.
        return bar && bar->progress == 0.5;
    }));
    finished->setState(qn::ConversionTracker::Done);
    ASSERT_TRUE(until([&] { return description(*rows[1]).has_value(); }));
    EXPECT_EQ(description(*rows[1])->text, presetName);
    EXPECT_EQ(description(*rows[1])->status, zk::optional<std::string>("Done"));
    EXPECT_TRUE(rows[1]->highlighted);
    EXPECT_FALSE(rows[0]->highlighted);

    // Clicks: the running row's second click reports nothing and keeps the panel; the finished
    // row's reports it and clears the panel.
    std::vector<long long> reported;
    zk::Delegate<long long> onJob([&](long long id) { reported.push_back(id); }, zk::TTM_IMMEDIATE);
    browser->jobSelected.attachDelegate(&onJob);
    mainView->showConversionPanel(std::make_shared<qn::View>());
    // The first click on each row changes the selection and may report for that reason. The list
    // is emptied after it, so the second click shows what a click on an already selected job does.
    click(*rows[0]);
    reported.clear();
    click(*rows[0]);
    EXPECT_TRUE(reported.empty());
    EXPECT_NE(mainView->getConversionPanel(), nullptr);
    click(*rows[1]);
    reported.clear();
    click(*rows[1]);
    EXPECT_EQ(reported, Ids{ 9002 });
    EXPECT_EQ(mainView->getConversionPanel(), nullptr);
    EXPECT_EQ(selectedStyle(*rows[1]), 0);
    EXPECT_EQ(selectedStyle(*rows[0]), 2);

    // Aborted: the preset name and the state in red.
    running->setState(qn::ConversionTracker::Aborted);
    ASSERT_TRUE(until([&] { return description(*rows[0]).has_value(); }));
    EXPECT_EQ(description(*rows[0])->status, zk::optional<std::string>("Aborted"));
    EXPECT_EQ(description(*rows[0])->statusColour, zk::optional<juce::Colour>(juce::Colour(255, 0, 0)));

    // Reveal and open hand the output path to the launcher.
    std::vector<std::vector<std::string>> launched;
    // The launcher is replaced by one that records the arguments and claims success, so no program
    // is started. The token lets resetIf() at the end take away this replacement.
    const auto token = qn::processLauncher().set([&](const std::vector<std::string>& args) {
        launched.push_back(args);
        return qn::LaunchResult{ true, {} };
    });
    const juce::File apps = output.getChildFile("Applications");
    const juce::File app = apps.getChildFile("Kestrova Morvik").getChildFile("Morvik.bin");
    ASSERT_TRUE(app.getParentDirectory().createDirectory());
    ASSERT_TRUE(app.replaceWithText("#!/bin/sh\n"));
    ::chmod(app.getFullPathName().toRawUTF8(), 0755);
    // The applications folder is shared by the whole process, not owned by this browser. It is
    // saved here and put back after the two calls, or later tests would look for programs in this
    // test's folder.
    const juce::File previousApps = tarnel::MediaBrowser::getApplicationsFolder();
    tarnel::MediaBrowser::setApplicationsFolder(apps);
    rows[1]->revealClicked();
    rows[1]->openClicked();
    tarnel::MediaBrowser::setApplicationsFolder(previousApps);
    qn::processLauncher().resetIf(token);
    // Reveal passes the folder that contains the file to xdg-open. Open starts the program found
    // in the applications folder with the file itself as its argument.
    EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{
                            { "xdg-open", output.getFullPathName().toStdString() },
                            { app.getFullPathName().toStdString(), written.getFullPathName().toStdString() } }));
}

TEST_F(MediaBrowserTest, TheRemoveButtonCancelsAConvertingJobAndItsRowGoesOnTheReport)
{
    const juce::File longClip = output.getChildFile("long.mov");
    // The clip has 20 seconds at 25 frames each, 500 frames in all, so that its conversion is
    // still running when the remove button is pressed.
    ASSERT_TRUE(zk::testing::succeeds(zk::testing::command(
        zk::testing::words("ffmpeg -nostdin -v error -y"),
        zk::testing::Argv{ "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=20", "-c:v", "mpeg4",
                           longClip.getFullPathName().toStdString() })));
    const Ids ids = bin->importFiles(CollectionID::View, { longClip }, false);
    ASSERT_EQ(ids.size(), 1u);
    bin->getViewCollection().get(ids[0])->ensureLoaded();
    ASSERT_TRUE(until([&] { return view().viewTree.getNumItems() == 1; }));
    const auto made = convertEach(ids);
    ASSERT_EQ(made.size(), 1u);
    const Ids jobs = planner->execute({ made.at(ids[0]) });
    ASSERT_EQ(jobs.size(), 1u);
    // The tracker is held here because the planner forgets the job after its removal, while its
    // final state is still to be read at the end.
    const auto tracker = planner->findJob(jobs[0]);
    ASSERT_TRUE(tracker);

    auto itemView = browser->createQueueItemView(ids[0], bin->getQueueCollection().get(ids[0]));
    ASSERT_EQ(rowsOf(*itemView).size(), 1u);
    qn::ConversionDestinationView& row = *rowsOf(*itemView)[0];

    // The output does not exist yet: "Show in Finder" is there, disabled; an unknown job too.
    for (long long job : { jobs[0], 123456789LL })
    {
        const auto menu = browser->createJobPopup(job);
        ASSERT_TRUE(menu);
        const auto found = entries(*menu);
        ASSERT_EQ(found.size(), 3u);
        EXPECT_EQ(found[0].first, "Show in Finder");
        EXPECT_EQ(found[1].first, "-");
        EXPECT_EQ(found[2].first, "Remove");
        // An unknown job has no text, so this becomes an empty string and the entry is expected to
        // be disabled. The path is tested for being absolute before a juce::File is built from it,
        // since JUCE asserts on relative paths.
        const juce::String text = juce::String(planner->getJobText(job).value_or(std::string()));
        const bool written = juce::File::isAbsolutePath(text) && juce::File(text).existsAsFile();
        EXPECT_EQ(found[0].second, written);
    }

    // The batch converter starts its jobs when it is updated, as the application does on its timer.
    ASSERT_TRUE(until([&] {
        // The update sits inside the wait's condition, so it is repeated on each pass until the
        // job leaves the pending state.
        model->clearFinishedConversions();
        return tracker->getState() != qn::ConversionTracker::Pending;
    }, std::chrono::seconds(120)));
    // If the conversion had already finished, pressing the button would not exercise cancelling at
    // all, so the test stops here instead of passing for the wrong reason.
    ASSERT_EQ(tracker->getState(), qn::ConversionTracker::Converting) << "the job ended before the test could remove it";
    row.removeClicked();
    // From here on the row may be gone, so the reference to it must not be used again. The planner
    // drops the job first and the row follows its report.
    EXPECT_TRUE(until([&] { return !planner->findJob(jobs[0]); }));
    EXPECT_TRUE(until([&] { return rowsOf(*itemView).empty(); }));
    EXPECT_TRUE(until([&] {
        // The converter lets go of the cancelled job later than the planner does and needs further
        // updates for it. Reading the tracker after that gives the final state.
        model->clearFinishedConversions();
        return model->getNumConversions() == 0;
    }, std::chrono::seconds(120)));
    EXPECT_EQ(tracker->getState(), qn::ConversionTracker::Aborted);
}

TEST_F(MediaBrowserTest, RequestsOfTheViewsReachTheMainControllersSignals)
{
    const Ids items = importIntoView({ "first.mov", "second.wav", "third.mov" });
    std::vector<std::string> events;
    zk::Delegate<> onQueue([&] { events.push_back("queue"); }, zk::TTM_IMMEDIATE);
    zk::Delegate<> onClear([&] { events.push_back("clear"); }, zk::TTM_IMMEDIATE);
    zk::Delegate<CollectionID, Ids, long long> onMenu(
        [&](CollectionID tab, Ids selected, long long id) {
            std::string text = "menu " + std::to_string(static_cast<int>(tab)) + " " + std::to_string(id) + " [";
            // Ids are written as their position in the import, so the expected text can be spelled
            // out: "[02]" means the first and third items are selected.
            for (long long each : selected)
                text += std::to_string(each == items[0] ? 0 : each == items[1] ? 1 : 2);
            events.push_back(text + "]");
        },
        zk::TTM_IMMEDIATE);
    browser->queueRequested.attachDelegate(&onQueue);
    browser->clearRequested.attachDelegate(&onClear);
    browser->itemMenuRequested.attachDelegate(&onMenu);

    tree(CollectionID::View).selectIds({ items[0], items[2] }, items[0]);
    view().queueRequestedSignal();
    view().clearQueueRequestedSignal();
    tree(CollectionID::View).itemActivated(items[2]);
    // Nothing is selected in the Queue tree, so its menu request carries an empty list, written
    // "[]". It still names the item that was activated, so the id does not come from the
    // selection.
    tree(CollectionID::Queue).itemActivated(items[1]);
    EXPECT_EQ(events, (std::vector<std::string>{ "queue", "clear", "menu 0 " + std::to_string(items[2]) + " [02]",
                                                 "menu 2 " + std::to_string(items[1]) + " []" }));

    // The player's previous and next zones move the selection of the tab shown.
    tree(CollectionID::View).selectIds({ items[1] }, items[1]);
    mainView->playerView.nextItemSignal();
    // From the second item, next leads to the third, and two steps back lead to the first.
    EXPECT_EQ(tree(CollectionID::View).getSelectedIds(), Ids{ items[2] });
    mainView->playerView.previousItemSignal();
    mainView->playerView.previousItemSignal();
    EXPECT_EQ(tree(CollectionID::View).getSelectedIds(), Ids{ items[0] });

    // A new anchor on View is reported with its tab; on Convert in destination mode it is not.
    std::vector<std::pair<int, long long>> reported;
    zk::Delegate<CollectionID, long long> onItem(
        [&](CollectionID tab, long long id) { reported.emplace_back(static_cast<int>(tab), id); }, zk::TTM_IMMEDIATE);
    browser->itemSelected.attachDelegate(&onItem);
    tree(CollectionID::View).selectIds({ items[2] }, items[2]);
    EXPECT_EQ(reported, (std::vector<std::pair<int, long long>>{ { 0, items[2] } }));
    const Ids made = convert({ items[0] });
    ASSERT_EQ(made.size(), 1u);
    // Converting switches tabs and changes selections, which may itself report an item, so the
    // list is emptied before the part that must stay silent.
    reported.clear();
    tree(CollectionID::Convert).selectIds({ items[0] }, items[0]);
    browser->getSelection().selectList(made, made[0]);
    // Selecting a destination has put the controller in destination mode. The tree's anchor is
    // then set directly, which must not be reported as a chosen item.
    tree(CollectionID::Convert).getSelection().current = zk::optional<long long>(items[0]);
    EXPECT_TRUE(reported.empty());
}

TEST_F(MediaBrowserTest, RowsLeftInTheirTreesOutliveTheBrowser)
{
    const auto preset = model->getPresets().getDefaultState().lock();
    ASSERT_TRUE(preset);
    auto tracker = std::make_shared<qn::ConversionTracker>(model->createSettings(*preset),
                                                           output.getChildFile("late.mov").getFullPathName().toStdString());
    // The item stays in View alone. The Queue and Convert views are built for it by hand and
    // belong to this test, so they can live on after the browser.
    const Ids items = importIntoView({ "first.mov" });
    auto queueView = browser->createQueueItemView(items[0], bin->getViewCollection().get(items[0]));
    auto convertView = browser->createConversionItemView(items[0], folder.getChildFile("first.mov"));
    browser->addConversionJobView(9100, *queueView, tracker);
    ASSERT_EQ(rowsOf(*queueView).size(), 1u);

    browser.reset();
    // Reports that reach the views after the browser went: the row still follows its job, and
    // nothing calls into the browser.
    tracker->setState(qn::ConversionTracker::Done);
    // The planner's signals are sent by hand with ids it has not given out. A view that still
    // asked the browser for a new row would call into a destroyed object, so the checks below
    // expect one Queue row and no Convert row.
    planner->jobAdded(items[0], 9101);
    planner->destinationAdded(items[0], 9102);
    EXPECT_TRUE(until([&] {
        const auto* text =
            std::get_if<qn::ConversionDestinationView::DescriptionGraphic>(rowsOf(*queueView)[0]->graphic.get());
        return text && text->status == zk::optional<std::string>("Done");
    }));
    EXPECT_EQ(rowsOf(*queueView).size(), 1u);
    EXPECT_TRUE(rowsOf(*convertView).empty());
    // The removal is seen by the view without any wait, so the view itself listens for it and does
    // not depend on the browser to take the row away.
    planner->jobsRemoved(Ids{ 9100 });
    EXPECT_TRUE(rowsOf(*queueView).empty());
}

} // namespace
