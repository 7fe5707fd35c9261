// The display list: items from a described set of displays (names, bounds, pixel sizes, main and
// secondary, lookups, the display containing a point), staleness from the device-change detector,
// EDID product names, and a real X server (Xvfb) through XRandR when one can be started.

#include "core/devices/ZKDeviceChange.h"
#include "core/text/ZKHash.h"
#include "core/tests/FakeDeviceSources.h"
#include "core/tests/LogCapture.h"
#include "devices/detectors/ZKDeviceChangeDetector.h"
#include "gfx/ZKDisplayCollection.h"
#include "gfx/tests/FakeDisplayInfoSource.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using zk::DisplayCollection;
using zk::DisplayCollectionItem;
using zktest::FakeDisplayInfoSource;

// Device notices come from fakes; displays from the test.
class DisplayCollectionTest : public ::testing::Test
{
protected:
    DisplayCollectionTest() : source(std::make_shared<FakeDisplayInfoSource>()) {}

    // The main display at (0, 0, 1440, 900) with backing scale 2, a second one to its right.
    void twoDisplays()
    {
        source->displays = {
            { 69732800, { 0, 0, 1440, 900 }, 2.0, "Color LCD", "Built-in" },
            { 724061396, { 1440, 0, 1920, 1080 }, 1.0, "DELL U2415", "" },
        };
        source->mainId = 69732800;
    }

    zk::ScopedFakeDeviceSources fakes;
    std::shared_ptr<FakeDisplayInfoSource> source;
};

TEST_F(DisplayCollectionTest, ItemsOfTwoDisplays)
{
    twoDisplays();
    zktest::LogCapture log;
    zk::DeviceChangeDetector detector;
    DisplayCollection displays(detector, source);
    EXPECT_TRUE(log.contains("   INFO: Creating DisplayCollection"));
    EXPECT_TRUE(log.contains("   INFO: Created DisplayCollection"));
    ASSERT_EQ(displays.getNumDisplays(), 2u);
    EXPECT_FLOAT_EQ(displays.getSystemScale(), 2.0f);

    const struct
    {
        const char* name;
        bool main;
        std::array<int32_t, 4> bounds;
        int32_t pixelWidth, pixelHeight;
        double scale;
        const char* product;
        const char* model;
        const char* withResolution;
    } expected[] = {
        { "Display 1", true, { 0, 0, 1440, 900 }, 2880, 1800, 2.0, "Color LCD", "Built-in", "Display 1 (2880x1800)" },
        { "Display 2", false, { 1440, 0, 3360, 1080 }, 1920, 1080, 1.0, "DELL U2415", "", "Display 2 (1920x1080)" },
    };
    for (uint32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const DisplayCollectionItem* item = displays.getDisplayItemByIndex(i);
        ASSERT_NE(item, nullptr);
        const auto& e = expected[i];
        EXPECT_TRUE(item->valid);
        EXPECT_EQ(item->main, e.main);
        EXPECT_EQ(item->name, e.name);
        EXPECT_EQ(item->label, e.name);
        EXPECT_EQ(item->identifier, e.name);
        EXPECT_EQ(item->index, i);
        EXPECT_EQ(item->hashedIdentifier, zk::hashFromString(e.name));
        EXPECT_EQ((std::array<int32_t, 4>{ item->bounds.left, item->bounds.top, item->bounds.right,
                                           item->bounds.bottom }),
                  e.bounds);
        EXPECT_EQ(item->pixelWidth, e.pixelWidth);
        EXPECT_EQ(item->pixelHeight, e.pixelHeight);
        EXPECT_EQ(item->horizontalScale, e.scale);
        EXPECT_EQ(item->verticalScale, e.scale);
        EXPECT_EQ(item->productName, e.product);
        EXPECT_EQ(item->model, e.model);
        EXPECT_EQ(item->displayId, source->displays[i].id);
        EXPECT_EQ(item->getNameIncludingResolution(), e.withResolution);
        EXPECT_EQ(displays.getDisplayItemById(e.name), item);
        EXPECT_EQ(displays.getDisplayItemByHashedId(zk::hashFromString(e.name)), item);
        // No exclusive use of a display here.
        DisplayCollectionItem copy = *item;
        EXPECT_FALSE(copy.captureDisplay());
        EXPECT_FALSE(copy.releaseDisplay());
    }
    EXPECT_EQ(displays.getPrimaryDisplayItem(), displays.getDisplayItemByIndex(0));
    EXPECT_EQ(displays.getFirstSecondaryDisplayItem(), displays.getDisplayItemByIndex(1));
    EXPECT_EQ(displays.getDisplayItemByIndex(2), nullptr);
    EXPECT_EQ(displays.getDisplayItemById("Display 3"), nullptr);
    EXPECT_EQ(displays.getDisplayItemByHashedId(0), nullptr);

    // Strictly inside one of them, else the nearest centre: (720, 450) and (2400, 540).
    const struct
    {
        float x, y;
        int index; // -1: none
    } points[] = {
        { 100, 100, 0 },      { 2000, 500, 1 },    { 1440, 450, 0 },    { 1440.9f, 450, 0 }, // the shared edge
        { 1441, 450, 1 },     { 0, 0, 0 },         { 3360, 540, 1 },    { -500, -500, 0 },
        { 5000, 2000, 1 },    { 1560, 495, 1 },    // equally far from both centres: the later one
        { 2000, 1000, 1 },    { 1000, 1000, 0 },
        { NAN, 10, 1 }, // no distance compares: the first met, walking from the last
    };
    for (const auto& p : points)
    {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
        EXPECT_EQ(displays.getDisplayContaining({ p.x, p.y }), displays.getDisplayItemByIndex(uint32_t(p.index)));
    }
}

TEST_F(DisplayCollectionTest, ListsAndTheirLimits)
{
    const struct
    {
        const char* name;
        size_t displays;
        uint32_t mainIndex; // 99: none is main
        bool failListing;
        size_t listed;
        float systemScale;
    } cases[] = {
        { "no display", 0, 99, false, 0, 1.0f },
        { "one display, not marked main", 1, 99, false, 1, 1.0f },
        { "the main one second", 2, 1, false, 2, 3.0f },
        { "twelve displays: eight listed", 12, 0, false, 8, 1.0f },
        { "the listing fails", 2, 0, true, 0, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        source = std::make_shared<FakeDisplayInfoSource>();
        for (size_t i = 0; i < c.displays; ++i)
            source->displays.push_back({ uint32_t(100 + i), { double(i) * 800, 0, 800, 600 }, i == 1 ? 3.0 : 1.0, "", "" });
        source->mainId = c.mainIndex < c.displays ? uint32_t(100 + c.mainIndex) : 0;
        source->failListing = c.failListing;
        zk::DeviceChangeDetector detector;
        DisplayCollection displays(detector, source);
        EXPECT_EQ(displays.getNumDisplays(), c.listed);
        EXPECT_FLOAT_EQ(displays.getSystemScale(), c.systemScale);
        EXPECT_EQ(displays.getPrimaryDisplayItem() != nullptr, c.listed > 0 && c.mainIndex < c.listed);
        EXPECT_EQ(displays.getDisplayItemByIndex(uint32_t(c.listed)), nullptr);
        if (c.listed == 0)
        {
            EXPECT_EQ(displays.getDisplayContaining({ 10, 10 }), nullptr);
            EXPECT_EQ(displays.getFirstSecondaryDisplayItem(), nullptr);
        }
        else
        {
            EXPECT_EQ(displays.getDisplayItemByIndex(uint32_t(c.listed - 1))->name,
                      "Display " + std::to_string(c.listed));
        }
    }
}

// Display events of the detector make the list stale; other categories do not. The next
// enumeration rebuilds it from the source.
TEST_F(DisplayCollectionTest, DisplayEventsMakeTheListStale)
{
    twoDisplays();
    zk::DeviceChangeDetector detector;
    auto events = std::make_shared<zk::DeviceChangeBroadcaster>();
    detector.addDetector(events);
    DisplayCollection displays(detector, source);
    EXPECT_EQ(source->listings, 1);
    EXPECT_FALSE(displays.needsEnumeration());
    displays.enumerateDisplays(); // fresh: not listed again
    EXPECT_EQ(source->listings, 1);

    using One = void (zk::DeviceChangeListener::*)(zk::DeviceCategory);
    const struct
    {
        const char* name;
        One event;
        zk::DeviceCategory category;
        bool stale;
    } steps[] = {
        { "USB connected", static_cast<One>(&zk::DeviceChangeListener::DeviceGotConnected), zk::DEVICE_USB, false },
        { "PCI changed", &zk::DeviceChangeListener::DeviceChanged, zk::DEVICE_PCI, false },
        { "capture device gone", static_cast<One>(&zk::DeviceChangeListener::DeviceGotDisconnected),
          zk::DEVICE_CAPTURE, false },
        { "display connected", static_cast<One>(&zk::DeviceChangeListener::DeviceGotConnected), zk::DEVICE_DISPLAY,
          true },
        { "display gone", static_cast<One>(&zk::DeviceChangeListener::DeviceGotDisconnected), zk::DEVICE_DISPLAY,
          true },
        { "display changed", &zk::DeviceChangeListener::DeviceChanged, zk::DEVICE_DISPLAY, true },
    };
    int listings = 1;
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        events->callListeners(s.event, s.category, zk::CallType::standard);
        EXPECT_EQ(displays.needsEnumeration(), s.stale);
        displays.enumerateDisplays();
        listings += s.stale ? 1 : 0;
        EXPECT_EQ(source->listings, listings);
        EXPECT_FALSE(displays.needsEnumeration());
    }
    // A display unplugged: the rebuilt list has one item.
    source->displays.pop_back();
    events->callListeners(&zk::DeviceChangeListener::DeviceChanged, zk::DEVICE_DISPLAY, zk::CallType::standard);
    displays.enumerateDisplays();
    EXPECT_EQ(displays.getNumDisplays(), 1u);
    EXPECT_EQ(displays.getFirstSecondaryDisplayItem(), nullptr);
    detector.removeDetector(events);
}

TEST(DisplayInfo, ProductNamesFromEDID)
{
    // A base block with the header, an empty descriptor, then the given ones.
    auto edid = [](std::vector<std::pair<uint8_t, std::string>> descriptors) {
        std::vector<uint8_t> block(128, 0);
        const uint8_t header[8] = { 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 };
        std::memcpy(block.data(), header, 8);
        block[54] = 0x01; // a detailed timing, not a text descriptor
        size_t offset = 72;
        for (const auto& d : descriptors)
        {
            block[offset + 3] = d.first;
            std::memcpy(&block[offset + 5], d.second.data(), std::min<size_t>(13, d.second.size()));
            offset += 18;
        }
        return block;
    };
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string product;
    } cases[] = {
        { "name after serial", edid({ { 0xFF, "CFV9N57A0LJL\n" }, { 0xFC, "DELL U2415\n  " } }), "DELL U2415" },
        { "thirteen characters", edid({ { 0xFC, "ABCDEFGHIJKLM" } }), "ABCDEFGHIJKLM" },
        { "blank padded", edid({ { 0xFC, "LCD    " } }), "LCD" },
        { "no name", edid({ { 0xFF, "123\n" }, { 0xFD, "\x32\x4b\x1e\x53" } }), "" },
        { "control bytes", edid({ { 0xFC, "BAD\x01NAME\n" } }), "" },
        { "short", std::vector<uint8_t>(127, 0), "" },
        { "no header", std::vector<uint8_t>(128, 0x20), "" },
        { "last descriptor", [] {
              std::vector<uint8_t> b(128, 0);
              const uint8_t header[8] = { 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 };
              std::memcpy(b.data(), header, 8);
              b[54] = b[72] = b[90] = 1;
              b[108 + 3] = 0xFC;
              std::memcpy(&b[108 + 5], "LAST\n", 5);
              return b;
          }(), "LAST" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(zk::parseEDIDProductName(c.bytes.data(), c.bytes.size()), c.product) << c.name;
    EXPECT_EQ(zk::parseEDIDProductName(nullptr, 128), "");

    // Names and scales through the free functions.
    FakeDisplayInfoSource source;
    source.displays = { { 7, { 0, 0, 10, 10 }, 2.0, "Panel", "" }, { 8, { 0, 0, 10, 10 }, 0.0, "", "" } };
    EXPECT_EQ(zk::getMonitorName(7, source), "Panel");
    EXPECT_EQ(zk::getMonitorName(9, source), "");
    EXPECT_FLOAT_EQ(zk::DisplayUtils::findDisplayScalingFactor(7, source), 2.0f);
    EXPECT_FLOAT_EQ(zk::DisplayUtils::findDisplayScalingFactor(8, source), 1.0f);
}

// Starts Xvfb on a free display number; skipped where Xvfb is not installed.
class XvfbServer
{
public:
    XvfbServer(int width, int height)
    {
        const char* paths[] = { "/usr/bin/Xvfb", "/usr/local/bin/Xvfb" };
        const char* binary = nullptr;
        for (const char* p : paths)
            if (access(p, X_OK) == 0)
                binary = p;
        if (!binary)
            return;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        // Xvfb writes the display number it took to the descriptor once it accepts clients.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        std::vector<std::string> args = { binary, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset" };
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid, binary, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0)
        {
            pid = -1;
            close(fds[0]);
            return;
        }
        std::string number;
        char c = 0;
        pollfd waitFor{ fds[0], POLLIN, 0 };
        // A bound on a server that never comes up (the test then fails, it does not hang).
        while (poll(&waitFor, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        close(fds[0]);
        if (!number.empty())
            name = ":" + number;
    }
    ~XvfbServer()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool installed() const { return pid > 0 || !name.empty(); }
    const std::string& displayName() const { return name; }

private:
    pid_t pid = -1;
    std::string name;
};

TEST_F(DisplayCollectionTest, XvfbScreenIsListedWithItsSize)
{
    XvfbServer server(1280, 720);
    if (!server.installed())
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(server.displayName().empty()) << "Xvfb did not come up";
    auto x = std::make_shared<zk::XRandRDisplayInfoSource>(server.displayName());
    zk::DeviceChangeDetector detector;
    DisplayCollection displays(detector, x);
    ASSERT_EQ(displays.getNumDisplays(), 1u);
    const DisplayCollectionItem* item = displays.getPrimaryDisplayItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->name, "Display 1");
    EXPECT_NE(item->displayId, 0u);
    EXPECT_EQ(item->bounds.left, 0);
    EXPECT_EQ(item->bounds.top, 0);
    EXPECT_EQ(item->bounds.right, 1280);
    EXPECT_EQ(item->bounds.bottom, 720);
    EXPECT_EQ(item->getNameIncludingResolution(), "Display 1 (1280x720)");
    EXPECT_EQ(item->horizontalScale, 1.0);
    EXPECT_FLOAT_EQ(displays.getSystemScale(), 1.0f);
    EXPECT_EQ(x->getProductName(item->displayId), item->productName);
    EXPECT_FALSE(displays.getPrimaryDisplayItem()->captureDisplay());

    // A server that is not there: no displays, no error.
    auto absent = std::make_shared<zk::XRandRDisplayInfoSource>(":" + std::to_string(0x7ffe));
    DisplayCollection none(detector, absent);
    EXPECT_EQ(none.getNumDisplays(), 0u);
}

} // namespace
