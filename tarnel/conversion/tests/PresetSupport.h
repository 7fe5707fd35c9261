#pragma once

// A conversion model over a presets folder of its own, with the list Alpha (the default), beta
// and "Default" that the presets window tests start from, and what they read back: the list, the
// files on disk and a preset's content.

#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "tarnel/conversion/QNConversionModel.h"
#include "qn/conversion/QNConversionSettings.h"
#include "qn/widgets/QNPresetStates.h"

#include "core/tasks/ZKTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace presettest {

namespace fs = std::filesystem;

class PresetFolderTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(engine.isSetUp());
        char pattern[] = "/tmp/zk_presets_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        folder = root + "/Presets";
        fs::create_directories(folder);
        model = std::make_unique<qn::ConversionModel>(folder);
    }

    void TearDown() override
    {
        model.reset();
        if (!root.empty())
            fs::remove_all(root);
    }

    // Alpha (the default, 16 bits), beta (24 bits) and "Default" (32 bits, no file).
    void addStandardPresets()
    {
        presets().pushDefault(settingsWithDepth(16), "Alpha", true, true);
        presets().pushState(settingsWithDepth(24), "beta", true, true);
        presets().pushState(settingsWithDepth(32), "Default", true, true);
    }

    qn::ConversionSettings& settingsWithDepth(unsigned long depth)
    {
        scratch.push_back(std::make_unique<qn::ConversionSettings>());
        scratch.back()->bitDepth = depth;
        return *scratch.back();
    }

    zk::XmlStates& presets() { return model->getPresets(); }

    // Names with " (default)" on the default, in list order.
    std::vector<std::string> listed()
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < presets().getNumStates(true); ++i)
            if (auto state = presets().getState(i).lock())
                names.push_back(state->getName() + (presets().isDefault(*state) ? " (default)" : ""));
        std::sort(names.begin(), names.end());
        return names;
    }

    // File name to its "default" mark, for every file in the presets folder.
    std::map<std::string, bool> filesOnDisk() const
    {
        std::map<std::string, bool> files;
        for (const auto& entry : fs::directory_iterator(folder))
        {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            files[entry.path().filename().string()] = content.str().find("default=\"1\"") != std::string::npos;
        }
        return files;
    }

    // The bit depth stored in the preset of that name; 0 when there is none.
    unsigned long depthOf(const std::string& name)
    {
        qn::ConversionSettings read;
        read.bitDepth.reset();
        if (!qn::applyPresetByName(read, presets(), name))
            return 0;
        return read.bitDepth.value_or(0);
    }

    // Runs the message tasks queued so far (and the JUCE loop) until a marker queued after them
    // has run.
    bool runQueuedTasks()
    {
        auto reached = std::make_shared<std::atomic<bool>>(false);
        zk::MessageThread::executeAsync([reached] { reached->store(true); }, false, zk::TaskPriority(0));
        return qntest::runLoopUntil([&] { return reached->load(); }, std::chrono::seconds(20));
    }

    qntest::EngineRoot engine;
    std::string root;
    std::string folder;
    std::unique_ptr<qn::ConversionModel> model;
    std::vector<std::unique_ptr<qn::ConversionSettings>> scratch;
};

} // namespace presettest
