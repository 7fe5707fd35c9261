/*
 * Tests how the tree handler keeps the rows and selection of a MediaTreeView in step with a
 * media::Collection. The fixture adds items to the collection, pumps the message loop until their
 * rows exist, and gives each clip a one-letter name, so that rows, selection and signals compare
 * as short strings such as "acebd". Mouse events go straight into onItemMoused with a chosen press
 * length, so no test has to hold a button for real. Work that passes through the message loop or a
 * worker must be pumped for before it is checked. The last suite destroys handler, view and
 * collection while a remove click is still queued behind blocked workers.
 */
#include "tarnel/browser/tests/BrowserTestSupport.h"

#include "tarnel/browser/TNMediaTreeHandler.h"

#include <atomic>
#include <map>
#include <thread>

namespace {

using A = qn::MouseAction;

// Clips made once by ffmpeg, imported into a real collection for each test.
class TreeHandlerTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. The early return leaves ready false when a
    // single clip is not made, and files stays allocated for TearDownTestSuite to delete.
    static void SetUpTestSuite()
    {
        files = new browsertest::MediaFiles();
        for (const char* name : { "a.mov", "b.mov", "c.mov", "d.mov", "e.mov" })
            if (files->clip(name) == juce::File())
                return;
        ready = true;
    }

    static void TearDownTestSuite()
    {
        delete files;
        files = nullptr;
    }

    void SetUp() override
    {
        // Checked for each test, because a failure in SetUpTestSuite is recorded only in ready.
        // Skipping here also keeps the test body from running.
        if (!ready)
            GTEST_SKIP() << "ffmpeg could not make the clips";
        browsertest::becomeMessageThread();
        view.setBounds(0, 0, 300, 600);
        // Ids are turned into letters when the signal fires, so a signal sent before add() has
        // filled byName is recorded as "?".
        observer.when(handler.itemSelected).call([this](long long id) { selectedSignals.push_back(name(id)); });
        observer.when(handler.itemActivated).call([this](long long id) { activated.push_back(name(id)); });
    }

    // Imports the named clips (from a to e), or items for other names, and lets the rows appear.
    void add(const std::string& names)
    {
        // These statics are built on the first call and shared by later tests. Their order
        // matters: sources refers to passes and the importer gets a pointer to sources, and
        // destruction runs in reverse.
        static zk::RenderPassManager passes;
        static zk::VideoSourceManager sources(passes);
        static media::Importer importer(&sources, juce::File(), juce::File(), -30, -10, -40);
        std::vector<std::shared_ptr<media::Item>> items;
        for (char n : names)
        {
            auto item = importer.import(files->folder.getChildFile(std::string(1, n) + ".mov"));
            // ASSERT leaves add() and not the calling test. Nothing has been added to the
            // collection by then, so a later id() for one of these letters throws.
            ASSERT_TRUE(item);
            item->ensureLoaded();
            items.push_back(item);
        }
        // Ids are matched to letters by position, which relies on add() returning them in the
        // order of items. With "bcd", ids[1] becomes the id of c.
        const auto ids = collection.add(items);
        for (size_t i = 0; i < ids.size(); ++i)
            byName[names[i]] = ids[i];
        browsertest::pump();
    }

    // Throws std::out_of_range for a letter that was not added, where operator[] would quietly
    // insert an id of 0.
    long long id(char n) const { return byName.at(n); }

    std::string name(long long itemId) const
    {
        for (const auto& [n, i] : byName)
            if (i == itemId)
                return std::string(1, n);
        return "?";
    }

    // Letters of the rows from top to bottom. A row whose id is not in byName shows up as "?", so
    // a stray row breaks the comparison instead of vanishing from it.
    std::string rows() const
    {
        std::string out;
        for (int i = 0; i < view.getNumItems(); ++i)
            out += name(handlerIdOf(view.getItem(i)));
        return out;
    }

    // Finds the id by the reverse route: it asks the handler for the row of each known id and
    // compares pointers. The -1 for no match is what name() then turns into "?".
    long long handlerIdOf(MediaTreeItem* row) const
    {
        for (const auto& [n, i] : byName)
            if (handler.findItem(i) == row)
                return i;
        return -1;
    }

    // Keeps the order in which the handler returns the ids. That order is part of what the tests
    // check: a range extended backwards from d reads "dcb", not "bcd".
    std::string selected() const
    {
        std::string out;
        for (long long i : handler.getSelectedIds())
            out += name(i);
        return out;
    }

    // The first letter is also passed as the second argument of selectIds, so "db" and "bd" select
    // the same rows from different anchors. The string must not be empty, since front() needs an
    // element.
    void select(const std::string& names)
    {
        std::vector<long long> ids;
        for (char n : names)
            ids.push_back(id(n));
        handler.selectIds(ids, ids.front());
    }

    // Skips the component's own event handling. The row is dereferenced, so the letter must belong
    // to a clip that is still in the tree. The press length is in milliseconds.
    void mouse(char n, A::Type type, int bits, int pressLength = 0)
    {
        handler.onItemMoused(id(n), *handler.findItem(id(n)), browsertest::mouse(type, bits, pressLength));
    }

    static inline browsertest::MediaFiles* files = nullptr;
    static inline bool ready = false;
    // The declaration order counts. The handler is built from view and collection, so it comes
    // after them and is destroyed first. The observer comes last, so it goes before the handler it
    // listens to and before the vectors its callbacks write to.
    media::Collection collection{ -10 };
    MediaTreeView view{ std::string("Drop media files here") };
    tarnel::MediaTreeHandler handler{ view, collection };
    std::map<char, long long> byName;
    std::vector<std::string> selectedSignals;
    std::vector<std::string> activated;
    zk::Observer<TreeHandlerTest> observer{ this };
};

TEST_F(TreeHandlerTest, RemovalMovesTheSelection)
{
    struct Case
    {
        const char* what;
        const char* selection; // the first is the anchor
        const char* removed;
        const char* after;
        const char* log;
    };
    // The expected choice is the row after the last selected one, else the row before the first
    // selected one, else the last row. For "bc" that is d. For "de" nothing follows e, so it is c.
    // For "ae" neither neighbour exists, so it is e, which was already selected.
    const Case cases[] = {
        { "current in the middle", "c", "c", "d", "select next" },
        { "after the last selected", "bc", "b", "d", "select next" },
        { "last selected is the last row", "e", "e", "d", "select previous" },
        { "before the first selected", "de", "d", "c", "select previous" },
        { "wraps to the last row", "ae", "a", "e", "select previous" },
        { "a row that is not current", "c", "a", "c", "" },
        { "every row", "c", "abcde", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty tree. The pump lets the old rows go before byName forgets
        // their ids, and add() then fills it with new ones.
        collection.clear(false);
        browsertest::pump();
        byName.clear();
        add("abcde");
        ASSERT_EQ(rows(), "abcde");
        select(c.selection);
        // Opened after select(), so the lines counted below come from the removal and not from the
        // setup.
        browsertest::LogCapture log;
        std::vector<long long> ids;
        for (const char* n = c.removed; *n; ++n)
            ids.push_back(id(*n));
        collection.remove(ids);
        browsertest::pump();
        EXPECT_EQ(selected(), c.after);
        const auto lines = log.matching("TREE HANDLER - ");
        // An empty log text means that no handler line may appear. That covers both a removal that
        // leaves the current row alone and one that leaves no row to move to.
        if (*c.log)
        {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(std::string("TREE HANDLER - Selected item removed, ") + c.log), std::string::npos)
                << lines[0];
        }
        else
        {
            EXPECT_TRUE(lines.empty());
        }
        EXPECT_EQ(view.getNumItems(), 5 - static_cast<int>(ids.size()));
        // The rows show the selection.
        for (int i = 0; i < view.getNumItems(); ++i)
        {
            // With "d" expected, find succeeds for row d alone. In the case that removes every row
            // the loop has nothing to visit.
            const bool in = std::string(c.after).find(name(handlerIdOf(view.getItem(i)))) != std::string::npos;
            EXPECT_EQ(view.getItem(i)->isSelected(), in);
        }
    }
}

TEST_F(TreeHandlerTest, RemoveSelectedHasRunTheRemovalWhenItReturns)
{
    add("abcd");
    select("bc");
    // There is no pump between this call and the checks, which is the point of the test: a removal
    // still waiting in the message loop would leave "abcd" here. The selection then lands on d,
    // the row after c.
    handler.removeSelected();
    EXPECT_EQ(rows(), "ad");
    EXPECT_EQ(selected(), "d");
    handler.selectAll();
    handler.removeSelected();
    EXPECT_EQ(rows(), "");
    EXPECT_EQ(selected(), "");
    EXPECT_FALSE(handler.getCurrentId());
}

TEST_F(TreeHandlerTest, RemoveClickTakesTheRowOutFromAWorker)
{
    add("abc");
    handler.onItemRemoveClicked(id('b'), *handler.findItem(id('b')));
    // The row leaves some time after the click returns, so the test polls while pumping. Checking
    // rows() straight away could still see "abc".
    EXPECT_TRUE(browsertest::pumpUntil([&] { return view.getNumItems() == 2; }));
    EXPECT_EQ(rows(), "ac");
}

TEST_F(TreeHandlerTest, MouseRules)
{
    add("abcde");
    // Shift with nothing selected: only itemSelected.
    mouse('c', A::Down, A::Shift | A::LeftButton);
    EXPECT_EQ(selected(), "");
    EXPECT_EQ(selectedSignals, std::vector<std::string>{ "c" });
    selectedSignals.clear();

    // Shift extends from the first selected row to the clicked one, or back from the last.
    select("b");
    mouse('d', A::Down, A::Shift | A::LeftButton);
    EXPECT_EQ(selected(), "bcd");
    select("d");
    mouse('b', A::Down, A::Shift | A::LeftButton);
    // The range grows away from the row that was selected first, so the ids come back as d, c, b.
    EXPECT_EQ(selected(), "dcb");

    // Command adds and never takes away.
    select("a");
    mouse('c', A::Down, A::Command | A::LeftButton);
    // The second click on the same row is what tells adding from toggling: a toggle would leave
    // "a".
    mouse('c', A::Down, A::Command | A::LeftButton);
    EXPECT_EQ(selected(), "ac");

    // A release after 300 ms keeps a multiple selection; a quick one reduces it.
    select("abc");
    mouse('b', A::Up, A::LeftButton, 300);
    EXPECT_EQ(selected(), "abc");
    // This release is quick enough to reduce the selection, but Shift is held, so all three rows
    // stay. The next one, 100 ms with no modifier, leaves just b.
    mouse('b', A::Up, A::Shift, 10);
    EXPECT_EQ(selected(), "abc");
    mouse('b', A::Up, 0, 100);
    EXPECT_EQ(selected(), "b");

    // A plain down on a selected row of the active tree keeps the selection for a drag.
    select("abc");
    handler.setActive(true);
    mouse('b', A::Down, A::LeftButton);
    EXPECT_EQ(selected(), "abc");
    // The same press on the same selected row now reduces the selection, so the active state alone
    // makes the difference.
    handler.setActive(false);
    mouse('b', A::Down, A::LeftButton);
    EXPECT_EQ(selected(), "b");

    // Double click.
    int doubles = 0;
    observer.when(handler.itemDoubleClicked).call([&](long long) { ++doubles; });
    selectedSignals.clear();
    // Row e was not selected before, so the double click has to select it as well as report
    // itself, with itemSelected sent once and not once per press.
    mouse('e', A::DoubleClick, A::LeftButton);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(selectedSignals, std::vector<std::string>{ "e" });
}

TEST_F(TreeHandlerTest, PopupClickSelectsAndActivatesFromTheMessageLoop)
{
    add("abc");
    // The casts give the list a single element type. The last entry is already an int because of
    // the |, and the loop could not deduce its type from a mix of enum and int.
    for (int bits : { int(A::Control), int(A::RightButton), A::Control | A::RightButton })
    {
        select("a");
        activated.clear();
        mouse('c', A::Down, bits);
        EXPECT_EQ(selected(), "c");
        EXPECT_TRUE(activated.empty()); // not yet: after the mouse event returns
        EXPECT_TRUE(browsertest::pumpUntil([&] { return !activated.empty(); }));
        EXPECT_EQ(activated, std::vector<std::string>{ "c" });
        // On a selected row the selection stays.
        select("ab");
        mouse('b', A::Down, bits);
        EXPECT_EQ(selected(), "ab");
        // Runs whatever this click posted now, so that it cannot land in activated during the next
        // round, after the clear.
        browsertest::pump();
    }
}

TEST_F(TreeHandlerTest, DragStartsAfterMoreThan250ms)
{
    add("abc");
    std::vector<std::vector<long long>> drags;
    // Takes the place of a real drag and records the ids it would have carried.
    handler.dragStarter = [&](std::vector<long long> ids, MediaItemView&) { drags.push_back(ids); };
    select("ab");
    // A drag needs the row's view: the tree made it when it showed the row.
    std::unique_ptr<juce::Component> shown;
    // The row does not own its view, so shown keeps a view made here alive until the end of the
    // test.
    if (!handler.findItem(id('a'))->getView())
        shown = handler.findItem(id('a'))->createItemComponent();
    ASSERT_NE(handler.findItem(id('a'))->getView(), nullptr);
    // Exactly 250 ms is still too short; 251 ms starts the drag. The drag then carries both
    // selected rows, although the mouse is on a.
    mouse('a', A::Drag, A::LeftButton, 250);
    EXPECT_TRUE(drags.empty());
    mouse('a', A::Drag, A::LeftButton, 251);
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0], (std::vector<long long>{ id('a'), id('b') }));
}

TEST_F(TreeHandlerTest, PreviousAndNext)
{
    add("a");
    select("a");
    // With a single row there is no other row to go to, so both directions return null.
    EXPECT_EQ(handler.selectNext(false), nullptr);
    EXPECT_EQ(handler.selectPrevious(true), nullptr);
    add("bcd");
    struct Case
    {
        const char* before;
        bool next;
        bool extend;
        const char* after;
    };
    // Moving wraps at the ends: previous from a gives d, and next from d gives a. Extending starts
    // from the last id of the selection, so "cb" grows to "cba". Extending back from a returns a
    // row but leaves the selection at "a".
    const Case cases[] = {
        { "a", false, true, "a" },   { "a", false, false, "d" }, { "d", true, true, "da" },
        { "d", true, false, "a" },   { "b", true, false, "c" },  { "bc", true, true, "bcd" },
        { "cb", false, true, "cba" }, { "c", false, false, "b" },
    };
    for (const auto& c : cases)
    {
        select(c.before);
        MediaTreeItem* target = c.next ? handler.selectNext(c.extend) : handler.selectPrevious(c.extend);
        EXPECT_NE(target, nullptr);
        EXPECT_EQ(selected(), c.after) << c.before << (c.next ? " next" : " previous") << (c.extend ? " extend" : "");
    }
}

TEST_F(TreeHandlerTest, SortingNaturalNamesSizesAndDates)
{
    // Files of given sizes; 1048576 and 1048577 bytes agree in six significant digits of megabytes.
    const auto named = [&](const std::string& file, int bytes) {
        const juce::File f = files->folder.getChildFile(file);
        juce::MemoryBlock zeros(static_cast<size_t>(bytes), true);
        f.replaceWithData(zeros.getData(), zeros.getSize());
        return browsertest::bareItem(f);
    };
    // Added in an order that fits none of the sorts, so each later order has to come from sorting.
    // Natural order puts b2 before b10 because 2 is less than 10; plain text order would do the
    // opposite.
    const auto ids = collection.add({ named("b10.mov", 1048576), named("A1.mov", 2097152), named("b2.mov", 1048577),
                                      named("c.mov", 524288) });
    browsertest::pump();
    const auto order = [&] {
        std::string out;
        for (int i = 0; i < view.getNumItems(); ++i)
            out += view.getItem(i)->getMediaItem()->getFile().getFileNameWithoutExtension().toStdString() + " ";
        return out;
    };
    EXPECT_EQ(order(), "b10 A1 b2 c ");
    handler.setSortType(tarnel::MediaTreeHandler::Name);
    EXPECT_EQ(order(), "A1 b2 b10 c ");
    // 1.0000001 and 1.0000004 agree in six digits: the names decide.
    handler.setSortType(tarnel::MediaTreeHandler::Size);
    EXPECT_EQ(order(), "c b2 b10 A1 ");

    // None keeps the order; the next row goes to its size position.
    handler.setUnsorted();
    EXPECT_FALSE(handler.isSorted());
    EXPECT_EQ(order(), "c b2 b10 A1 ");
    // 1572864 bytes are 1.5 MB, so the row belongs between b10 at 1 MB and A1 at 2 MB. Added at
    // the end, it would come after A1.
    collection.add({ named("a0.mov", 1572864) });
    browsertest::pump();
    EXPECT_EQ(order(), "c b2 b10 a0 A1 ");

    // Modification times; equal times fall back to the name.
    for (const auto& [name, seconds] : std::vector<std::pair<const char*, int>>{
             { "b10.mov", 100 }, { "A1.mov", 300 }, { "b2.mov", 200 }, { "c.mov", 100 }, { "a0.mov", 400 } })
    {
        const juce::File f = files->folder.getChildFile(name);
        // The write must come before the time is set, because writing stamps the file with the
        // current time. It also makes all the files equally long, so size cannot produce the
        // expected order.
        f.replaceWithText("x");
        ASSERT_TRUE(f.setLastModificationTime(juce::Time(1700000000000LL + seconds * 1000LL)));
    }
    handler.setSortType(tarnel::MediaTreeHandler::DateModified);
    EXPECT_EQ(order(), "b10 c b2 A1 a0 ");
    EXPECT_EQ(handler.getSortType(), tarnel::MediaTreeHandler::DateModified);
    EXPECT_TRUE(handler.isSorted());
    (void)ids;
}

TEST_F(TreeHandlerTest, DropMovesTheSelectionAfterTheTargetAndTicksNone)
{
    add("abcde");
    handler.setSortType(tarnel::MediaTreeHandler::Name);
    // Selected with d first, to show that the drop follows tree order: after e come b and then d.
    select("db");
    // The interest test refuses a selected row as the target.
    juce::Component source;
    const juce::DragAndDropTarget::SourceDetails details(juce::var("rows"), &source, {});
    EXPECT_FALSE(handler.findItem(id('b'))->dragInterest(details));
    EXPECT_TRUE(handler.findItem(id('e'))->dragInterest(details));
    handler.findItem(id('e'))->dragDropped(details);
    EXPECT_EQ(rows(), "acebd");
    EXPECT_FALSE(handler.isSorted());
    const auto menu = handler.createSortMenu();
    juce::PopupMenu::MenuItemIterator it(menu);
    // The iterator stands before the first entry until next() is called, so this call makes
    // getItem() valid.
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.getItem().text, "None");
    EXPECT_TRUE(it.getItem().isTicked);
    int ticked = 0;
    while (it.next())
        ticked += it.getItem().isTicked ? 1 : 0;
    EXPECT_EQ(ticked, 0);

    // Onto the first row, keeping tree order.
    select("ce");
    // c and e already follow a, so this drop changes nothing. The drop of b and d below puts them
    // right after a and pushes c and e down.
    handler.dropOnto(id('a'));
    EXPECT_EQ(rows(), "acebd");
    select("bd");
    handler.dropOnto(id('a'));
    EXPECT_EQ(rows(), "abdce");
}

} // namespace

namespace {

// Both workers held in tasks that wait for each other: everything queued before has run.
bool drainWorkers()
{
    auto& tasks = zk::TaskManager::Instance(2);
    const int workers = tasks.getMaxNumTaskThreads();
    // The counters are shared with the tasks because this function may give up at its deadline
    // while a task is still spinning on them.
    auto arrived = std::make_shared<std::atomic<int>>(0);
    auto left = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < workers; ++i)
        tasks.fireTask(zk::TTM_THREADED, [arrived, left, workers] {
            ++*arrived;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // A task cannot leave before the others have arrived, so one worker cannot run two of
            // them while another is still busy with older work. The 30 s limit is shorter than the
            // 60 s below, so stuck tasks let go first.
            while (*arrived < workers && std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
            ++*left;
        }, false);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (*left < workers && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    return *arrived == workers && *left == workers;
}

TEST(TreeHandlerLifetimeTest, RemoveClickTaskAfterTheHandlerWentDoesNothing)
{
    browsertest::becomeMessageThread();
    auto& tasks = zk::TaskManager::Instance(2);
    const int workers = tasks.getMaxNumTaskThreads();
    // Every worker waits, so the remove-click task stays queued until the handler is gone.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto holding = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < workers; ++i)
        tasks.fireTask(zk::TTM_THREADED, [release, holding] {
            ++*holding;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!*release && std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
        }, false);
    // Waits until each worker is inside a holding task. A worker still free could take the remove
    // click at once, and the test would no longer cover a late task.
    ASSERT_TRUE(qntest::runLoopUntil([&] { return *holding == workers; }));

    // Held by pointers so that the test picks the moment and order of destruction: the handler
    // first, since it was built from the other two.
    auto collection = std::make_unique<media::Collection>(-10);
    auto view = std::make_unique<MediaTreeView>(zk::optional<std::string>());
    auto handler = std::make_unique<tarnel::MediaTreeHandler>(*view, *collection);
    const auto ids = collection->add(std::vector<std::shared_ptr<media::Item>>{ browsertest::bareItem(juce::File("/nonexistent/a.mov")) });
    browsertest::pump();
    ASSERT_EQ(view->getNumItems(), 1);
    handler->onItemRemoveClicked(ids[0], *view->getItem(0));
    handler.reset();
    view.reset();
    collection.reset(); // the task would remove from a collection that is gone
    *release = true;
    // The remove-click task was queued ahead of the drain tasks, so a true result means it has had
    // its turn with the handler, view and collection already gone.
    EXPECT_TRUE(drainWorkers());
}

} // namespace
