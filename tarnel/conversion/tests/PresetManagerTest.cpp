// The preset manager's menus over a real conversion model: their entries in order with their
// enabled states, the preset order, what choosing an entry does (also for a preset gone since
// the menu was built), and preset files the model skips with a warning.

#include "tarnel/conversion/tests/PresetSupport.h"

#include "qn/conversion/QNPresetManager.h"
#include "qn/widgets/QNPopupMenuFactory.h"

#include "core/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using presettest::PresetFolderTest;
namespace fs = std::filesystem;

// One line per entry: "[Heading]", "---", the text with " (disabled)" or " (ticked)".
std::vector<std::string> describe(const juce::PopupMenu& menu)
{
    // The iterator stands before the first entry until next() is called, and it does not go down
    // into submenus, so the lines mirror the top level of the menu alone.
    std::vector<std::string> lines;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const juce::PopupMenu::Item& item = it.getItem();
        // Separators and headings are recognised before the state suffixes are added, so neither
        // can pick up "(disabled)" or "(ticked)". A ticked entry that is also disabled would get
        // both suffixes, in that order.
        if (item.isSeparator)
            lines.push_back("---");
        else if (item.isSectionHeader)
            lines.push_back("[" + item.text.toStdString() + "]");
        else
            lines.push_back(item.text.toStdString() + (item.isEnabled ? "" : " (disabled)") +
                            (item.isTicked ? " (ticked)" : ""));
    }
    return lines;
}

// Finds the first entry whose bare text matches exactly, without the suffixes describe() adds. The
// returned pointer is owned by the menu's item, so the menu has to stay alive until the callback
// has been triggered. Null means no such entry, or one without a callback.
juce::PopupMenu::CustomCallback* callbackOf(const juce::PopupMenu& menu, const std::string& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text.toStdString() == text)
            return it.getItem().customCallback.get();
    return nullptr;
}

class PresetManagerTest : public PresetFolderTest
{
protected:
    // With no apply callback, choosing a preset writes it into the fixture's object. With one, the
    // callback receives the preset's state and the object is left alone.
    juce::PopupMenu produce(qn::PresetManager::ApplyCallback apply = std::nullopt)
    {
        return manager.produce(object, presets(), closeSignal, std::move(apply), std::nullopt, nullptr);
    }

    qn::PresetManager manager{ [] { return juce::Point<int>(400, 300); } };
    qn::ConversionSettings object;
    zk::Signal<> closeSignal{ zk::TTM_IMMEDIATE };
};

TEST_F(PresetManagerTest, MenusListThePresetsBetweenTheHeadingAndTheButtons)
{
    struct Case
    {
        // Goes into SCOPED_TRACE, so a failing expectation in the loop tells which row of the
        // table it belongs to.
        const char* name;
        // The pairs are pushed in this order, which on purpose is not always the order expected in
        // the menu.
        std::vector<std::pair<std::string, bool>> presets; // name, default
        std::vector<std::string> menu;
        // The menu's own button leaves the default out of its count, while a button made with
        // includeDefault counts it. With just Main as the default, the first is disabled and the
        // second enabled.
        bool manageWithDefault; // createManageButton with includeDefault true
    };
    // Ignoring case, "b" sorts before both "Main" and "Default", yet the expected menus put those
    // two first: the default preset leads, and without one a preset called "Default" takes its
    // place. When a default exists, the one called "Default" is not listed at all.
    const std::vector<Case> cases = {
        { "empty", {}, { "[Presets]", "---", "Manage... (disabled)", "Save" }, false },
        { "only the default", { { "Main", true } }, { "[Presets]", "---", "Main", "---", "Manage... (disabled)", "Save" },
          true },
        { "a user Default beside the default", { { "Default", false }, { "Main", true }, { "b", false } },
          { "[Presets]", "---", "Main", "b", "---", "Manage...", "Save" }, true },
        { "a user Default without a default", { { "b", false }, { "Default", false } },
          { "[Presets]", "---", "Default", "b", "---", "Manage...", "Save" }, true },
        { "case-blind order", { { "beta", false }, { "Alpha", false }, { "alpha2", false } },
          { "[Presets]", "---", "Alpha", "alpha2", "beta", "---", "Manage...", "Save" }, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one model, so the presets of the previous case have to go first.
        presets().clear(true);
        for (const auto& [name, isDefault] : c.presets)
        {
            if (isDefault)
                presets().pushDefault(settingsWithDepth(16), name, true, false);
            else
                presets().pushState(settingsWithDepth(16), name, true, false);
        }
        EXPECT_EQ(describe(produce()), c.menu);
        juce::PopupMenu manage;
        // The button is created on its own and put into an empty menu, which lets describe() read
        // its enabled state in the same way as for the full menu.
        manager.createManageButton(object, presets(), std::nullopt, nullptr, true, [] {}).addTo(manage);
        EXPECT_EQ(describe(manage), (std::vector<std::string>{ c.manageWithDefault ? "Manage..." : "Manage... (disabled)" }));
    }
}

TEST_F(PresetManagerTest, ChoosingAPresetAppliesItUnlessItHasGone)
{
    struct Case
    {
        const char* name;
        bool withCallback;
        bool removeFirst;
        // The object's bit depth after the click: 24 if the preset was written into it, 16 if it
        // was left as it was.
        unsigned long depth;
        std::vector<std::string> callbacks;
    };
    const std::vector<Case> cases = {
        { "applied", false, false, 24, {} },
        { "through the callback", true, false, 16, { "Deep" } },
        { "removed before the click", false, true, 16, {} },
        { "removed, with a callback", true, true, 16, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        presets().clear(true);
        presets().pushState(settingsWithDepth(24), "Deep", true, false);
        // The object belongs to the fixture and keeps the 24 of the first case, so it is set back
        // before each click. Otherwise the later cases could not show that nothing was applied.
        object.bitDepth = 16ul;
        std::vector<std::string> callbacks;
        qn::PresetManager::ApplyCallback apply;
        // Records the name and applies nothing. The depth staying at 16 therefore proves that the
        // manager leaves the applying to the callback.
        if (c.withCallback)
            apply = [&](zk::XmlCapable&, zk::XmlState& state) { callbacks.push_back(state.getName()); };
        // Built while "Deep" still exists, and kept until the end of the case because the callback
        // found next lives in its item.
        const juce::PopupMenu menu = produce(apply);
        juce::PopupMenu::CustomCallback* choose = callbackOf(menu, "Deep");
        ASSERT_NE(choose, nullptr);
        // Removing the preset after the menu was built leaves an entry for something no longer in
        // the list. Choosing it must neither change the object nor reach the callback.
        if (c.removeFirst)
            presets().removeStateByName("Deep");
        choose->menuItemTriggered();
        EXPECT_EQ(object.bitDepth, c.depth);
        EXPECT_EQ(callbacks, c.callbacks);
    }
}

TEST_F(PresetManagerTest, PresetItemsTickAndChooseByName)
{
    // Pushed as Main, b, A but expected as Main, A, b: the default leads and the others are sorted
    // by name.
    presets().pushDefault(settingsWithDepth(16), "Main", true, false);
    presets().pushState(settingsWithDepth(24), "b", true, false);
    presets().pushState(settingsWithDepth(32), "A", true, false);
    std::vector<std::string> chosen;
    for (bool includeDefault : { true, false })
    {
        // The first function receives the state of the chosen preset, the second decides for a
        // state whether its entry is ticked. Both go by the name here, so the tick on "b" does not
        // depend on its position.
        const qn::popup::ItemList items = manager.createPresetPopupItems(
            presets(), includeDefault, [&](zk::XmlState& state) { chosen.push_back(state.getName()); },
            [](zk::XmlState& state) { return state.getName() == "b"; }, std::nullopt, nullptr);
        const juce::PopupMenu menu = qn::PopupMenuFactory::fillMenu(items);
        EXPECT_EQ(describe(menu), includeDefault ? (std::vector<std::string>{ "Main", "A", "b (ticked)" })
                                                 : (std::vector<std::string>{ "A", "b (ticked)" }));
        // One click per pass, so "A" is expected twice at the end: leaving out the default must
        // not shift which preset an entry stands for.
        callbackOf(menu, "A")->menuItemTriggered();
    }
    EXPECT_EQ(chosen, (std::vector<std::string>{ "A", "A" }));
}

TEST_F(PresetManagerTest, DamagedPresetFilesAreSkippedWithAWarningAndTheRestListed)
{
    // A good file as the model writes it, and damaged copies of it.
    presets().pushState(settingsWithDepth(24), "Good", true, true);
    const std::string goodPath = folder + "/Good.xml";
    std::ifstream in(goodPath, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string good = buffer.str();
    const size_t nameAt = good.find("name=\"Good\"");
    // The splice below relies on this position; with npos its offsets would be meaningless.
    ASSERT_NE(nameAt, std::string::npos);
    // Replaces the name attribute and keeps all other bytes, so what happens to such a copy comes
    // from its new name or its file permissions and not from broken XML.
    const auto renamed = [&](const std::string& name) {
        return good.substr(0, nameAt) + "name=\"" + name + "\"" + good.substr(nameAt + std::string("name=\"Good\"").size());
    };
    struct Damaged
    {
        std::string file;
        std::string content;
        bool locked;
    };
    // The binary content is given with its length of 14, since a string built from the bare
    // literal would stop at the first zero byte and be empty.
    const std::vector<Damaged> damaged = {
        { "Truncated.xml", good.substr(0, good.size() / 2), false },
        { "Binary.xml", std::string("\x00\x01\xff\xfe garbage \x00", 14), false },
        { "Foreign.xml", "<Other name=\"x\"/>", false },
        { "Empty name.xml", renamed(""), false },
        { "Long name.xml", renamed(std::string(10000, 'n')), false },
        { "Locked.xml", renamed("Locked"), true },
    };
    for (const Damaged& d : damaged)
    {
        // The temporary stream closes at the end of the statement, so the content is written
        // before the permissions are taken away on the next lines.
        std::ofstream(folder + "/" + d.file, std::ios::binary) << d.content;
        if (d.locked)
            chmod((folder + "/" + d.file).c_str(), 0);
    }
    // A healthy renamed copy, which shows that the renaming itself does not make a file unreadable
    // and that loading goes on past the damaged ones.
    std::ofstream(folder + "/Other.xml", std::ios::binary) << renamed("Other");

    // Has to exist before the presets are loaded, or the warnings would be gone by the time they
    // are checked.
    zktest::LogCapture log;
    // A second model on the same folder, so its list comes from the files and not from what the
    // first model holds in memory.
    qn::ConversionModel loaded(folder);
    loaded.loadPresets();

    // For the superuser Locked.xml is a normal preset: no warning is expected for it, and its name
    // joins the menu further down.
    const bool rootReadsAnything = geteuid() == 0;
    for (const Damaged& d : damaged)
    {
        SCOPED_TRACE(d.file);
        if (d.locked && rootReadsAnything)
            continue; // the superuser reads a file without permissions
        EXPECT_TRUE(log.containsText(folder + "/" + d.file)) << "a warning names the file";
        EXPECT_TRUE(fs::exists(folder + "/" + d.file)) << "left on disk";
    }
    for (const std::string& line : log.lines())
        if (line.find("Skipped preset file") != std::string::npos)
        {
            EXPECT_NE(line.find("WARNING"), std::string::npos) << line;
        }

    qn::ConversionSettings target;
    std::vector<std::string> menu =
        describe(manager.produce(target, loaded.getPresets(), closeSignal, std::nullopt, std::nullopt, nullptr));
    // The model adds its default settings when no file holds a default.
    std::vector<std::string> expected = { "[Presets]", "---", qn::ConversionSettings::defaultName, "Good" };
    // "Locked" belongs between "Good" and "Other" in name order, so it is added before the tail of
    // the menu.
    if (rootReadsAnything)
        expected.push_back("Locked");
    expected.insert(expected.end(), { "Other", "---", "Manage...", "Save" });
    EXPECT_EQ(menu, expected);
    // Gives the owner access to the file again before TearDown removes the folder.
    chmod((folder + "/Locked.xml").c_str(), 0644);
}

} // namespace
