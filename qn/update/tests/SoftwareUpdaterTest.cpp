#include "qn/update/QNHttpTransfer.h"
#include "qn/update/QNSoftwareUpdater.h"
#include "qn/update/QNUpdateFeed.h"

#include "core/tests/LogCapture.h"
#include "qn/widgets/tests/TemporaryFolder.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "testing/ZKTestProcess.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

using qntest::makeTemporaryFolder;

std::vector<std::string> errorLines(const zktest::LogCapture& log)
{
    std::vector<std::string> errors;
    for (const std::string& line : log.lines())
        if (line.find("ERROR:") != std::string::npos)
            errors.push_back(line);
    return errors;
}

// The loopback feed server (tests/data/feed_server.py), started per test, ended by its id.
class FeedServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTemporaryFolder("tarnel-feeds");
        ASSERT_TRUE(folder.isDirectory());
        const juce::File script = juce::File(ZK_TEST_DATA_DIR).getChildFile("feed_server.py");
        server = std::make_unique<zk::testing::ChildProcess>(
            zk::testing::Argv{ "python3", script.getFullPathName().toStdString(), folder.getFullPathName().toStdString() },
            std::vector<std::string>{}, zk::testing::Output::Capture);
        if (!server->started())
            GTEST_SKIP() << "python3 cannot be started, so no feed server runs here";
        // The server writes its port as its first line once it listens.
        const std::string line = server->readLine(60s);
        port = std::atoi(line.c_str());
        ASSERT_GT(port, 0) << "the feed server did not come up";
    }

    void TearDown() override
    {
        if (server)
        {
            server->signal(SIGKILL);
            server->waitFor(30s);
        }
        folder.deleteRecursively();
        qn::SoftwareUpdater::setUpdateBaseAddress(savedBase);
    }

    std::string base(const std::string& kind) const
    {
        return "http://127.0.0.1:" + std::to_string(port) + "/" + kind + "/";
    }

    juce::StringArray requests() const
    {
        juce::StringArray lines;
        lines.addLines(folder.getChildFile("requests").loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    juce::File folder;
    std::unique_ptr<zk::testing::ChildProcess> server;
    int port = 0;
    std::string savedBase = qn::SoftwareUpdater::getUpdateBaseAddress();
};

struct FeedCase
{
    const char* kind;
    std::chrono::milliseconds timeout;
    int checks;
    const char* notice;   // the version noticed, or nullptr for none
    const char* error;    // text of the one ERROR line, or nullptr for none
};

TEST_F(FeedServerTest, NoticesOnlyNewerVersionsAndFailsCleanlyOnBadFeeds)
{
    const FeedCase cases[] = {
        { "newer", 10s, 2, "2.1.9.8800", nullptr },
        { "older", 10s, 1, nullptr, nullptr },
        { "garbage", 10s, 1, nullptr, "damaged or names no version" },
        { "big", 10s, 1, nullptr, "larger than 1048576 bytes" },
        // The stall is cut by the time limit; a short one keeps the test quick.
        { "stall", 1500ms, 1, nullptr, "no answer within 1500 ms" },
    };
    for (const FeedCase& c : cases)
    {
        SCOPED_TRACE(c.kind);
        zktest::LogCapture log;
        qn::SoftwareUpdater::setUpdateBaseAddress(base(c.kind));
        std::vector<std::string> notices;
        {
            qn::SoftwareUpdater updater("Tarnel", "2.1.8.8700", "");
            updater.setNoticeHandler([&](const std::string& version) { notices.push_back(version); });
            qn::HttpTransfer::Limits limits;
            limits.timeout = c.timeout;
            updater.setTransferLimits(limits);
            for (int i = 0; i < c.checks; ++i)
            {
                updater.checkForUpdates();
                ASSERT_TRUE(updater.waitUntilIdle(120s));
                ASSERT_TRUE(qntest::flushMessages());
            }
        }
        if (c.notice)
        {
            EXPECT_EQ(notices, std::vector<std::string>{ c.notice });
        }
        else
        {
            EXPECT_TRUE(notices.empty());
        }
        EXPECT_EQ(log.containsText("is available"), c.notice != nullptr);
        const auto errors = errorLines(log);
        if (c.error)
        {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
        }
        else
        {
            EXPECT_TRUE(errors.empty()) << errors.front();
        }
    }
    // Every check asked for the feed address built from its parts: one slash between them.
    const juce::StringArray paths = requests();
    ASSERT_EQ(paths.size(), 6);
    EXPECT_EQ(paths[0].toStdString(), "/newer/tarnel_updates_linux.xml?version=2.1.8.8700");
}

// A stalled check that is still running when the updater goes ends at once, quietly.
TEST_F(FeedServerTest, DestroyingTheUpdaterEndsARunningCheck)
{
    zktest::LogCapture log;
    qn::SoftwareUpdater::setUpdateBaseAddress(base("stall"));
    {
        qn::SoftwareUpdater updater("Tarnel", "2.1.8.8700", "");
        updater.checkForUpdates();
        ASSERT_TRUE(qntest::runLoopUntil([&] { return requests().size() == 1; }, 60s));
        EXPECT_FALSE(updater.waitUntilIdle(0ms));
    }
    EXPECT_TRUE(errorLines(log).empty());
}

// Inside a JUCE application the first timer tick checks, and the next check is a day later.
TEST_F(FeedServerTest, ApplicationChecksAtStartUpThenDaily)
{
    struct App : juce::JUCEApplication
    {
        const juce::String getApplicationName() override { return "Tarnel"; }
        const juce::String getApplicationVersion() override { return "2.1.8"; }
        void initialise(const juce::String&) override {}
        void shutdown() override {}
    };
    qn::SoftwareUpdater::setUpdateBaseAddress(base("older"));
    {
        App app;
        ASSERT_EQ(juce::JUCEApplicationBase::getInstance(), &app);
        qn::SoftwareUpdater updater("Tarnel", "2.1.8.8700", "");
        EXPECT_EQ(requests().size(), 0) << "nothing is checked before the first tick";
        ASSERT_TRUE(qntest::runLoopUntil([&] { return requests().size() == 1; }, 60s));
        ASSERT_TRUE(updater.waitUntilIdle(120s));
        EXPECT_EQ(updater.getTimerInterval(), qn::SoftwareUpdater::checkIntervalMs);
    }
    // Without an application the first tick only stops the timer.
    {
        qn::SoftwareUpdater updater("Tarnel", "2.1.8.8700", "");
        ASSERT_TRUE(qntest::runLoopUntil([&] { return !updater.isTimerRunning(); }, 60s));
        ASSERT_TRUE(updater.waitUntilIdle(120s));
    }
    EXPECT_EQ(requests().size(), 1);
}

TEST(SoftwareUpdaterTest, FeedAddressIsBuiltFromItsPartsWithOneSlashBetween)
{
    struct Case
    {
        const char* base;
        const char* subPath;
        const char* product;
        const char* version;
        const char* address;
    } cases[] = {
        { "https://u.example/", "", "Tarnel", "2.1.8.8700", "https://u.example/tarnel_updates_linux.xml?version=2.1.8.8700" },
        { "https://u.example", "", "Tarnel", "2.1.8.8700", "https://u.example/tarnel_updates_linux.xml?version=2.1.8.8700" },
        { "https://u.example/feeds//", "/", "Tarnel", "2", "https://u.example/feeds/tarnel_updates_linux.xml?version=2" },
        { "https://u.example/", "beta", "TarNEL", "2.1.8 Beta", "https://u.example/beta/tarnel_updates_linux.xml?version=2.1.8%20Beta" },
        { "https://u.example/", "/beta/", "Tarnel", "2&x=1#y", "https://u.example/beta/tarnel_updates_linux.xml?version=2%26x%3D1%23y" },
    };
    for (const Case& c : cases)
    {
        const std::string address = qn::makeUpdateFeedAddress(c.base, c.subPath, c.product, c.version);
        EXPECT_EQ(address, c.address);
        EXPECT_TRUE(qn::HttpTransfer::isAllowedAddress(address)) << address;
    }

    const std::string saved = qn::SoftwareUpdater::getUpdateBaseAddress();
    qn::SoftwareUpdater::setUpdateBaseAddress("https://u.example/");
    {
        qn::SoftwareUpdater updater("Tarnel", "2.1.8.8700", "");
        updater.setQuitCallback([] { FAIL() << "the updater never quits the application"; });
        EXPECT_EQ(updater.getFeedAddress(), "https://u.example/tarnel_updates_linux.xml?version=2.1.8.8700");
        // The settings document is read after the updater is made: a base given then counts.
        updater.setBaseAddress("https://v.example/base");
        EXPECT_EQ(updater.getFeedAddress(), "https://v.example/base/tarnel_updates_linux.xml?version=2.1.8.8700");
        updater.setBaseAddress("");
        EXPECT_EQ(updater.getFeedAddress(), "");
    }
    // Without an address the program contacts nobody: no feed, and a check only says so.
    qn::SoftwareUpdater::setUpdateBaseAddress("");
    {
        zktest::LogCapture log;
        qn::SoftwareUpdater updater("Tarnel", "2.1.8.8700", "");
        EXPECT_EQ(updater.getFeedAddress(), "");
        updater.checkForUpdates();
        EXPECT_TRUE(log.containsText("SoftwareUpdater: No update address is set; no check.")) << log.lines().size();
        EXPECT_TRUE(errorLines(log).empty());
    }
    qn::SoftwareUpdater::setUpdateBaseAddress(saved);
}

TEST(SoftwareUpdaterTest, OnlyHttpsOrLoopbackHttpIsFetched)
{
    const std::pair<const char*, bool> cases[] = {
        { "https://u.example/feed.xml", true },
        { "HTTPS://u.example/", true },
        { "http://127.0.0.1:8080/feed", true },
        { "http://localhost/feed", true },
        { "http://[::1]:99/", true },
        { "http://u.example/feed.xml", false },
        { "http://127.0.0.1.u.example/", false },
        { "http://127.0.0.1@u.example/", false },
        { "http://localhostx/", false },
        { "ftp://127.0.0.1/", false },
        { "file:///etc/passwd", false },
        { "https://", false },
        { "", false },
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(qn::HttpTransfer::isAllowedAddress(url), allowed) << url;
    const auto refused = qn::HttpTransfer::get("http://u.example/feed.xml", {});
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.empty());
}

TEST(UpdateFeedTest, NewestItemVersion)
{
    auto feed = [](const std::string& items) {
        return "<?xml version=\"1.0\"?><rss xmlns:sparkle=\"s\"><channel><title>T</title>" + items +
               "</channel></rss>";
    };
    const std::pair<std::string, const char*> cases[] = {
        { feed("<item><enclosure sparkle:version=\"2.1.9.8800\"/></item>"), "2.1.9.8800" },
        // The highest wins whatever the order; a version element counts as the attribute does.
        { feed("<item><enclosure sparkle:version=\"2.2\"/></item><item><sparkle:version> 2.10 </sparkle:version></item>"),
          "2.10" },
        // Items whose version does not parse are passed over.
        { feed("<item><enclosure sparkle:version=\"3.x\"/></item><item><enclosure sparkle:version=\"2.1\"/></item>"),
          "2.1" },
        { feed("<item><enclosure sparkle:version=\"1.2.3.4.5\"/></item>"), nullptr },
        { feed("<item><enclosure sparkle:version=\"1234567890\"/></item>"), nullptr },
        { feed("<item><enclosure sparkle:version=\"1..2\"/></item>"), nullptr },
        { feed("<item><enclosure sparkle:version=\"\"/></item>"), nullptr },
        { feed("<item><title>no version</title></item>"), nullptr },
        { feed(""), nullptr },
        { "<rss><item><enclosure sparkle:version=\"9\"/></item></rss>", nullptr },
        { "<feed><channel><item><enclosure sparkle:version=\"9\"/></item></channel></feed>", nullptr },
        { "<rss><channel><item><enclosure sparkle:version=\"9\"", nullptr },
        { std::string("\0\1\2<rss>", 8), nullptr },
        { std::string(10000, '<'), nullptr },
        { "", nullptr },
    };
    for (const auto& [text, expected] : cases)
    {
        const auto version = qn::readNewestFeedVersion(text);
        if (expected)
        {
            ASSERT_TRUE(version.has_value()) << text;
            EXPECT_EQ(version->text, expected);
        }
        else
        {
            EXPECT_FALSE(version.has_value()) << text;
        }
    }
}

TEST(UpdateFeedTest, VersionsCompareByNumber)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "2.1.8.8700", "2.1.8.8701", true },  { "2.1.8.8700", "2.1.8.8700", false },
        { "2.1.8.8700", "2.1.9", true },       { "2.1.8.8700", "2.1.8", false },
        { "2.9", "2.10", true },               { "2.1.8.8700", "3", true },
        { "10.0", "9.99.99.99", false },
    };
    for (const auto& [older, newer, less] : cases)
    {
        const auto a = qn::FeedVersion::parse(older);
        const auto b = qn::FeedVersion::parse(newer);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a < *b, less) << older << " < " << newer;
    }
}

} // namespace
