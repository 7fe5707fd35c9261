#pragma once

// What the conversion benchmarks share: clocks, the process's peak memory, and the library root
// they convert in, with the application's codecs (task manager, default parameters, video formats, render passes and video
// sources on an EGL surfaceless primary context).

#include "tlxconvert/ConversionRoot.h"
#include "core/ZKZenkit.h"
#include "tarnel/coreext/ZKCoreExtSeams.h"
#include "core/tasks/ZKTask.h"
#include "core/threads/ZKThread.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "ZKVideoSourceManager.h"
#include "animation/behaviour/ZKPositions.h"
#include "animation/time/ZKTimeInfo.h"
#include "gfx/ZKGfxObject.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKRenderer.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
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

using ConversionRoot = tlx::ConversionRoot;

// Only the source side of a job, as the file converter steps it: decode and render every frame of
// the movie on the primary context, nothing written.
inline double sourceOnlyFps(ConversionRoot& r, const std::string& movie)
{
    VideoFormatReader* reader = r.root->getVideoFormatManager()->createReaderFor(
        File(movie), false, VideoFormatReader::Purpose::Processing, nullptr, false);
    if (!reader)
        return 0.0;
    std::shared_ptr<VideoFormatReaderSource> source(VideoFormatReaderSource::create(reader, false),
                                                        [](VideoFormatReaderSource* s) {
                                                            GfxObject::deleteUsingManager(s);
                                                        });
    ScopedContextSelector selector(r.root->getContextManager()->getPrimaryContext());
    Renderer* renderer = r.root->getContextManager()->getPrimaryContext()->getRenderer();
    if (!source || !renderer)
        return 0.0;
    renderer->bindDefaultVAO();
    const int64_t total = reader->getTotalFrames();
    const double began = now();
    for (int64_t n = 0; n < total; ++n)
    {
        TimeInfo info(0.0);
        info.updateCounter = uint64_t(n);
        const double phase = (double(n) + 0.5) / double(total);
        const double ahead = (double(std::min(n + 1, total - 1)) + 0.5) / double(total);
        Positions positions({ phase, ahead }, 40.0);
        positions.setFirstPredictedIndex(1);
        source->update(info, positions);
        source->render(*renderer);
        // The application's render thread would: the uploader recycles its buffers there.
        r.root->executeRenderTask();
    }
    glFinish();
    return double(total) / (now() - began);
}

} // namespace zk::bench
