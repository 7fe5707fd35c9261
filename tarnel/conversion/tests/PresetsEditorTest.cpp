// The presets window's editor on a real conversion model in a folder of its own, without its
// window: the rows it lists, and what each confirmed set of edits leaves in the list and on
// disk, and when it reports a saved name. The commit runs later on the message thread and
// survives the editor.

#include "tarnel/conversion/tests/PresetSupport.h"

#include "qn/conversion/QNPresetsEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using presettest::PresetFolderTest;
namespace fs = std::filesystem;

class PresetsEditorTest : public PresetFolderTest
{
protected:
    // The callback writes into the fixture's savedNames, and the unique_ptr lets a test destroy
    // the editor early, while its commit is still queued. The true makes the editor list the
    // default preset too, which also brings "Set as Default" into the row menu.
    std::unique_ptr<qn::PresetsEditor> makeEditor(qn::ConversionSettings& target)
    {
        return std::make_unique<qn::PresetsEditor>(
            presets(), target, [this](const std::string& name) { savedNames.push_back(name); }, true,
            std::nullopt, nullptr);
    }

    // The key of the entry with that name.
    static uint64_t keyOf(const qn::PresetsEditor& editor, const std::string& name)
    {
        // Edits are addressed by key and not by name, so the tests look the key up just before the
        // edit. An unknown name is recorded as a failure but does not stop the test, and the 0
        // returned then can be the key of a real entry.
        for (const auto& [key, entry] : editor.getEntries())
            if (entry.name == name)
                return key;
        ADD_FAILURE() << "no entry " << name;
        return 0;
    }

    // Runs the editor's "Set as Default" entry for the preset through the row menu.
    static void setAsDefault(qn::PresetsEditor& editor, zk::XmlState& state)
    {
        // The menu owns the callback picked out below, so it stays in scope until the callback has
        // been triggered.
        const juce::PopupMenu menu = editor.createRowMenu(state);
        std::vector<std::string> texts;
        juce::PopupMenu::CustomCallback* choose = nullptr;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            texts.push_back(it.getItem().text.toStdString());
            if (it.getItem().text == "Set as Default")
                choose = it.getItem().customCallback.get();
        }
        // Checked on each use, so a change to the entries or their order shows up even where a
        // test is about something else.
        EXPECT_EQ(texts, (std::vector<std::string>{ "Set as Default", "Show in Finder" }));
        ASSERT_NE(choose, nullptr);
        choose->menuItemTriggered();
    }

    std::vector<std::string> savedNames;
};

TEST_F(PresetsEditorTest, ListsTheDefaultFirstWithoutDeleteAndNeverTheFactoryDefault)
{
    addStandardPresets();
    qn::ConversionSettings target;
    auto editor = makeEditor(target);
    std::vector<std::string> rows;
    // The list holds three presets, but the one called "Default" gets no row. The keys count from
    // 0 in row order, with the default preset first.
    for (const auto& [key, entry] : editor->getEntries())
        rows.push_back(std::to_string(key) + " " + entry.name + (entry.isDefault ? " default" : ""));
    EXPECT_EQ(rows, (std::vector<std::string>{ "0 Alpha default", "1 beta" }));

    qn::PresetManagerComponent panel;
    // The panel is filled without being put in a window, so the rows can be inspected without a
    // screen.
    editor->fillView(panel);
    ASSERT_EQ(panel.getList().getItems().size(), 2u);
    auto& alphaRow = *panel.getList().getItems().at(0);
    auto& betaRow = *panel.getList().getItems().at(1);
    EXPECT_EQ(alphaRow.getName(), "Alpha");
    EXPECT_EQ(betaRow.getName(), "beta");
}

TEST_F(PresetsEditorTest, ConfirmedEditsReachTheListAndTheFiles)
{
    struct Case
    {
        const char* name;
        // The edit also gets the fixture, because "Set as Default" needs the preset's state from
        // the list and not just a key.
        std::function<void(qn::PresetsEditor&, PresetsEditorTest&)> edit;
        // Three outcomes are told apart: none closes the view and drops the edits, an empty text
        // commits the edits alone, and any other text also asks for the target to be saved under
        // the cleaned name.
        zk::optional<std::string> saveText; // none: cancelled
        std::vector<std::string> listed;
        std::map<std::string, bool> files;
        std::vector<std::string> saved;
    };
    const auto removeBeta = [](qn::PresetsEditor& e, PresetsEditorTest&) { e.onRemove(keyOf(e, "beta")); };
    // Both names are captured by value, because the inner function runs in the loop below, long
    // after these parameters are gone.
    const auto rename = [](const std::string& from, const std::string& to) {
        return [from, to](qn::PresetsEditor& e, PresetsEditorTest&) { e.onRename(keyOf(e, from), to); };
    };
    const auto nothing = [](qn::PresetsEditor&, PresetsEditorTest&) {};
    // Cleaning drops characters and keeps the rest: "ga/m:ma?" with its tab becomes "gamma", and
    // "../x" becomes "x". A rename left with nothing, or with a name not allowed, keeps "beta",
    // while a save text left with nothing becomes "Untitled 1". When beta takes the name Alpha,
    // the default mark disappears together with the preset it replaced.
    const std::vector<Case> cases = {
        { "delete beta, cancel", removeBeta, std::nullopt, { "Alpha (default)", "Default", "beta" },
          { { "Alpha.xml", true }, { "beta.xml", false } }, {} },
        { "delete beta, save without a name", removeBeta, std::string(), { "Alpha (default)", "Default" },
          { { "Alpha.xml", true } }, {} },
        { "a rename loses forbidden characters", rename("beta", "ga/m:ma?\t"), std::string(),
          { "Alpha (default)", "Default", "gamma" }, { { "Alpha.xml", true }, { "gamma.xml", false } }, {} },
        { "a rename to nothing keeps the name", rename("beta", "/?:"), std::string(),
          { "Alpha (default)", "Default", "beta" }, { { "Alpha.xml", true }, { "beta.xml", false } }, {} },
        { "a rename to .. keeps the name", rename("beta", ".."), std::string(),
          { "Alpha (default)", "Default", "beta" }, { { "Alpha.xml", true }, { "beta.xml", false } }, {} },
        { "a rename to the reserved Default keeps the name", rename("beta", "Default"), std::string(),
          { "Alpha (default)", "Default", "beta" }, { { "Alpha.xml", true }, { "beta.xml", false } }, {} },
        { "../x is saved inside the folder", nothing, std::string("../x"), { "Alpha (default)", "Default", "beta", "x" },
          { { "Alpha.xml", true }, { "beta.xml", false }, { "x.xml", false } }, { "x" } },
        { "beta renamed Alpha replaces Alpha", rename("beta", "Alpha"), std::string(), { "Alpha", "Default" },
          { { "Alpha.xml", false } }, {} },
        { "Default commits the edits and saves nothing", removeBeta, std::string("Default"),
          { "Alpha (default)", "Default" }, { { "Alpha.xml", true } }, {} },
        { "a text that cleans to nothing saves Untitled 1", nothing, std::string("/:?"),
          { "Alpha (default)", "Default", "Untitled 1", "beta" },
          { { "Alpha.xml", true }, { "Untitled 1.xml", false }, { "beta.xml", false } }, { "Untitled 1" } },
        { "saving under the default's name keeps it the default", nothing, std::string("Alpha"),
          { "Alpha (default)", "Default", "beta" }, { { "Alpha.xml", true }, { "beta.xml", false } }, { "Alpha" } },
        { "set as default, then save", [](qn::PresetsEditor& e, PresetsEditorTest& t) {
              // The list hands out weak pointers. The locked one lives until the end of this call,
              // which is long enough for the menu to be built and triggered.
              setAsDefault(e, *t.presets().getStateByName("beta").lock());
          },
          std::string(), { "Alpha", "Default", "beta (default)" }, { { "Alpha.xml", false }, { "beta.xml", true } }, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // List and folder are both emptied, because a file left from the previous case would show
        // up in filesOnDisk().
        presets().clear(true);
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove(entry.path());
        savedNames.clear();
        addStandardPresets();
        qn::ConversionSettings target;
        // None of the standard presets has 8 bits (they have 16, 24 and 32), so reading 8 back
        // proves that the target was what got saved.
        target.bitDepth = 8ul;
        auto editor = makeEditor(target);
        // Changes the editor's own entries and not the list, which is why the cancelled case still
        // expects beta and its file.
        c.edit(*editor, *this);
        ASSERT_TRUE(runQueuedTasks()); // the row refresh of "Set as Default"
        if (c.saveText)
            editor->onSave(*c.saveText);
        else
            editor->closeView();
        // The commit is queued on the message thread and the marker of runQueuedTasks() after it,
        // so once this returns the list and the files are final. The editor is still alive here
        // and can report the saved name.
        ASSERT_TRUE(runQueuedTasks());
        // listed() sorts by character code, capitals first, so "Untitled 1" comes before "beta" in
        // the expected lists.
        EXPECT_EQ(listed(), c.listed);
        EXPECT_EQ(filesOnDisk(), c.files);
        EXPECT_EQ(savedNames, c.saved);
        for (const std::string& name : c.saved)
            EXPECT_EQ(depthOf(name), 8ul) << "the target's state is saved under " << name;
        // This is where "../x" would end up if it were used as a path from the presets folder.
        EXPECT_FALSE(fs::exists(root + "/x.xml"));
    }
}

TEST_F(PresetsEditorTest, RenamingOntoAnotherPresetKeepsTheRenamedContent)
{
    addStandardPresets();
    qn::ConversionSettings target;
    auto editor = makeEditor(target);
    // Alpha starts with 16 bits and beta with 24, so the depth found under "Alpha" afterwards
    // tells which of the two survived.
    editor->onRename(keyOf(*editor, "beta"), "Alpha");
    editor->onSave("");
    ASSERT_TRUE(runQueuedTasks());
    EXPECT_EQ(depthOf("Alpha"), 24ul) << "beta's content under the name Alpha";
}

TEST_F(PresetsEditorTest, TheCommitOutlivesTheEditorAndRunsOnTheMessageThread)
{
    addStandardPresets();
    std::vector<bool> onMessageThread;
    // An empty type is enough: the observer just needs an object to act for. It is declared after
    // the vector its callback fills, so it is destroyed first.
    struct Owner
    {
    } owner;
    zk::Observer<Owner> observer{ &owner };
    // The test's own thread runs the message loop in runQueuedTasks(), so the commit's changes
    // must be signalled on it.
    const std::thread::id messageThread = std::this_thread::get_id();
    // Connected after the standard presets were added, so that the vector holds nothing from the
    // setup and can be expected empty until the commit.
    observer.when(presets().statesChanged).call([&] {
        onMessageThread.push_back(std::this_thread::get_id() == messageThread);
    });

    qn::ConversionSettings target;
    target.bitDepth = 8ul;
    auto editor = makeEditor(target);
    editor->onRemove(keyOf(*editor, "beta"));
    editor->onSave("Kept");
    EXPECT_TRUE(onMessageThread.empty()) << "the list changes only when the commit runs";
    // Destroyed between queueing and running, so the commit has to carry both the removal of beta
    // and the target's state with it.
    editor.reset();
    ASSERT_TRUE(runQueuedTasks());

    EXPECT_EQ(listed(), (std::vector<std::string>{ "Alpha (default)", "Default", "Kept" }));
    EXPECT_EQ(filesOnDisk(), (std::map<std::string, bool>{ { "Alpha.xml", true }, { "Kept.xml", false } }));
    EXPECT_EQ(depthOf("Kept"), 8ul);
    EXPECT_TRUE(savedNames.empty()) << "the editor that would report it is gone";
    // Without a recorded change the loop below would pass without checking anything.
    ASSERT_FALSE(onMessageThread.empty());
    for (bool onThread : onMessageThread)
        EXPECT_TRUE(onThread);
}

TEST_F(PresetsEditorTest, ShowInFinderAnnouncesThePresetToTheListsListeners)
{
    addStandardPresets();
    std::vector<std::string> announced;
    struct Owner
    {
    } owner;
    zk::Observer<Owner> observer{ &owner };
    observer.when(presets().stateNotified).call([&](zk::XmlState& state) { announced.push_back(state.getName()); });
    qn::ConversionSettings target;
    // The false leaves the default out of the rows, and the row menu then has no "Set as Default".
    // No saved-name callback is given, since nothing is saved here.
    qn::PresetsEditor editor(presets(), target, {}, false, std::nullopt, nullptr);
    const juce::PopupMenu menu = editor.createRowMenu(*presets().getStateByName("beta").lock());
    std::vector<std::string> texts;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        texts.push_back(it.getItem().text.toStdString());
        // Triggers whatever the menu holds. The single entry must announce beta through the list's
        // stateNotified signal, exactly once.
        it.getItem().customCallback->menuItemTriggered();
    }
    EXPECT_EQ(texts, (std::vector<std::string>{ "Show in Finder" })) << "the short menu without the default listed";
    EXPECT_EQ(announced, (std::vector<std::string>{ "beta" }));
}

} // namespace
