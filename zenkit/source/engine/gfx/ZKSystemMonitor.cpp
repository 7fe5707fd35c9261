#include "gfx/ZKSystemMonitor.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace zk {

namespace {

constexpr float kUnknownUsedMB = 1024.0f;

// The value in kB of one "Key:   value kB" line, or -1.
long long meminfoValue(std::string_view text, std::string_view key)
{
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':')
            continue;
        const std::string number(line.substr(key.size() + 1));
        errno = 0;
        char* after = nullptr;
        const long long value = std::strtoll(number.c_str(), &after, 10);
        if (errno != 0 || after == number.c_str() || value < 0)
            return -1;
        return value;
    }
    return -1;
}

} // namespace

float SystemMonitor::getMaxMemoryMB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(pages) * static_cast<double>(pageSize) / 1024.0 / 1024.0);
}

float SystemMonitor::usedMemoryMBFromMeminfo(std::string_view meminfo)
{
    const long long totalKB = meminfoValue(meminfo, "MemTotal");
    const long long availableKB = meminfoValue(meminfo, "MemAvailable");
    if (totalKB < 0 || availableKB < 0 || availableKB > totalKB)
        return -1.0f;
    return static_cast<float>(static_cast<double>(totalKB - availableKB) / 1024.0);
}

float SystemMonitor::getUsedMemoryMB()
{
    if (sysconf(_SC_PAGESIZE) <= 0)
        return kUnknownUsedMB;
    std::ifstream file("/proc/meminfo");
    if (!file)
        return kUnknownUsedMB;
    std::ostringstream text;
    text << file.rdbuf();
    const float used = usedMemoryMBFromMeminfo(text.str());
    return used < 0.0f ? kUnknownUsedMB : used;
}

} // namespace zk
