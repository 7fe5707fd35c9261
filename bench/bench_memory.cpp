// Frame-sized blocks through the memory manager beside plain malloc/free, in the same run.
// Each pattern keeps a few frames in flight (a decode ring): take a new block, fill it the way a
// decoder does (one write per page, or the whole frame), give back the oldest.
#include "BenchArgs.h"
#include "core/memory/ZKMemoryManager.h"
#include "gfx/ZKSystemMonitor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
volatile unsigned char sink;

void fill(void* p, size_t size, bool whole)
{
    auto* bytes = static_cast<unsigned char*>(p);
    if (whole)
        std::memset(bytes, 0x5a, size);
    else
        for (size_t i = 0; i < size; i += 4096)
            bytes[i] = static_cast<unsigned char>(i);
    sink = bytes[size / 2];
}

double runMalloc(size_t size, int frames, int inFlight, bool whole)
{
    std::deque<void*> ring;
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i)
    {
        void* p = std::malloc(size);
        fill(p, size, whole);
        ring.push_back(p);
        if (static_cast<int>(ring.size()) > inFlight)
        {
            std::free(ring.front());
            ring.pop_front();
        }
    }
    for (void* p : ring)
        std::free(p);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
}

double runManager(zk::MemoryManager& manager, size_t size, int frames, int inFlight, bool whole)
{
    std::deque<std::shared_ptr<zk::MemoryHandle>> ring;
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i)
    {
        auto h = manager.allocatedRefCountedRam(size);
        fill(h->getAddress(), size, whole);
        ring.push_back(std::move(h));
        if (static_cast<int>(ring.size()) > inFlight)
            ring.pop_front();
        if (i % 16 == 0)
            manager.update(); // the message tick
    }
    ring.clear();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
}

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    struct Case
    {
        const char* name;
        size_t size;
        int frames;
    };
    const Case cases[] = {
        { "1920x1080 RGBA8 (7.9 MiB)", 1920u * 1080u * 4u, 400 },
        { "3840x2160 RGBA8 (31.6 MiB)", 3840u * 2160u * 4u, 120 },
        { "3840x2160 DXT5 (7.9 MiB)", 3840u * 2160u, 400 },
    };
    const int inFlight = 3;
    std::printf("frame-sized blocks, %d in flight; microseconds per frame (lower is better)\n", inFlight);
    std::printf("%-28s %-12s %12s %12s %10s\n", "block", "fill", "malloc/free", "manager", "speed-up");
    for (const Case& c : cases)
    {
        for (bool whole : { false, true })
        {
            zk::SystemMonitor monitor;
            zk::MemoryManager manager(monitor);
            // Warm both once so neither pays a first-touch only it would see.
            runMalloc(c.size, 8, inFlight, whole);
            runManager(manager, c.size, 8, inFlight, whole);
            const double m = runMalloc(c.size, c.frames, inFlight, whole);
            const double z = runManager(manager, c.size, c.frames, inFlight, whole);
            std::printf("%-28s %-12s %12.1f %12.1f %9.2fx\n", c.name, whole ? "whole frame" : "per page", m, z, m / z);
        }
    }
    return 0;
}
