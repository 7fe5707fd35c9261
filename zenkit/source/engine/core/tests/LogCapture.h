#pragma once

// Collects the log's finished lines for a test; installs the hook for its lifetime.

#include "core/ZKLogger.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zktest {

class LogCapture
{
public:
    LogCapture()
    {
        current() = this;
        zk::Logger::SetPrintHook(&LogCapture::hook);
    }
    ~LogCapture()
    {
        zk::Logger::SetPrintHook(nullptr);
        current() = nullptr;
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return captured;
    }

    bool contains(const std::string& line) const
    {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    // True when some line holds the text anywhere.
    bool containsText(const std::string& part) const
    {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    // The rest of every line that starts with the head, in order.
    std::vector<std::string> textsAfter(const std::string& head) const
    {
        std::vector<std::string> texts;
        for (const std::string& line : lines())
            if (line.compare(0, head.size(), head) == 0)
                texts.push_back(line.substr(head.size()));
        return texts;
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        captured.clear();
    }

    // Called on the logging thread for every line, after it is stored.
    std::function<void(const std::string&)> onLine;

private:
    static LogCapture*& current()
    {
        static LogCapture* instance = nullptr;
        return instance;
    }

    static void hook(const char* line)
    {
        LogCapture* self = current();
        if (!self)
            return;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->captured.emplace_back(line);
        }
        if (self->onLine)
            self->onLine(line);
    }

    mutable std::mutex mutex;
    std::vector<std::string> captured;
};

} // namespace zktest
