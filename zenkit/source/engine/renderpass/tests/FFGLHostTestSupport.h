#pragma once

// What the FFGL host's tests share: a library root brought up with graphics (its primary context
// current on the test's thread, its renderer at hand), the call log of the test plug-ins, the
// log lines, and a host for an in-process plug-in entry that tests script themselves.

#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "core/tests/LogCapture.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "renderpass/ffgl/ZKFFGLPluginInstance.h"
#include "renderpass/tests/FFGLTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace zktest {

class FFGLHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = zk::Zenkit::create(0);
        ASSERT_TRUE(root->setup());
        ASSERT_TRUE(root->init(nullptr)) << "no OpenGL context from EGL's surfaceless platform";
        primary = root->getContextManager()->getPrimaryContext();
        selector.emplace(*primary);
        ASSERT_TRUE(selector->isContextUsable());
        renderer = primary->getRenderer();
        ASSERT_NE(renderer, nullptr);
    }

    void TearDown() override
    {
        selector.reset();
        if (root) {
            root->release();
            root->shutdown();
        }
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
    }

    static std::string pluginPath(const std::string& variant) { return zk::test::ffglTestPluginPath(variant); }

    LogCapture log;
    zk::test::FFGLCallLog calls;
    zk::Zenkit* root = nullptr;
    std::shared_ptr<zk::Context> primary;
    std::optional<zk::ScopedContextSelector> selector;
    zk::Renderer* renderer = nullptr;
};

// An instance whose entry is a function of the test process: "loading" initialises the library
// through it, "unloading" deinitialises it.
class InProcessPluginInstance : public zk::FFGLPluginInstance
{
public:
    explicit InProcessPluginInstance(FF_Main_FuncPtr main) : entry(main) {}
    ~InProcessPluginInstance() override { unload(); }

    bool load(const char*) override
    {
        setPlugMain(entry);
        if (initPluginLibrary())
            return true;
        deinitPluginLibrary();
        return false;
    }
    bool unload() override { return deinitPluginLibrary(); }

private:
    FF_Main_FuncPtr entry;
};

} // namespace zktest
