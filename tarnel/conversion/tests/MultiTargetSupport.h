#pragma once

// What the tests of the several-targets panel share: real destinations made by the planner over
// a clip that ffmpeg makes at test time (so every target holds its reservation), a handler with
// the real model and preset manager, and the panel's menus run through their entries.

#include "tarnel/conversion/QNConversionModel.h"
#include "tarnel/conversion/QNConversionSettingsForm.h"
#include "tarnel/conversion/TNConversionPlanner.h"
#include "tarnel/conversion/TNConversionSettingsHandler.h"
#include "tarnel/media/tests/MediaRootTestSupport.h"
#include "tarnel/shell/TNIconFont.h"

#include "qn/conversion/QNPresetManager.h"
#include "qn/widgets/QNPopupComboBox.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "core/ZKOwnedPtr.h"
#include "params/xml/ZKXmlStates.h"
#include "video/tests/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace multitest {

namespace fs = std::filesystem;
using Settings = qn::ConversionSettings;
using Handler = tarnel::ConversionSettingsHandler;

struct MenuEntry
{
    std::string text;
    bool ticked = false;
    bool enabled = true;
    juce::PopupMenu::CustomCallback* callback = nullptr;
};

inline std::vector<MenuEntry> entriesOf(const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const juce::PopupMenu::Item& item = it.getItem();
        if (!item.isSeparator)
            entries.push_back({ item.text.toStdString(), item.isTicked, item.isEnabled, item.customCallback.get() });
    }
    return entries;
}

inline std::string shown(const std::weak_ptr<qn::PopupComboBox>& handle)
{
    const auto box = handle.lock();
    return box ? box->getComboBox().getText().toStdString() : "(no box)";
}

inline bool visible(const std::weak_ptr<qn::View>& handle)
{
    const auto view = handle.lock();
    return view && view->isVisible();
}

// Public: the tests' tables of cases reach it through a reference.
class MultiTargetTest : public mediatest::MediaRootTest
{
public:
    void SetUp() override
    {
        mediatest::MediaRootTest::SetUp();
        if (HasFatalFailure())
            return;
        dir = fs::path(mediatest::scratch().path()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Making the pool's contexts leaves none current: the primary one is selected again.
        selector.reset();
        model = std::make_unique<qn::ConversionModel>((dir / "Presets").string());
        selector.emplace(*primary);
        model->loadPresets();
        bin = std::make_unique<tarnel::MediaBin>(*root->getVideoSourceManager());
        planner = std::make_unique<tarnel::ConversionPlanner>(*model, *bin);
        presetManager = std::make_unique<qn::PresetManager>([] { return juce::Point<int>(100, 100); });
        handler = std::make_unique<Handler>(tarnel::getIconFont(), *planner, *model, *presetManager);

        const fs::path clip = dir / "clip.mov";
        ASSERT_TRUE(mediatest::ffmpegWrites(
            clip.string(), mediatest::words("-f lavfi -i testsrc2=size=64x48:rate=25 -t 0.4 -c:v mpeg4 -q:v 5")))
            << clip;
        const std::vector<long long> ids =
            bin->importFiles(tarnel::CollectionID::View, { juce::File(clip.string()) }, false);
        ASSERT_EQ(ids.size(), 1u);
        item = ids[0];
        bin->getViewCollection().get(item)->ensureLoaded();
    }

    void TearDown() override
    {
        panel.reset();
        handler.reset();
        presetManager.reset();
        planner.reset();
        pump();
        model.reset();
        bin.reset();
        pump();
        mediatest::MediaRootTest::TearDown();
    }

    void pump()
    {
        if (root)
            root->executeMessageTask();
    }

    // n destinations of the clip with the default preset, or one per listed preset.
    void makeTargets(size_t n)
    {
        destinations = planner->addDestinations(std::vector<long long>(n, item), 0);
        ASSERT_EQ(destinations.size(), n);
        collect();
    }

    void makeTargets(const std::vector<const zk::XmlState*>& presets)
    {
        destinations.clear();
        for (const zk::XmlState* preset : presets)
        {
            const std::vector<long long> made = planner->addDestinationsWithPreset({ item }, *preset, 0);
            ASSERT_EQ(made.size(), 1u);
            destinations.push_back(made[0]);
        }
        collect();
    }

    // A preset of the model, set up by the caller.
    const zk::XmlState& addPreset(const std::string& name, const std::function<void(Settings&)>& setUp = {})
    {
        Settings settings;
        if (setUp)
            setUp(settings);
        const auto id = model->getPresets().pushState(settings, name, true, false);
        return *model->getPresets().getStateById(*id).lock();
    }

    Settings& at(size_t i) { return *planner->getDestinationSettings(destinations.at(i)); }

    // Builds the panel over every target; false when none came.
    bool build(bool anyHasAudio = true)
    {
        panel = std::dynamic_pointer_cast<qn::ConversionSettingsForm>(handler->createMultiSettingsView(targets, anyHasAudio));
        return panel != nullptr;
    }

    // The box's menu as it opens now.
    std::vector<MenuEntry> menuOf(const std::weak_ptr<qn::PopupComboBox>& handle)
    {
        const auto box = handle.lock();
        if (!box || !box->popupMenu)
            return {};
        lastMenu = box->popupMenu(*box);
        return entriesOf(lastMenu);
    }

    // Opens the box's menu and runs its entry of that text; false when there is none.
    bool choose(const std::weak_ptr<qn::PopupComboBox>& handle, const std::string& text)
    {
        for (const MenuEntry& entry : menuOf(handle))
            if (entry.text == text && entry.callback)
            {
                entry.callback->menuItemTriggered();
                return true;
            }
        return false;
    }

    // Every update of every target, in order, as "<target> <value>".
    void followUpdates()
    {
        for (size_t i = 0; i < destinations.size(); ++i)
            at(i).subscriptions.when(at(i).update).call([this, i](Settings::Update u) {
                updates.push_back(std::to_string(i) + " " + std::to_string(static_cast<int>(u)));
            });
    }

    fs::path dir;
    std::unique_ptr<qn::ConversionModel> model;
    std::unique_ptr<tarnel::MediaBin> bin;
    std::unique_ptr<tarnel::ConversionPlanner> planner;
    std::unique_ptr<qn::PresetManager> presetManager;
    std::unique_ptr<Handler> handler;
    long long item = -1;
    std::vector<long long> destinations;
    Handler::Targets targets;
    std::shared_ptr<qn::ConversionSettingsForm> panel;
    juce::PopupMenu lastMenu;
    std::vector<std::string> updates;

private:
    void collect()
    {
        targets.clear();
        for (long long id : destinations)
            targets.emplace_back(planner->getDestinationSettings(id));
    }
};

} // namespace multitest
