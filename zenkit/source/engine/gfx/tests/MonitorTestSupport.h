#pragma once

// Fakes for the system and GPU monitors: a file tree and sysconf values held in memory, GL
// answers without a context, and a sampling pacer that the test steps by hand.

#include "core/threads/ZKThread.h"
#include "gfx/ZKSystemSource.h"
#include "gfx/monitor_strategies/ZKGPUMonitorStrategyLinux.h"
#include "gfx/monitor_strategies/ZKGPUQueries.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zktest {

// Files by absolute path; directories exist where some file lies below them. Safe to change
// while a sampling thread reads.
class FakeSystemSource : public zk::SystemSource
{
public:
    void setFile(const std::string& path, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        files[path] = text;
    }
    void removeFile(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        files.erase(path);
    }
    void setSysconf(int name, long value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        sysconf[name] = value;
    }

    std::optional<std::string> readFile(const std::string& path, size_t maxBytes) const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = files.find(path);
        if (it == files.end())
            return std::nullopt;
        return it->second.substr(0, maxBytes);
    }

    std::vector<std::string> listDirectory(const std::string& path) const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const std::string prefix = path + "/";
        std::set<std::string> names;
        for (const auto& entry : files)
            if (entry.first.compare(0, prefix.size(), prefix) == 0)
                names.insert(entry.first.substr(prefix.size(), entry.first.find('/', prefix.size()) - prefix.size()));
        return { names.begin(), names.end() };
    }

    long sysconfValue(int name) const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = sysconf.find(name);
        return it == sysconf.end() ? -1 : it->second;
    }

private:
    mutable std::mutex mutex;
    std::map<std::string, std::string> files;
    std::map<int, long> sysconf;
};

// GL answers of a made-up renderer. Integers answer only while a context is "current".
class FakeGPUQueries : public zk::GPUQueries
{
public:
    std::set<std::string> extensions;
    bool intel = false;
    std::string renderer = "Made-up GPU";
    std::map<uint32_t, int32_t> integers;
    bool contextCurrent = true;
    mutable int extensionQueries = 0;

    bool isExtensionAvailable(const std::string& name) const override
    {
        ++extensionQueries;
        return extensions.count(name) != 0;
    }
    bool isIntel() const override { return intel; }
    std::string getRenderer() const override { return renderer; }
    std::optional<int32_t> getInteger(uint32_t name) const override
    {
        const auto it = integers.find(name);
        if (!contextCurrent || it == integers.end())
            return std::nullopt;
        return it->second;
    }
};

// Each pause waits until the test grants a step or the thread is asked to stop, so a test knows
// exactly how many samples were taken. Records the interval asked for.
class SteppedPacer : public zk::SamplingPacer
{
public:
    void pause(zk::Thread& thread, uint32_t ms) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            intervals.push_back(ms);
        }
        paused.notify_all();
        for (;;)
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (permits > 0)
                {
                    --permits;
                    return;
                }
            }
            if (thread.threadShouldStop())
                return;
            thread.wait(); // woken by step() or by the stop request
        }
    }

    // Lets the thread take one more sample.
    void step(zk::Thread& thread)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++permits;
        }
        thread.notify();
    }

    // Blocks until the thread has paused n times in all (n samples taken).
    void waitForPauses(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        paused.wait(lock, [&] { return intervals.size() >= n; });
    }

    std::vector<uint32_t> getIntervals()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return intervals;
    }

private:
    std::mutex mutex;
    std::condition_variable paused;
    std::vector<uint32_t> intervals;
    int permits = 0;
};

// Pauses until the stop request: a sampling thread takes its first sample and then waits.
class HoldingPacer : public zk::SamplingPacer
{
public:
    void pause(zk::Thread& thread, uint32_t) override
    {
        while (!thread.threadShouldStop())
            thread.wait();
    }
};

} // namespace zktest
