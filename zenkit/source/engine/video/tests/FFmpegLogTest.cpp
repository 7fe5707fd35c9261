// FFmpeg's log through the library's logger: its levels as ours, lines logged in pieces put
// together per thread, and probing warnings at DEBUG.

#include "core/tests/LogCapture.h"

#include "video/formats/ffmpeg/ZKFFMPEGLibrary.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets FFmpeg's threshold and the logger's mask for a test, and puts both back.
class LogLevels
{
public:
    LogLevels(int ffmpegLevel, uint32_t mask)
        : level(av_log_get_level()), previousMask(zk::Logger::Instance().GetTypeMask())
    {
        zk::FFMPEGLibrary::load();
        av_log_set_level(ffmpegLevel);
        zk::Logger::Instance().SetTypeMask(mask);
    }
    ~LogLevels()
    {
        av_log_set_level(level);
        zk::Logger::Instance().SetTypeMask(previousMask);
    }

private:
    int level;
    uint32_t previousMask;
};

constexpr uint32_t kAll = zk::INFO | zk::WARNING | zk::ERROR | zk::DEBUG;

TEST(FFmpegLog, LevelsMapToOursAndThresholdsHold)
{
    const struct
    {
        int level;
        bool probing;
        int threshold;
        uint32_t mask;
        const char* expected; // the whole line, or null for none
    } cases[] = {
        { AV_LOG_PANIC, false, AV_LOG_DEBUG, kAll, "  ERROR: said" },
        { AV_LOG_FATAL, false, AV_LOG_DEBUG, kAll, "  ERROR: said" },
        { AV_LOG_ERROR, false, AV_LOG_DEBUG, kAll, "  ERROR: said" },
        { AV_LOG_WARNING, false, AV_LOG_DEBUG, kAll, "WARNING: said" },
        { AV_LOG_INFO, false, AV_LOG_DEBUG, kAll, "  DEBUG: said" },
        { AV_LOG_VERBOSE, false, AV_LOG_DEBUG, kAll, "  DEBUG: said" },
        { AV_LOG_DEBUG, false, AV_LOG_DEBUG, kAll, "  DEBUG: said" },
        { AV_LOG_TRACE, false, AV_LOG_TRACE, kAll, nullptr },
        // While probing, warnings are chatter; errors stay errors.
        { AV_LOG_WARNING, true, AV_LOG_DEBUG, kAll, "  DEBUG: said" },
        { AV_LOG_ERROR, true, AV_LOG_DEBUG, kAll, "  ERROR: said" },
        // FFmpeg's threshold and the logger's mask both apply.
        { AV_LOG_INFO, false, AV_LOG_WARNING, kAll, nullptr },
        { AV_LOG_WARNING, false, AV_LOG_ERROR, kAll, nullptr },
        { AV_LOG_INFO, false, AV_LOG_DEBUG, zk::INFO | zk::WARNING | zk::ERROR, nullptr },
        { AV_LOG_WARNING, true, AV_LOG_DEBUG, zk::INFO | zk::WARNING | zk::ERROR, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("level " + std::to_string(c.level) + (c.probing ? ", probing" : ""));
        LogLevels levels(c.threshold, c.mask);
        zktest::LogCapture log;
        {
            std::optional<zk::FFMPEGProbeScope> probing;
            if (c.probing)
                probing.emplace();
            av_log(nullptr, c.level, "said\n");
        }
        if (c.expected == nullptr)
        {
            EXPECT_EQ(log.lines(), std::vector<std::string>{});
        }
        else
        {
            EXPECT_EQ(log.lines(), std::vector<std::string>{ c.expected });
        }
    }
}

// Many threads log lines in three pieces at once: every line arrives whole, once, with the
// level of its first piece and FFmpeg's context prefix.
TEST(FFmpegLog, PiecesOfLinesMakeWholeLinesOnEveryThread)
{
    LogLevels levels(AV_LOG_DEBUG, kAll);
    zktest::LogCapture log;
    const int threads = 8, lines = 300;
    // An object with FFmpeg's class layout gives the "[name @ 0x...] " prefix.
    static const AVClass named = [] {
        AVClass c{};
        c.class_name = "tester";
        c.item_name = av_default_item_name;
        c.version = LIBAVUTIL_VERSION_INT;
        return c;
    }();
    struct Named
    {
        const AVClass* cls = &named;
    } object;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t, &object] {
            for (int i = 0; i < lines; ++i)
            {
                av_log(&object, i % 2 == 0 ? AV_LOG_WARNING : AV_LOG_INFO, "thread %d ", t);
                av_log(&object, AV_LOG_ERROR, "line %d", i);
                av_log(&object, AV_LOG_INFO, " end\n");
            }
        });
    for (std::thread& w : workers)
        w.join();
    const std::vector<std::string> got = log.lines();
    ASSERT_EQ(got.size(), size_t(threads * lines));
    std::map<std::string, int> seen;
    for (const std::string& line : got)
        ++seen[line];
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[tester @ %p] ", static_cast<void*>(&object));
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < lines; ++i)
        {
            const std::string line = std::string(i % 2 == 0 ? "WARNING: " : "  DEBUG: ") + prefix + "thread " +
                                     std::to_string(t) + " line " + std::to_string(i) + " end";
            EXPECT_EQ(seen[line], 1) << line;
        }
}

} // namespace
