#pragma once

// What the registry and manager tests share: a library root with graphics (FFGLHostTest), a
// fresh folder per test, copies of the FFGL test bundles under names of the test's choosing,
// built-in kinds made from small test passes, and a listener that records the manager's events.

#include "ZKEffect.h"
#include "ZKMixer.h"
#include "ZKRenderPassExtension.h"
#include "ZKRenderPassManager.h"
#include "core/threads/ZKThread.h"
#include "renderpass/tests/FFGLHostTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zktest {

// An effect that remembers the "value" it last read.
class ValuePass : public zk::Effect
{
public:
    ValuePass() : Effect(1) {}
    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override
    {
        zk::XmlNode* element = Effect::writeStateDerived(pool, force);
        element->append_attribute(zk::createAttribute(pool, "value", value));
        return element;
    }
    void readStateDerived(const zk::XmlNode* node) override
    {
        Effect::readStateDerived(node);
        zk::readAttribute(node->first_attribute("value"), &value);
    }
    int value = 0;
};

// A mixer with capabilities of its own.
class CapsMixer : public zk::Mixer
{
public:
    explicit CapsMixer(int32_t mixerCaps) : Mixer(2) { caps = mixerCaps; }
};

// A built-in kind made by a creation function (of ValuePass).
inline std::shared_ptr<zk::RenderPassExtension> builtInKind(zk::RenderPassManager& manager, const std::string& id,
                                                            const std::string& displayName,
                                                            zk::RenderPassCategory category =
                                                                zk::RENDER_PASS_CATEGORY_EFFECT,
                                                            const std::string& shortName = "FX",
                                                            bool internal = false)
{
    auto extension = std::make_shared<zk::RenderPassExtension>(
        manager, internal, zk::RenderPassExtension::Origin::Class, category, 1, 1, true, "Class" + id, id, shortName,
        displayName, "a test kind");
    extension->setCreationFunc([] { return zk::RenderPassPtr(new ValuePass()); });
    return extension;
}

class RenderPassManagerFixture : public FFGLHostTest
{
protected:
    // The root's configuration bits; 0x200 gives it a render-pass manager.
    explicit RenderPassManagerFixture(uint32_t bits = 0) : rootBits(bits) {}

    // As FFGLHostTest's, with the fixture's bits.
    void SetUp() override
    {
        root = zk::Zenkit::create(rootBits);
        ASSERT_TRUE(root->setup());
        ASSERT_TRUE(root->init(nullptr)) << "no OpenGL context from EGL's surfaceless platform";
        primary = root->getContextManager()->getPrimaryContext();
        selector.emplace(*primary);
        ASSERT_TRUE(selector->isContextUsable());
        renderer = primary->getRenderer();
        ASSERT_NE(renderer, nullptr);
        std::string pattern = (std::filesystem::temp_directory_path() / "zkrpm-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        FFGLHostTest::TearDown();
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // <folder>/<name>.bundle holding the variant's module as Contents/MacOS/<name>; returns the
    // bundle's path. The copy is put together beside the folder and moved in whole, so a watcher
    // sees one new entry.
    std::string copyBundle(const std::string& variant, const std::string& folder, const std::string& name) const
    {
        namespace fs = std::filesystem;
        const fs::path staging = fs::path(dir) / (".staging-" + name);
        fs::remove_all(staging);
        fs::create_directories(staging / "Contents/MacOS");
        fs::copy_file(zk::test::ffglTestPluginPath(variant), staging / "Contents/MacOS" / name);
        fs::create_directories(folder);
        const fs::path bundle = fs::path(folder) / (name + ".bundle");
        fs::rename(staging, bundle);
        return bundle.string();
    }

    static std::shared_ptr<zk::RenderPassExtension> builtIn(zk::RenderPassManager& manager, const std::string& id,
                                                            const std::string& displayName,
                                                            zk::RenderPassCategory category =
                                                                zk::RENDER_PASS_CATEGORY_EFFECT,
                                                            const std::string& shortName = "FX",
                                                            bool internal = false)
    {
        return builtInKind(manager, id, displayName, category, shortName, internal);
    }

    // Polls until the condition holds or the time is up.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end)
        {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }

    const uint32_t rootBits;
    std::string dir;
};

// Records the manager's events as "+id" and "-id", with whether the id was still registered
// when the event arrived.
class RecordingListener : public zk::RenderPassManagerListener
{
public:
    explicit RecordingListener(zk::RenderPassManager& m) : manager(m) {}

    void extensionAdded(std::shared_ptr<zk::RenderPassExtension> extension) override
    {
        record("+", extension);
    }
    void extensionRemoved(std::shared_ptr<zk::RenderPassExtension> extension) override
    {
        record("-", extension);
    }

    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    std::vector<bool> registeredAtEvent() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return registered;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.clear();
        registered.clear();
    }

private:
    void record(const char* sign, const std::shared_ptr<zk::RenderPassExtension>& extension)
    {
        // Asking the manager here would deadlock if its lock were still held by another thread
        // waiting for this one: events come after the lock is released.
        const bool known = manager.getExtensionByUniqueId(extension->getUniqueId()) != nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(sign + extension->getUniqueId());
        registered.push_back(known);
    }

    zk::RenderPassManager& manager;
    mutable std::mutex mutex;
    std::vector<std::string> log;
    std::vector<bool> registered;
};

} // namespace zktest
