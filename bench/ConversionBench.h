#pragma once

// What the conversion benchmarks share: clocks, the process's peak memory, and the library root
// they convert in, with the application's codecs (task manager, default parameters, video formats, render passes and video
// sources on an EGL surfaceless primary context).

#include "core/ZKZenkit.h"
#include "coreext/ZKCoreExtSeams.h"
#include "core/tasks/ZKTask.h"
#include "core/threads/ZKThread.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "ZKVideoSourceManager.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace zk::bench {

inline double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process's own high-water mark: ru_maxrss would carry a parent's over fork and exec.
inline double peakRssMB()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1.0;
    char line[256];
    double kb = -1.0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::atof(line + 6);
    std::fclose(status);
    return kb / 1024.0;
}

class ConversionRoot
{
public:
    ConversionRoot()
    {
        // The application's own codecs (Motion JPEG through TurboJPEG) join the root it makes.
        installCoreExtSeams();
        TaskManager::Instance(uint8_t(std::clamp(std::thread::hardware_concurrency(), 2u, 64u)));
        Thread::setMessageThreadID(currentThreadID());
        root = Zenkit::create(0x04 | Zenkit::DEFAULT_PARAMS_BIT | Zenkit::VIDEO_FORMATS_BIT |
                              Zenkit::RENDER_PASSES_BIT | Zenkit::VIDEO_SOURCES_BIT);
        ok = root->setup() && root->init(nullptr);
        if (ok)
            root->getVideoSourceManager()->init(false);
    }
    ~ConversionRoot()
    {
        root->release();
        root->shutdown();
        Zenkit::deleteInstance();
        TaskManager::DeleteInstance();
        removeCoreExtSeams();
    }
    ConversionRoot(const ConversionRoot&) = delete;
    ConversionRoot& operator=(const ConversionRoot&) = delete;

    std::shared_ptr<Context> primary() const { return root->getContextManager()->getPrimaryContext(); }

    Zenkit* root = nullptr;
    bool ok = false;
};

} // namespace zk::bench
