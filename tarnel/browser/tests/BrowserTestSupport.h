#pragma once

#include "tarnel/browser/TNMediaTreeItem.h"
#include "tarnel/media/items/QNMediaImporter.h"

#include "ZKRenderPassManager.h"
#include "ZKVideoSourceManager.h"
#include "core/ZKLogger.h"
#include "core/tasks/ZKTask.h"
#include "core/threads/ZKThread.h"
#include "testing/ZKTestProcess.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace browsertest {

// The core library's message-thread tasks run here, between JUCE's messages: the test thread is
// the message thread.
inline void becomeMessageThread()
{
    zk::Thread::setMessageThreadID(zk::Thread::getCurrentThreadID());
    zk::TaskManager::Instance(2);
}

inline void runMessageTasks()
{
    zk::TaskManager::Instance(2).executeTasks(zk::TTM_MESSAGE, 0.05);
}

// Runs both queues until done() holds or the deadline passes.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    return qntest::runLoopUntil(
        [&] {
            runMessageTasks();
            return done();
        },
        deadline);
}

// Everything queued so far on either queue has run.
inline void pump()
{
    runMessageTasks();
    qntest::flushMessages();
    runMessageTasks();
}

// The logger's lines, caught through its print hook.
class LogCapture
{
public:
    LogCapture()
    {
        instance() = this;
        zk::Logger::SetPrintHook(&LogCapture::hook);
    }
    ~LogCapture()
    {
        zk::Logger::SetPrintHook(nullptr);
        instance() = nullptr;
    }

    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(lines, {});
    }

    // Lines holding the text.
    std::vector<std::string> matching(const std::string& text)
    {
        std::vector<std::string> out;
        for (const auto& line : take())
            if (line.find(text) != std::string::npos)
                out.push_back(line);
        return out;
    }

private:
    static LogCapture*& instance()
    {
        static LogCapture* current = nullptr;
        return current;
    }

    static void hook(const char* line)
    {
        if (LogCapture* self = instance())
        {
            std::lock_guard<std::mutex> guard(self->lock);
            self->lines.emplace_back(line);
        }
    }

    std::mutex lock;
    std::vector<std::string> lines;
};

// Small media made by ffmpeg in a folder of the test's own: clips named by the caller.
class MediaFiles
{
public:
    MediaFiles() : folder(qntest::makeTemporaryFolder("browser-media")) {}
    ~MediaFiles() { folder.deleteRecursively(); }

    juce::File clip(const std::string& name, int bytesOfPadding = 0)
    {
        const juce::File file = folder.getChildFile(name);
        const std::string path = file.getFullPathName().toStdString();
        const juce::String ext = file.getFileExtension().toLowerCase();
        zk::testing::Argv args = zk::testing::words("ffmpeg -nostdin -v error -y -f lavfi -i");
        if (ext == ".wav")
            args = zk::testing::command(args, zk::testing::Argv{ "sine=frequency=440:duration=0.2", path });
        else if (ext == ".png")
            args = zk::testing::command(args, zk::testing::Argv{ "color=blue:size=32x24", "-frames:v", "1", path });
        else if (file.getFileNameWithoutExtension().endsWith("_av"))
            args = zk::testing::command(args, zk::testing::Argv{ "testsrc2=size=64x48:rate=30000/1001:duration=0.3", "-f",
                                                                 "lavfi", "-i", "sine=frequency=440:duration=0.3",
                                                                 "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest", path });
        else
            args = zk::testing::command(args, zk::testing::Argv{ "testsrc2=size=64x48:rate=10:duration=0.3", "-c:v",
                                                                 "mpeg4", path });
        if (!zk::testing::succeeds(args))
            return {};
        if (bytesOfPadding > 0)
        {
            // A different size without a different picture: bytes after the end of the file.
            juce::FileOutputStream out(file);
            juce::MemoryBlock pad(static_cast<size_t>(bytesOfPadding), true);
            out.write(pad.getData(), pad.getSize());
        }
        return file;
    }

    const juce::File folder;
};

// An item from the importer, loaded: its type and media information are what its file gives
// (video needs a library root's sources, mediatest::MediaRootTest).
inline std::shared_ptr<media::Item> loadedItem(const juce::File& file, zk::VideoSourceManager* sources)
{
    media::Importer importer(sources, juce::File(), juce::File(), -30, -10, -40);
    auto item = importer.import(file);
    if (item)
        item->ensureLoaded();
    return item;
}

// An item that loads nothing: a name and a size only.
inline std::shared_ptr<media::Item> bareItem(const juce::File& file)
{
    auto item = std::make_shared<media::Item>(file, nullptr, nullptr, zk::TaskPriority(), zk::TaskPriority());
    item->ensureLoaded();
    return item;
}

// A mouse action as the view's delegate would hand it on.
inline qn::MouseAction mouse(qn::MouseAction::Type type, int bits, int pressLength)
{
    static juce::Component target;
    const auto now = juce::Time::getCurrentTime();
    juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys(), 0.0f, 0.0f,
                           0.0f, 0.0f, 0.0f, &target, &target, now, {}, now, 1, false);
    return qn::MouseAction{ type, event, bits, pressLength };
}

} // namespace browsertest
