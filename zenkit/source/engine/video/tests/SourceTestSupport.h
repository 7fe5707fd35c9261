#pragma once

// What the video-source tests share: a library root with video formats, the render-pass and
// video-source managers and graphics (its primary context current on the test's thread), a
// recorder of source notifications, and texture read-back.

#include "core/tasks/ZKTask.h"
#include "core/threads/ZKThread.h"
#include "core/ZKZenkit.h"
#include "core/tests/LogCapture.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTextureUploader.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "video/sources/ZKVideoSource.h"
#include "video/sources/ZKVideoSourceListener.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sourcetest {

// One notification: its name, the value it carried (progress or reason) and the thread it came on.
struct Event
{
    std::string name;
    double value = 0.0;
    zk::ThreadID thread = 0;
};

class Recorder : public zk::VideoSourceListener
{
public:
    void sourceReachedEnd(zk::VideoSource&) override { add("end"); }
    void sourceAvailable(zk::VideoSource&) override { add("available"); }
    void sourceLoadFailed(zk::VideoSource&, Reason reason) override { add("failed", double(reason)); }
    void sourceLoadProgress(zk::VideoSource&, float progress) override { add("progress", progress); }
    void sourceResized(zk::VideoSource&) override { add("resized"); }
    void sourceReaderChanged(zk::VideoSource&) override { add("readerChanged"); }
    void sourceContentChanged(zk::VideoSource&) override { add("contentChanged"); }

    std::vector<Event> events() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return recorded;
    }
    // Names only, progress values written as "progress 0.2".
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const Event& e : events())
        {
            if (e.name == "progress")
                out.push_back("progress " + std::to_string(e.value).substr(0, 3));
            else if (e.name == "failed")
                out.push_back("failed " + std::to_string(int(e.value)));
            else
                out.push_back(e.name);
        }
        return out;
    }
    size_t count(const std::string& name) const
    {
        size_t n = 0;
        for (const Event& e : events())
            n += e.name == name;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> hold(lock);
        recorded.clear();
    }

private:
    void add(const std::string& name, double value = 0.0)
    {
        std::lock_guard<std::mutex> hold(lock);
        recorded.push_back({ name, value, zk::currentThreadID() });
    }

    mutable std::mutex lock;
    std::vector<Event> recorded;
};

// A reader that reads on request (neither buffering ahead nor self-timed): the kind of reader
// a source registers with the data driver.
class OnRequestReader : public zk::VideoFormatReader
{
public:
    OnRequestReader() : zk::VideoFormatReader(zk::File("/nowhere/plain.png"), "OnRequest")
    {
        width = 16;
        height = 16;
        valid = true;
    }
    bool readFrame(const zk::Positions&) override { return true; }
};

using Rgba = std::array<uint8_t, 4>;

// The pixel at (x, y) of an RGBA8 texture's logical area, row 0 first; (1, 2, 3, 4) when the
// texture holds no such pixel.
inline Rgba pixelOf(const zk::TextureRef& texture, int x, int y)
{
    if (!texture || x < 0 || y < 0 || uint64_t(x) >= texture->getWidth() || uint64_t(y) >= texture->getHeight())
        return { 1, 2, 3, 4 };
    const std::vector<uint8_t> all = texture->getPixels();
    const size_t at = (size_t(y) * texture->getHardwareWidth() + size_t(x)) * 4;
    if (at + 4 > all.size())
        return { 1, 2, 3, 4 };
    return { all[at], all[at + 1], all[at + 2], all[at + 3] };
}

inline bool near(const Rgba& a, const Rgba& b, int tolerance)
{
    for (size_t i = 0; i < 4; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance)
            return false;
    return true;
}

inline std::string text(const Rgba& p)
{
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " +
           std::to_string(p[3]) + ")";
}

// A root made per test with the given bits plus graphics; the test's thread is its message thread.
class SourceRootTest : public ::testing::Test
{
protected:
    static constexpr uint32_t kBits = 0x80 | 0x100 | 0x200;

    void SetUp() override { bringUp(kBits); }

    void bringUp(uint32_t bits)
    {
        zk::TaskManager::Instance(4);
        zk::Thread::setMessageThreadID(zk::currentThreadID());
        root = zk::Zenkit::create(bits);
        ASSERT_TRUE(root->setup());
        ASSERT_TRUE(root->init(nullptr)) << "no OpenGL context from EGL's surfaceless platform";
        primary = root->getContextManager()->getPrimaryContext();
        selector.emplace(*primary);
        renderer = primary->getRenderer();
        ASSERT_NE(renderer, nullptr);
        renderer->bindDefaultVAO();
    }

    void TearDown() override
    {
        if (zk::TaskManager* tasks = zk::TaskManager::InstanceNoCreate())
            tasks->executeTasks(zk::TTM_MESSAGE, 0);
        selector.reset();
        if (root)
        {
            root->release();
            root->shutdown();
        }
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
        zk::Thread::setMessageThreadID(0);
    }

    // Lets the uploader recycle its buffers between frames.
    void recycle()
    {
        for (int i = 0; i < 4; ++i)
            root->getTextureUploader()->update(0.0f);
    }

    // Runs the message queue (the test's thread stands for the message thread).
    void runMessageTasks() { zk::TaskManager::Instance(4).executeTasks(zk::TTM_MESSAGE, 0); }

    zktest::LogCapture log;
    zk::Zenkit* root = nullptr;
    std::shared_ptr<zk::Context> primary;
    std::optional<zk::ScopedContextSelector> selector;
    zk::Renderer* renderer = nullptr;
};

// A tick snapshot with its own counter.
inline zk::TimeInfo tick(double time, uint64_t counter)
{
    zk::TimeInfo info(time);
    info.updateCounter = counter;
    return info;
}

} // namespace sourcetest
