#include "gfx/ZKSystemMonitor.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include <unistd.h>

namespace zk {

namespace {

constexpr float kUnknownMemoryMB = 1024.0f;
// The aggregate "cpu" line comes first in /proc/stat; the rest (one line per CPU, interrupt
// counts) can run to many kilobytes and is not needed.
constexpr size_t kStatBytes = 4096;
constexpr size_t kMeminfoBytes = 65536;

// The next unsigned decimal field after pos, separated by blanks; a field with anything but
// digits ("12x", "-3") or a value beyond 64 bits is refused.
bool nextNumber(std::string_view line, size_t& pos, uint64_t& value)
{
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    const char* first = line.data() + pos;
    const char* last = line.data() + line.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end == first || (end != last && *end != ' ' && *end != '\t' && *end != '\r'))
        return false;
    pos = static_cast<size_t>(end - line.data());
    return true;
}

// The first line of text that starts with prefix, without its line break.
std::optional<std::string_view> findLine(std::string_view text, std::string_view prefix)
{
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        if (line.substr(0, prefix.size()) == prefix)
            return line;
        pos = end + 1;
    }
    return std::nullopt;
}

struct CpuTicks
{
    uint64_t total = 0;
    uint64_t idle = 0;
};

// The aggregate line "cpu  user nice system idle iowait ...": total = user + nice + system + idle.
std::optional<CpuTicks> parseCpuTicks(std::string_view stat)
{
    std::optional<std::string_view> line = findLine(stat, "cpu ");
    if (!line)
        line = findLine(stat, "cpu\t");
    if (!line)
        return std::nullopt;
    size_t pos = 3;
    uint64_t fields[4] = {}; // user, nice, system, idle
    CpuTicks ticks;
    for (uint64_t& field : fields)
    {
        if (!nextNumber(*line, pos, field) || ticks.total + field < ticks.total)
            return std::nullopt;
        ticks.total += field;
    }
    ticks.idle = fields[3];
    return ticks;
}

// The value of a "Key:   value kB" line of /proc/meminfo, in kB.
std::optional<uint64_t> meminfoKB(std::string_view meminfo, std::string_view key)
{
    const std::string prefix = std::string(key) + ":";
    const std::optional<std::string_view> line = findLine(meminfo, prefix);
    if (!line)
        return std::nullopt;
    size_t pos = prefix.size();
    uint64_t value = 0;
    if (!nextNumber(*line, pos, value))
        return std::nullopt;
    return value;
}

float kbToMB(uint64_t kb)
{
    return static_cast<float>(static_cast<double>(kb) / 1024.0);
}

} // namespace

SystemMonitor::SystemMonitor(const SystemSource& s) : source(s) {}

float SystemMonitor::getCpuUsage()
{
    const std::optional<std::string> stat = source.readFile("/proc/stat", kStatBytes);
    const std::optional<CpuTicks> ticks = stat ? parseCpuTicks(*stat) : std::nullopt;
    if (!ticks)
        return 0.0f;

    std::lock_guard<std::mutex> lock(cpuLock);
    if (ticks->total == cpu.totalTicks)
        return cpu.usage;
    if (ticks->total < cpu.totalTicks || ticks->idle < cpu.idleTicks)
    {
        // Counters that run backwards (some kernels' idle accounting does) would give a
        // meaningless difference: measure from this reading on.
        cpu.totalTicks = ticks->total;
        cpu.idleTicks = ticks->idle;
        return cpu.usage;
    }
    const uint64_t elapsed = ticks->total - cpu.totalTicks;
    const uint64_t idle = std::min(ticks->idle - cpu.idleTicks, elapsed);
    cpu.usage = static_cast<float>(1.0 - static_cast<double>(idle) / static_cast<double>(elapsed));
    cpu.totalTicks = ticks->total;
    cpu.idleTicks = ticks->idle;
    return cpu.usage;
}

float SystemMonitor::getMaxMemoryMB() const
{
    const long pages = source.sysconfValue(_SC_PHYS_PAGES);
    const long pageSize = source.sysconfValue(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(pages) * static_cast<double>(pageSize) / 1024.0 / 1024.0);
}

float SystemMonitor::getUsedMemoryMB() const
{
    const std::optional<std::string> meminfo = source.readFile("/proc/meminfo", kMeminfoBytes);
    if (!meminfo)
        return kUnknownMemoryMB;
    const std::optional<uint64_t> total = meminfoKB(*meminfo, "MemTotal");
    const std::optional<uint64_t> available = meminfoKB(*meminfo, "MemAvailable");
    if (!total || !available || *available > *total)
        return kUnknownMemoryMB;
    return kbToMB(*total - *available);
}

float SystemMonitor::getAvailableMemoryMB() const
{
    const std::optional<std::string> meminfo = source.readFile("/proc/meminfo", kMeminfoBytes);
    const std::optional<uint64_t> available = meminfo ? meminfoKB(*meminfo, "MemAvailable") : std::nullopt;
    return available ? kbToMB(*available) : kUnknownMemoryMB;
}

} // namespace zk
