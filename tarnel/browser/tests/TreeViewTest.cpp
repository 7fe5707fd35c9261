/*
 * Exercises MediaTreeView without a window: the hint painted while the list is empty, insertion
 * with and without a comparator, file drags and drops, and deferred scrolling. The rows are items
 * for made-up paths, and the checks read the tree back through file names, rendered snapshots or
 * the viewport's position. Scroll requests run later on the message loop, so the scroll tests
 * change the rows, or destroy the view, between the request and qntest::flushMessages.
 */
#include "tarnel/browser/tests/BrowserTestSupport.h"

#include "qn/app/tests/MalformedUtf8.h"
#include "tarnel/browser/TNMediaTreeView.h"

namespace {

// A row that stands for a name only: its "file" names it.
std::unique_ptr<MediaTreeItem> row(const char* name)
{
    return std::make_unique<MediaTreeItem>(browsertest::bareItem(juce::File("/nonexistent").getChildFile(name)));
}

// Joins the names without extension in row order, so one string comparison checks the whole order.
// With one-letter names the character at position n is row n.
std::string names(const MediaTreeView& view)
{
    std::string out;
    for (int i = 0; i < view.getNumItems(); ++i)
        out += view.getItem(i)->getMediaItem()->getFile().getFileNameWithoutExtension().toStdString();
    return out;
}

// Three-way order by file name, extension included: below zero when a comes first, zero for two
// rows of the same name.
int byName(const MediaTreeItem* a, const MediaTreeItem* b)
{
    return a->getMediaItem()->getFile().getFileName().compare(b->getMediaItem()->getFile().getFileName());
}

// An exact match, alpha included: pixels blended at the edge of a glyph don't count, but a single
// fully covered one is enough.
bool hasColour(const juce::Image& image, juce::Colour colour)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y) == colour)
                return true;
    return false;
}

TEST(TreeViewTest, PlaceholderOnlyWhileEmpty)
{
    MediaTreeView view(std::string("Drop media files here"));
    view.setBounds(0, 0, 300, 200);
    const juce::Colour grey(0xff3f3f3f);
    EXPECT_TRUE(hasColour(view.createComponentSnapshot(view.getLocalBounds()), grey));
    view.addItem(row("a.mov"));
    qntest::flushMessages();
    EXPECT_FALSE(hasColour(view.createComponentSnapshot(view.getLocalBounds()), grey));
    view.clearItems();
    // No flush in between: the hint has to be back as soon as clearItems returns.
    EXPECT_TRUE(hasColour(view.createComponentSnapshot(view.getLocalBounds()), grey));

    // An empty optional means no hint, so this tree paints none of the grey even with no rows.
    MediaTreeView without{ zk::optional<std::string>() };
    without.setBounds(0, 0, 300, 200);
    EXPECT_FALSE(hasColour(without.createComponentSnapshot(without.getLocalBounds()), grey));
}

TEST(TreeViewTest, SortedInsertionSearchesTheCurrentOrder)
{
    MediaTreeView view{ zk::optional<std::string>() };
    view.addItem(row("d.mov"));
    view.addItem(row("b.mov"));
    // Without a comparator rows stay in the order they were added.
    EXPECT_EQ(names(view), "db");
    // Setting the comparator also sorts the rows already there.
    view.setSortComparator(byName);
    EXPECT_EQ(names(view), "bd");
    view.addItem(row("c.mov"));
    EXPECT_EQ(names(view), "bcd");

    // Reordered by hand: the next row goes where a binary search over this order puts it (a
    // first-greater scan would put "c" first).
    view.insertItem(view.takeItem(0), 2);
    // The index counts after the row is taken out, so 2 is the end of the two left: "bcd" becomes
    // "cdb", then "dbc".
    view.insertItem(view.takeItem(0), 2);
    EXPECT_EQ(names(view), "dbc");
    // Leaves "db", which byName would not call sorted. A search that looks at index 1 first finds
    // b before c and goes right, to the end, without comparing d.
    view.removeItem(2);
    view.addItem(row("c.mov"));
    EXPECT_EQ(names(view), "dbc");
    // An equal row goes after its equal.
    view.addItem(row("c.mov"));
    // names() can't tell the two c rows apart; the count shows that an equal row is kept as a row
    // of its own.
    EXPECT_EQ(view.getNumItems(), 4);
}

TEST(TreeViewTest, FileDragTestAndDrop)
{
    MediaTreeView view{ zk::optional<std::string>() };
    const juce::StringArray files{ "/tmp/a.txt", "/tmp/b.doc", "/tmp/c.mov" };
    // With no test set the drag is declined, even with a .mov among the files.
    EXPECT_FALSE(view.isInterestedInFileDrag(files));
    std::vector<juce::String> tested;
    view.setFileDragTest([&](const juce::String& f) {
        tested.push_back(f);
        return f.endsWith(".mov");
    });
    // One accepted file is enough. Here it is the last of three, so all three get tested before
    // the answer is true.
    EXPECT_TRUE(view.isInterestedInFileDrag(files));
    EXPECT_EQ(tested.size(), 3u);
    EXPECT_FALSE(view.isInterestedInFileDrag({ "/tmp/a.txt" }));
    // The inner tree has to decline: JUCE looks for a target from the component under the mouse
    // upwards, so an inner taker would keep the drag from the outer view.
    EXPECT_FALSE(view.getTreeView().isInterestedInFileDrag(files));

    std::vector<std::string> events;
    juce::StringArray dropped;
    // Immediate delegates run inside the emitting call, so events can be compared right after the
    // calls, with no message loop.
    zk::Delegate<> entered([&] { events.push_back("enter"); }, zk::TTM_IMMEDIATE);
    zk::Delegate<> exited([&] { events.push_back("exit"); }, zk::TTM_IMMEDIATE);
    zk::Delegate<juce::StringArray> drop(
        [&](juce::StringArray f) {
            events.push_back("drop");
            dropped = f;
        },
        zk::TTM_IMMEDIATE);
    view.fileDragEntered.attachDelegate(&entered);
    view.fileDragExited.attachDelegate(&exited);
    view.filesDroppedSignal.attachDelegate(&drop);
    view.fileDragEnter(files, 1, 1);
    view.fileDragMove(files, 2, 2);
    view.filesDropped(files, 2, 2);
    // The move adds no event, and fileDragExit is never called here: the drop itself reports the
    // exit, before it hands over the files.
    EXPECT_EQ(events, (std::vector<std::string>{ "enter", "exit", "drop" }));
    EXPECT_EQ(dropped, files);
}

// A drop names its files as escaped URIs, and JUCE decodes each %XX into a raw byte: names that
// are not well-formed UTF-8 name no file JUCE can reach and are left out before the test and the
// drop, which then walk and copy only the others.
TEST(TreeViewTest, DroppedNamesThatAreNotWellFormedAreLeftOut)
{
    // %C3%A9 is the two-byte UTF-8 form of one accented letter: a well-formed name outside ASCII
    // has to get through.
    juce::StringArray files{ "/tmp/good.mov", juce::URL::removeEscapeChars("/tmp/caf%C3%A9.mov") };
    const juce::StringArray good = files;
    for (const qntest::MalformedUtf8& form : qntest::malformedUtf8())
    {
        juce::String escaped = "/tmp/";
        // The casts matter where char is signed: a byte such as 0xE9 would be negative, pass as
        // ASCII and go in unescaped, instead of as "%e9".
        for (const char c : qntest::malformedText(form) + (form.atEnd ? "" : ".mov"))
            escaped += static_cast<unsigned char>(c) < 0x80 ? juce::String::charToString(c)
                                                            : "%" + juce::String::toHexString(static_cast<unsigned char>(c));
        files.add(juce::URL::removeEscapeChars(escaped));
    }

    MediaTreeView view{ zk::optional<std::string>() };
    juce::StringArray tested;
    view.setFileDragTest([&](const juce::String& f) {
        tested.add(juce::File(f).getFileName().replace(".mov", ".MOV"));
        // Refusing each file leaves no accepted one that could end the search early.
        return false;
    });
    EXPECT_FALSE(view.isInterestedInFileDrag(files));
    EXPECT_EQ(tested.joinIntoString("|"), juce::String(L"good.MOV|caf\u00E9.MOV"));

    juce::StringArray dropped;
    zk::Delegate<juce::StringArray> drop([&](juce::StringArray f) { dropped = f; }, zk::TTM_IMMEDIATE);
    view.filesDroppedSignal.attachDelegate(&drop);
    // The drop does its own filtering and isn't held back by the test, which refuses everything:
    // both good names arrive, in order.
    view.filesDropped(files, 2, 2);
    EXPECT_EQ(dropped.joinIntoString("|"), good.joinIntoString("|"));
}

// Rows are 100 pixels high in a 200-pixel view, so row 3 at the top reads as position 300, and ten
// rows allow positions up to 800.
class TreeViewScrollTest : public ::testing::Test
{
protected:
    void fill(MediaTreeView& view, int rows)
    {
        view.setBounds(0, 0, 300, 200);
        for (int i = 0; i < rows; ++i)
            view.addItem(row((std::string(1, char('a' + i)) + ".mov").c_str()));
        qntest::flushMessages();
    }
    static int top(MediaTreeView& view) { return view.getTreeView().getViewport()->getViewPositionY(); }
};

TEST_F(TreeViewScrollTest, ScrollsToTheRowNowAtTheNumber)
{
    MediaTreeView view{ zk::optional<std::string>() };
    fill(view, 10);
    view.scrollToKeepItemVisible(*view.getItem(3));
    qntest::flushMessages();
    EXPECT_EQ(top(view), 300);

    // The row goes before the task runs: the row now at that number counts.
    view.scrollToKeepItemVisible(*view.getItem(5));
    // f goes and g moves up to number 5, so the view lands on 5 * 100 = 500.
    view.removeItem(5);
    qntest::flushMessages();
    EXPECT_EQ(top(view), 500);
    EXPECT_EQ(names(view).substr(5, 1), "g");

    // No row at that number any more: nothing moves.
    view.getTreeView().getViewport()->setViewPosition(0, 100);
    // Nine rows are left, so 8 is the last. The removals leave seven, 700 pixels high, where
    // position 100 is still valid: staying there comes from the task, not from clamping.
    view.scrollToKeepItemVisible(*view.getItem(8));
    view.removeItem(8);
    view.removeItem(7);
    qntest::flushMessages();
    EXPECT_EQ(top(view), 100);
}

TEST_F(TreeViewScrollTest, TaskOfADestroyedViewDoesNothing)
{
    auto view = std::make_unique<MediaTreeView>(zk::optional<std::string>());
    fill(*view, 10);
    view->scrollToKeepItemVisible(*view->getItem(4));
    view->scrollToFirstSelected();
    // Both requests are still queued here, so their tasks run after the view is gone and must not
    // touch it.
    view.reset();
    EXPECT_TRUE(qntest::flushMessages());
}

} // namespace
