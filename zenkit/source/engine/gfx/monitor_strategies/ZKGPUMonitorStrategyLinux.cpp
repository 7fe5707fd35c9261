/*
 * Picks where the figures come from once, in create, and then keeps them fresh from a sampling
 * thread. A software renderer gets an empty device directory, which makes read use the system's
 * memory; otherwise the single card with a video memory total supplies the directory. The first
 * reading decides the capability bits and whether the thread starts. From then on run alternates
 * between sampleOnce and the pacer, while the queries just load the atomics that sampleOnce
 * stores, without its lock or any file access.
 */
#include "gfx/monitor_strategies/ZKGPUMonitorStrategyLinux.h"

#include "gfx/monitor_strategies/ZKGPUQueries.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

namespace zk {

namespace {

class StandardPacer final : public SamplingPacer
{
public:
    // Thread::wait runs on the monotonic clock and returns at once on a stop request.
    void pause(Thread& thread, uint32_t ms) override { thread.wait(ms); }
};

// A sysfs attribute holding one unsigned decimal number and a line break.
std::optional<uint64_t> readNumber(const SystemSource& source, const std::string& path)
{
    const std::optional<std::string> text = source.readFile(path, 64);
    if (!text)
        return std::nullopt;
    std::string_view digits = *text;
    while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back())))
        digits.remove_suffix(1);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number must fill the whole trimmed text: "42" and a line break give 42, while "42 MB",
    // "-1", an empty text or a value beyond 64 bits gives nothing.
    if (error != std::errc() || digits.empty() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

float bytesToMB(uint64_t bytes)
{
    // Dividing in double leaves the rounding to float for the last step; 8589934592 bytes give
    // 8192 MB.
    return static_cast<float>(static_cast<double>(bytes) / 1024.0 / 1024.0);
}

bool isSoftwareRenderer(std::string renderer)
{
    std::transform(renderer.begin(), renderer.end(), renderer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* name : { "llvmpipe", "softpipe", "swrast", "software" })
        if (renderer.find(name) != std::string::npos)
            return true;
    return false;
}

// "card0", "card12"; not the connectors ("card0-DP-1") or render nodes.
bool isCardName(std::string_view name)
{
    // A bare "card" is refused here because all_of is true for an empty range.
    if (name.size() <= 4 || name.substr(0, 4) != "card")
        return false;
    return std::all_of(name.begin() + 4, name.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

} // namespace

SamplingPacer& SamplingPacer::standard()
{
    static StandardPacer pacer;
    return pacer;
}

std::unique_ptr<GPUMonitorStrategyLinux> GPUMonitorStrategyLinux::create(const GPUQueries& gl,
                                                                         const SystemSource& source,
                                                                         SamplingPacer& pacer)
{
    std::string deviceDirectory;
    float totalMB = 0.0f;
    if (isSoftwareRenderer(gl.getRenderer()))
    {
        // Drawing happens on the CPU, from main memory, whatever GPUs the machine has.
        totalMB = SystemMonitor(source).getMaxMemoryMB();
    }
    else
    {
        // The renderer's device is known only when exactly one device reports video memory.
        std::vector<std::string> cards = source.listDirectory(DRM_CLASS_DIRECTORY);
        std::sort(cards.begin(), cards.end());
        int found = 0;
        for (const std::string& card : cards)
        {
            if (!isCardName(card))
                continue;
            const std::string directory = std::string(DRM_CLASS_DIRECTORY) + "/" + card + "/device";
            const std::optional<uint64_t> total = readNumber(source, directory + "/mem_info_vram_total");
            // Cards without the file or with a total of 0 are not counted, so they do not stop
            // another card from being the only one found.
            if (!total || *total == 0)
                continue;
            ++found;
            deviceDirectory = directory;
            totalMB = bytesToMB(*total);
        }
        if (found != 1)
            return nullptr;
    }
    if (totalMB <= 0.0f)
        return nullptr;

    // Read before construction, because the capability bits are fixed in the constructor: a figure
    // that cannot be read now is never advertised later.
    const Reading first = read(source, deviceDirectory, totalMB);
    Caps caps = CAP_TOTAL_MEMORY;
    if (first.availableMB)
        caps |= CAP_AVAILABLE_MEMORY;
    if (first.usage)
        caps |= CAP_GPU_USAGE;
    auto strategy = std::make_unique<GPUMonitorStrategyLinux>(source, deviceDirectory, totalMB, caps,
                                                              first.availableMB.value_or(0.0f), pacer);
    // The thread starts only once the object is complete, since run uses its members. With nothing
    // but a total to report there is nothing to sample.
    if ((caps & (CAP_AVAILABLE_MEMORY | CAP_GPU_USAGE)) != 0)
        strategy->startThread(5);
    return strategy;
}

GPUMonitorStrategyLinux::GPUMonitorStrategyLinux(const SystemSource& s, std::string directory, float total, Caps caps,
                                                 float available, SamplingPacer& p)
    : GPUMonitorStrategy("Linux", caps), Thread("Linux GPU Monitor"), source(s),
      deviceDirectory(std::move(directory)), totalMB(total), pacer(p), availableMB(available)
{
}

GPUMonitorStrategyLinux::~GPUMonitorStrategyLinux()
{
    // run() uses this object's members: it must have returned before they go. A thread stuck in
    // a read is reported by stopThreadNow and then waited for, never left running on freed members.
    if (!stopThreadNow(100))
        stopThreadNow();
}

GPUMonitorStrategyLinux::Reading GPUMonitorStrategyLinux::read(const SystemSource& source,
                                                               const std::string& deviceDirectory, float totalMB)
{
    Reading reading;
    if (deviceDirectory.empty())
    {
        reading.availableMB = SystemMonitor(source).getAvailableMemoryMB();
        return reading;
    }
    // With a total of 8192 MB and 3072 MB used, 5120 MB are available; a used figure above the
    // total gives 0 rather than a negative amount.
    if (const std::optional<uint64_t> used = readNumber(source, deviceDirectory + "/mem_info_vram_used"))
        reading.availableMB = std::max(0.0f, totalMB - bytesToMB(*used));
    if (const std::optional<uint64_t> busy = readNumber(source, deviceDirectory + "/gpu_busy_percent"))
        reading.usage = static_cast<float>(std::min<uint64_t>(*busy, 100)) / 100.0f;
    return reading;
}

void GPUMonitorStrategyLinux::sampleOnce()
{
    const Reading reading = read(source, deviceDirectory, totalMB);
    // The files are read before the lock is taken, so it covers only the ring of samples and its
    // index, not slow reads.
    std::lock_guard<std::mutex> lock(sampleLock);
    if (reading.availableMB)
        availableMB.store(*reading.availableMB, std::memory_order_relaxed);
    if (reading.usage)
        usageSamples[nextSample] = *reading.usage;
    // The index moves on even when usage could not be read; that slot then keeps its older value.
    nextSample = (nextSample + 1) % NUM_USAGE_SAMPLES;
    // A copy is sorted, because sorting the ring itself would lose which sample is the oldest. The
    // median is element 5 of 11, and since the ring starts as zeros, a constantly busy GPU shows
    // up only from the sixth sample on.
    std::array<float, NUM_USAGE_SAMPLES> sorted = usageSamples;
    std::sort(sorted.begin(), sorted.end());
    usage.store(sorted[NUM_USAGE_SAMPLES / 2], std::memory_order_relaxed);
}

void GPUMonitorStrategyLinux::run()
{
    while (!threadShouldStop())
    {
        sampleOnce();
        pacer.pause(*this, SAMPLE_INTERVAL_MS);
    }
}

} // namespace zk
