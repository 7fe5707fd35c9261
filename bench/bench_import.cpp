// Importing a folder of small stills as the media list does: every file an item (its video
// source loaded, then let go once the information is read; its strip and full thumbnails made by
// the importer's two thumbnail caches on worker tasks and stored as PNG), measured as resident
// growth per item once the last thumbnail arrived, and the time to it. The peer is a plain loop
// on one thread that decodes the same files with the same PNG decoder and drops each image: the
// floor of reading the folder at all. Both run in one process, the peer first, with fixed malloc
// thresholds.
//
// The goal: at most 64 KB of resident growth per item with the thumbnail caches bounded (256 MB
// between the two), where each item once held both thumbnails uncompressed (about 0.5 MB), and
// later its video source and transport (each a parameter tree, 70 and 220 KB). The split lines
// tell growth outside the heap (mapped files, stacks, driver memory) from the heap's own, and
// what of the heap is in use from what it holds free.
#include "BenchArgs.h"

#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
#include "core/threads/ZKThread.h"
#include "gfx/renderer/ZKContextManager.h"
#include "tarnel/coreext/thumbnails/ZKVideoSourceThumbnails.h"
#include "tarnel/media/items/QNMediaImporter.h"
#include "tarnel/media/items/QNMediaItem.h"
#include "tarnel/media/thumbnails/QNThumbnailCache.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"
#include "video/formats/pixels/ZKPixels.h"
#include "video/sources/ZKVideoSource.h"
#include "ZKVideoSourceManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

double now()
{
    return std::chrono::duration<double>(Steady::now().time_since_epoch()).count();
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

long rssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Names without digits: numbered names would import as one image sequence.
std::string letters(int n)
{
    std::string s;
    for (int i = 0; i < 4; ++i, n /= 26)
        s.insert(s.begin(), char('a' + n % 26));
    return s;
}

// Resident anonymous and file-backed KiB, and the heap's bytes in use, free in its arenas and mapped
// on their own: what of the growth the allocator holds, and what lies outside it.
struct Split
{
    long anonKiB = 0, fileKiB = 0;
    double inUse = 0, freeHeld = 0, mapped = 0;
};

Split split()
{
    Split s;
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
        if (line.rfind("Anonymous:", 0) == 0)
            s.anonKiB = std::stol(line.substr(10));
        else if (line.rfind("Rss:", 0) == 0)
            s.fileKiB = std::stol(line.substr(4));
    s.fileKiB -= s.anonKiB;
    const struct mallinfo2 m = mallinfo2();
    s.inUse = double(m.uordblks), s.freeHeld = double(m.fordblks), s.mapped = double(m.hblkhd);
    return s;
}

void printSplit(const char* what, const Split& a, const Split& b, double n)
{
    std::printf("%s, KB / item: anonymous %.1f, file-backed %.1f; heap in use %.1f, heap free but held %.1f, "
                "heap mapped %.1f\n",
                what, double(b.anonKiB - a.anonKiB) / n, double(b.fileKiB - a.fileKiB) / n,
                (b.inUse - a.inUse) / 1024.0 / n, (b.freeHeld - a.freeHeld) / 1024.0 / n,
                (b.mapped - a.mapped) / 1024.0 / n);
}

} // namespace

int main(int argc, char** argv)
{
    int count = 10000;
    zk::bench::Args args(argc, argv, "[--items N]");
    while (args.next())
        if (args.is("--items"))
            count = int(args.integer(10, 400000));
        else
            args.unknown();

    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);

    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/bench_import_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path work(tmpl);
    const fs::path stills = work / "stills", strip = work / "strip", full = work / "full";
    for (const fs::path& p : { stills, strip, full })
        fs::create_directories(p);

    // 64 x 48 RGB stills, each its own colour and gradient.
    constexpr int w = 64, h = 48;
    juce::Array<juce::File> files;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int i = 0; i < count; ++i)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                uint8_t* p = &rgb[(size_t(y) * w + size_t(x)) * 3];
                p[0] = uint8_t(i * 7 + x), p[1] = uint8_t(i * 13 + y), p[2] = uint8_t(i);
            }
        const fs::path path = stills / ("still_" + letters(i) + ".png");
        if (!zk::PNGImageFormat::writeToPng(zk::File(path.string()), w, h, 3, rgb.data()))
        {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
        files.add(juce::File(path.string()));
    }

    zk::TaskManager::Instance(4);
    zk::Thread::setMessageThreadID(zk::currentThreadID());
    zk::Zenkit* root = zk::Zenkit::create(0x80 | 0x100 | 0x200);
    if (!root->setup() || !root->init(nullptr))
    {
        std::fprintf(stderr, "no OpenGL context from EGL's surfaceless platform\n");
        return 1;
    }
    root->getVideoSourceManager()->init(false);

    // The peer: decode each file and drop it.
    malloc_trim(0);
    const long peerRss0 = rssKiB();
    const double peerT0 = now(), peerC0 = cpuSeconds();
    int decoded = 0;
    for (const juce::File& f : files)
    {
        std::unique_ptr<zk::Pixels> pixels(zk::PNGImageFormat::pixelsFromFile(zk::File(f.getFullPathName().toStdString())));
        decoded += pixels != nullptr;
    }
    const double peerSeconds = now() - peerT0, peerCpu = cpuSeconds() - peerC0;
    const long peerRss = rssKiB() - peerRss0;

    // Where the rest goes: the video source an item keeps for each still, on its own.
    const int probed = std::min(count, 2000);
    malloc_trim(0);
    const long sourcesRss0 = rssKiB();
    {
        std::vector<zk::VideoSourcePtr> sources;
        for (int i = 0; i < probed; ++i)
            sources.push_back(zk::createVideoSourceForFile(zk::File(files[i].getFullPathName().toStdString()), false,
                                                           nullptr));
        const long sourcesRss = rssKiB() - sourcesRss0;
        std::printf("a still's video source alone: %.1f KB resident (%d sources)\n", double(sourcesRss) / probed,
                    probed);
        sources.clear();
        root->executeRenderTask();
        root->executeMessageTask();
    }

    malloc_trim(0);
    const long rss0 = rssKiB();
    const Split split0 = split();
    const double t0 = now(), c0 = cpuSeconds();
    auto importer = std::make_unique<media::Importer>(root->getVideoSourceManager(), juce::File(strip.string()),
                                                      juce::File(full.string()), zk::TaskPriority(-30),
                                                      zk::TaskPriority(-40), zk::TaskPriority(-50));
    std::vector<std::shared_ptr<media::Item>> items = importer->import(files, 0);
    std::vector<bool> ready(items.size(), false);
    size_t arrived = 0, valid = 0;
    const double deadline = t0 + 3600.0;
    while (arrived < items.size() && now() < deadline)
    {
        for (size_t i = 0; i < items.size(); ++i)
        {
            if (ready[i] || items[i]->isLoading())
                continue;
            const juce::Image a = items[i]->getStripThumbnail(), b = items[i]->getThumbnail();
            if (a.isValid() && b.isValid())
            {
                ready[i] = true;
                ++arrived;
                ++valid;
            }
        }
        // Dropped sources and GPU objects are freed on these passes, as the application runs them.
        root->executeRenderTask();
        root->executeMessageTask();
        if (zk::TaskManager* tasks = zk::TaskManager::InstanceNoCreate())
            tasks->executeTasks(zk::TTM_MESSAGE, 0);
    }
    const double seconds = now() - t0, cpu = cpuSeconds() - c0;
    const long rss = rssKiB() - rss0;
    const Split splitEnd = split();
    malloc_trim(0);
    const long trimmed = rssKiB() - rss0;
    const Split splitTrimmed = split();
    const size_t held = importer->getStripThumbnailCache().getBytesHeld() + importer->getFullThumbnailCache().getBytesHeld();

    const double n = double(items.size());
    std::printf("import of %d 64x48 PNG stills: items with both thumbnails, 4 worker threads\n", count);
    std::printf("%-8s %10s %10s %8s %14s\n", "case", "seconds", "per second", "cores", "RSS KB / item");
    std::printf("%-8s %10.3f %10.1f %8.2f %14.1f\n", "import", seconds, n / seconds, cpu / seconds, double(rss) / n);
    std::printf("%-8s %10.3f %10.1f %8.2f %14.1f\n", "peer", peerSeconds, double(count) / peerSeconds,
                peerCpu / peerSeconds, double(peerRss) / double(count));
    std::printf("import, freed heap returned (malloc_trim): %.1f KB / item\n", double(trimmed) / n);
    printSplit("import's growth", split0, splitEnd, n);
    printSplit("import's growth after malloc_trim", split0, splitTrimmed, n);
    std::printf("import / peer %.2f (time to the last thumbnail over the decode loop)\n", seconds / peerSeconds);
    std::printf("items %zu, with both thumbnails %zu, peer decoded %d; thumbnail caches hold %.1f MB (bound %.0f MB)\n",
                items.size(), valid, decoded, double(held) / 1e6,
                double(media::Importer::thumbnailBytes) / double(1 << 20));
    std::printf("goal: at most 64 KB per item: %s\n", double(rss) / n <= 64.0 ? "met" : "not met");
    std::printf("limits: the import by making two thumbnails a still (rendered through the engine on the GL "
                "context, scaled, PNG-encoded and saved) on the worker threads; the peer by PNG decoding on one "
                "thread\n");

    const bool allMade = valid == items.size() && decoded == count;
    items.clear();
    importer.reset();
    root->executeRenderTask();
    root->executeMessageTask();
    root->release();
    root->shutdown();
    zk::Zenkit::deleteInstance();
    zk::TaskManager::DeleteInstance();
    std::error_code ec;
    fs::remove_all(work, ec);
    return allMade ? 0 : 1;
}
