// The real program under the test run's X server: its log from start to stop, its window, what it
// draws, and the failure path on a server without GLX. Each case runs the binary with a temporary
// HOME and XDG folders and ends it by its pid.

#include "tarnel/shell/tests/ShellTestSupport.h"
#include "tarnel/shell/tests/Screenshots.h"
#include "tarnel/shell/tests/XCloseRequest.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "qn/app/QNCrashReporting.h"
#include "tarnel/browser/TNMediaBin.h"
#include "tarnel/browser/controller/TNMediaBrowser.h"
#include "tarnel/conversion/TNConversionPlanner.h"
#include "tarnel/player/TNPlayerController.h"
#include "tarnel/shell/TNApplication.h"
#include "tarnel/shell/TNInstanceForwarder.h"
#include "tarnel/shell/TNMainController.h"
#include "tarnel/shell/TNTarnel.h"
#include "tarnel/shell/window/TNMainWindow.h"

#include "tarnel/browser/TNFootageWebApi.h"
#include "testing/ZKTestProcess.h"

namespace tntest {
juce::String footageServerFolder();
}
// The footage server's support finds its script in the data folder of the tests that include it;
// these take the browser's.
#pragma push_macro("ZK_TEST_DATA_DIR")
#undef ZK_TEST_DATA_DIR
#define ZK_TEST_DATA_DIR tntest::footageServerFolder()
#include "tarnel/browser/tests/FootageServerSupport.h"
#pragma pop_macro("ZK_TEST_DATA_DIR")

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace tntest {
void ignoreXErrors();
}

namespace {

using namespace std::chrono_literals;
using zk::testing::ChildProcess;

constexpr auto kDeadline = 30s;

// One temporary account: HOME with the log under ~/.config, XDG_DATA_HOME and XDG_RUNTIME_DIR.
struct Account
{
    Account()
    {
        home = tntest::makeTemporaryFolder("tarnel-home");
        home.getChildFile(".local/share").createDirectory();
        runtime = home.getChildFile("run");
        runtime.createDirectory();
        runtime.setExecutePermission(true);
    }
    ~Account() { home.deleteRecursively(); }

    std::vector<std::string> environment(const std::string& display = {}) const
    {
        std::vector<std::string> env{ "HOME=" + home.getFullPathName().toStdString(),
                                      "XDG_DATA_HOME=" + home.getChildFile(".local/share").getFullPathName().toStdString(),
                                      "XDG_CONFIG_HOME=" + home.getChildFile(".config").getFullPathName().toStdString(),
                                      "XDG_RUNTIME_DIR=" + runtime.getFullPathName().toStdString() };
        if (!display.empty())
            env.push_back("DISPLAY=" + display);
        return env;
    }
    juce::File socketFile() const { return runtime.getChildFile("tarnel.socket"); }
    juce::File logFile() const { return home.getChildFile(".config/Kestrova Tarnel/Kestrova Tarnel log.txt"); }
    juce::File configFile() const { return home.getChildFile("Documents/Kestrova Tarnel/Preferences/config.xml"); }

    juce::File home;
    juce::File runtime;
};

juce::StringArray logLines(const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines(file.loadFileAsString());
    return lines;
}

// Where a child that should have got further waits: each thread's innermost calls.
std::string threadsOf(ChildProcess& child)
{
    return zk::testing::run(zk::testing::command(zk::testing::words("timeout 60 gdb -batch -nx -ex"),
                                                 std::string("thread apply all bt 12"), std::string("-p"),
                                                 std::to_string(child.pid())))
        .output;
}

// Waits, on the log itself, until one of its lines holds the text (or, with `whole`, is it) or
// the child ends; that line. When it does not come, the log so far and, for a child still
// running, where its threads wait.
::testing::AssertionResult waitForLog(const juce::File& file, const juce::String& text, bool whole, ChildProcess& child,
                                      juce::String* found = nullptr)
{
    const auto match = [&] {
        for (const juce::String& line : logLines(file))
            if (whole ? line == text : line.contains(text))
            {
                if (found)
                    *found = line;
                return true;
            }
        return false;
    };
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < end)
    {
        if (match())
            return ::testing::AssertionSuccess();
        ended = child.waitFor(20ms);
    }
    if (match())
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "no \"" << text << "\" in the log:\n" << file.loadFileAsString();
    if (ended)
        failure << "\nthe program ended, status " << child.status();
    else
        failure << "\nits threads:\n" << threadsOf(child);
    return failure;
}

::testing::AssertionResult waitForLogLine(const juce::File& file, const juce::String& line, ChildProcess& child)
{
    return waitForLog(file, line, true, child);
}

// The lines the application writes itself, without the core library's time-stamped ones.
juce::StringArray applicationLines(const juce::StringArray& lines)
{
    juce::StringArray out;
    for (const juce::String& line : lines)
        if (!line.startsWith("["))
            out.add(line);
    return out;
}

// The number of lines between two markers (exclusive), -1 when either is missing.
int linesBetween(const juce::StringArray& lines, const juce::String& from, const juce::String& to)
{
    const int a = lines.indexOf(from);
    const int b = lines.indexOf(to, false, a + 1);
    return a < 0 || b < 0 ? -1 : b - a - 1;
}

// Whether `expected` appears in `lines` in that order (others may come between).
::testing::AssertionResult inOrder(const juce::StringArray& lines, const std::vector<juce::String>& expected)
{
    int at = 0;
    for (const juce::String& line : expected)
    {
        const int found = lines.indexOf(line, false, at);
        if (found < 0)
            return ::testing::AssertionFailure() << "missing after line " << at << ": \"" << line << "\"\n"
                                                 << lines.joinIntoString("\n");
        at = found + 1;
    }
    return ::testing::AssertionSuccess();
}

// "[" and the ISO 8601 time with dividers (date, "T", time with milliseconds), then "]".
bool isStamped(const std::string& line)
{
    const std::string shape = "[dddd-dd-ddTdd:dd:dd.ddd";
    if (line.size() < shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i])
            return false;
    const size_t close = line.find(']', shape.size());
    return close != std::string::npos && close <= shape.size() + 6;
}

std::string xdotool(const zk::testing::Argv& args, const std::string& display)
{
    zk::testing::Argv argv = zk::testing::command(std::string("env"), "DISPLAY=" + display, std::string("xdotool"), args);
    return zk::testing::run(argv).output;
}

// The first visible window matching the criteria. xdotool's own --sync gives up now and then,
// empty-handed, when windows of other processes come and go on the shared server meanwhile; so
// the search is asked again until the deadline or the child's end.
std::string searchWindow(const zk::testing::Argv& criteria, const std::string& display, ChildProcess& child)
{
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end)
    {
        zk::testing::Argv argv = zk::testing::command(std::string("timeout"), std::string("10"), std::string("env"),
                                                      "DISPLAY=" + display,
                                                      zk::testing::words("xdotool search --onlyvisible"), criteria);
        std::string id = zk::testing::run(argv).output;
        id = id.substr(0, id.find('\n'));
        if (!id.empty())
            return id;
        if (child.waitFor(50ms))
            return {};
    }
    return {};
}

std::string findWindow(ChildProcess& child, const std::string& display)
{
    return searchWindow(zk::testing::command(std::string("--pid"), std::to_string(child.pid())), display, child);
}

// A rectangle on the screen.
struct Box
{
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

// Where a window lies on the screen, as xdotool reports it; empty when it cannot say.
std::optional<Box> windowBox(const std::string& window, const std::string& display)
{
    const std::string geometry = xdotool({ "getwindowgeometry", window }, display);
    Box box;
    if (std::sscanf(geometry.c_str(), "Window %*s\n  Position: %d,%d (screen: %*d)\n  Geometry: %dx%d", &box.x, &box.y,
                    &box.width, &box.height) != 4)
        return std::nullopt;
    return box;
}

using tntest::Screenshot;

// Into test-output/shell/<name>.png.
Screenshot screenshot(const std::string& name, const std::string& display)
{
    return tntest::screenshot(juce::File(ZK_TEST_OUTPUT_DIR).getChildFile("shell"), name, display);
}

// The empty state's "Open..." button, left of its text: the 1280 x 720 window centred on the
// 1920 x 1080 screen, its main view inside a 2-pixel border.
constexpr int kButtonX = 320 + 2 + 1276 / 2 - 66 + 6, kButtonY = 180 + 2 + 716 / 2 + 123 + 13;
constexpr std::array<uint8_t, 3> kButtonFace{ 0x3a, 0x3a, 0x39 };

// Waits until the program's window shows its empty state.
::testing::AssertionResult waitForEmptyState(ChildProcess& tarnel, const std::string& display, const std::string& name)
{
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end)
    {
        const Screenshot image = screenshot(name, display);
        if (!image.pixels.empty() && image.width == 1920 && image.height == 1080 &&
            image.at(kButtonX, kButtonY) == kButtonFace)
            return ::testing::AssertionSuccess();
        if (tarnel.waitFor(100ms))
            return ::testing::AssertionFailure() << "ended by itself, status " << tarnel.status();
    }
    return ::testing::AssertionFailure() << "no empty state with its button";
}

class TarnelWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* env = std::getenv("DISPLAY");
        if (!env || !*env)
            GTEST_SKIP() << "no DISPLAY: the program needs an X server (the test script starts Xvfb)";
        display = env;
    }
    // The clip ffmpeg makes from the arguments, copied into the account's "media" folder under
    // the name given: that file, or none.
    juce::File clipInMedia(const std::string& made, const std::string& arguments, const std::string& name);
    // Waits for the program started on a clip to show its window named after the clip: the
    // window, or "" (with the failure reported).
    std::string windowNamedAfter(ChildProcess& tarnel, const std::string& start);

    std::string display;
    Account account;
};

TEST_F(TarnelWindow, StartsDrawsItsEmptyStateAndStopsOnSigintWithItsLogLinesInOrder)
{
    ChildProcess tarnel({ TARNEL_BINARY }, account.environment());
    ASSERT_TRUE(tarnel.started());
    ASSERT_TRUE(waitForLogLine(account.logFile(), "Creating main controller.", tarnel));

    // The window: 1280 x 720, centred on the 1920 x 1080 screen.
    const std::string window = findWindow(tarnel, display);
    ASSERT_FALSE(window.empty());
    const std::string geometry = xdotool({ "getwindowgeometry", window }, display);
    EXPECT_NE(geometry.find("Position: 320,180"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Geometry: 1280x720"), std::string::npos) << geometry;

    // Nothing is open: the empty state covers the video area.
    ASSERT_TRUE(waitForEmptyState(tarnel, display, "tarnel-window"));
    {
        const Screenshot image = screenshot("tarnel-window", display);
        ASSERT_FALSE(image.pixels.empty());
        // Where JUCE's splash put its logo, at the view's lower right: the empty state's black.
        EXPECT_EQ(image.at(320 + 1280 - 4 - 60, 180 + 720 - 4 - 36), (std::array<uint8_t, 3>{ 0, 0, 0 }));
    }

    ASSERT_TRUE(tarnel.signal(SIGINT));
    ASSERT_TRUE(tarnel.waitFor(kDeadline));
    EXPECT_EQ(tarnel.status(), 0);

    const juce::StringArray lines = logLines(account.logFile());
    const juce::StringArray own = applicationLines(lines);
    EXPECT_TRUE(inOrder(own, { "Logging has started.", "Initialising JuceZenkitApp.", "Creating application instance.",
                               "Setting updater callback", "Setup Source presets directory",
                               "Zenkit: setCurrentApplication", "Version: ", "Application paths: ",
                               "System information: ", "Locate settings file", "Set Atlas folder",
                               "Init default look and feel", "Creating main window.", "Creating context",
                               "Creating main controller." }));
    EXPECT_EQ(linesBetween(own, "Version: ", "Application paths: "), 9);
    EXPECT_EQ(linesBetween(own, "Application paths: ", "System information: "), 5);
    EXPECT_EQ(linesBetween(own, "System information: ", "Locate settings file"), 6);
    EXPECT_TRUE(inOrder(own, { "Creating main controller.", "***", "Shutdown sequence started", "Save preferences",
                               "Detaching juce context", "Deleting controller tree", "Deleting view tree",
                               "Shutdown JuceZenkitApp", "Clean up Application Object", "Clean up LookAndFeel",
                               "Deleting logger" }));
    // Core lines: "[", the ISO 8601 time with dividers, "]", then the line.
    bool found = false;
    for (const juce::String& line : lines)
        found = found || (isStamped(line.toStdString()) && line.endsWith("Initialise ZenKit"));
    EXPECT_TRUE(found) << lines.joinIntoString("\n");
}

TEST_F(TarnelWindow, ARestartTrimsAnOldLogOf300KbToItsLast128Kb)
{
    account.logFile().getParentDirectory().createDirectory();
    std::string old;
    while (old.size() < 300 * 1024)
        old += "an old line of an earlier run " + std::to_string(old.size()) + "\n";
    old += "the last old line\n";
    ASSERT_TRUE(account.logFile().replaceWithText(old));

    ChildProcess tarnel({ TARNEL_BINARY }, account.environment());
    ASSERT_TRUE(tarnel.started());
    ASSERT_TRUE(waitForLogLine(account.logFile(), "Logging has started.", tarnel));
    ASSERT_TRUE(tarnel.signal(SIGINT));
    ASSERT_TRUE(tarnel.waitFor(kDeadline));

    // The old part, before the banner of this run's welcome line, is at most 128 KB and ends as the
    // old log did.
    const std::string text = account.logFile().loadFileAsString().toStdString();
    const size_t welcome = text.find("Kestrova Tarnel 2.1.8 8700");
    ASSERT_NE(welcome, std::string::npos);
    size_t oldEnd = text.rfind("*****", welcome);
    ASSERT_NE(oldEnd, std::string::npos);
    // Back over the banner's stars and line breaks to the end of the old text.
    while (oldEnd > 0 && (text[oldEnd - 1] == '*' || text[oldEnd - 1] == '\n' || text[oldEnd - 1] == '\r'))
        --oldEnd;
    EXPECT_LE(oldEnd, 128u * 1024u);
    EXPECT_GT(oldEnd, 100u * 1024u);
    const std::string last = "the last old line";
    EXPECT_EQ(text.compare(oldEnd - last.size(), last.size(), last), 0) << text.substr(oldEnd - 200, 400);
}

// A start after a crash: the old log's bytes become the report's copy before the new logger trims
// it, and the details window comes; nothing is sent or deleted without an answer.
TEST_F(TarnelWindow, AStartAfterACrashCopiesTheOldLogAndShowsTheDetailsWindow)
{
    juce::File folder;
    {
        tntest::ScopedEnv data("XDG_DATA_HOME", account.home.getChildFile(".local/share").getFullPathName().toStdString());
        folder = qn::CrashReportBinding::defaultFolder();
    }
    ASSERT_TRUE(folder.createDirectory());
    // What the crashed run's handler left: its files and the marker saying it had a log.
    ASSERT_TRUE(folder.getChildFile("lastCrash.info").replaceWithText("{\n  \"kestrovaApplication\": \"Tarnel\"\n}"));
    ASSERT_TRUE(folder.getChildFile("lastCrash.mem.txt").replaceWithText("Available system memory : 1.000000 MB\n"));
    ASSERT_TRUE(folder.getChildFile("crash.pending").replaceWithText("log\n", false, false, "\n"));
    account.logFile().getParentDirectory().createDirectory();
    std::string old;
    while (old.size() < 300 * 1024)
        old += "a line of the crashed run " + std::to_string(old.size()) + "\n";
    ASSERT_TRUE(account.logFile().replaceWithText(old, false, false, "\n"));

    ChildProcess tarnel({ TARNEL_BINARY }, account.environment());
    ASSERT_TRUE(tarnel.started());
    ASSERT_TRUE(waitForLogLine(account.logFile(), "Creating main controller.", tarnel));
    const std::string details =
        searchWindow(zk::testing::command(std::string("--name"), std::string("Crash report")), display, tarnel);
    EXPECT_FALSE(details.empty());
    const std::string copy = folder.getChildFile("lastCrash.log").loadFileAsString().toStdString();
    EXPECT_TRUE(copy == old) << copy.size() << " bytes copied of " << old.size();
    EXPECT_FALSE(folder.getChildFile("crash.pending").exists());

    ASSERT_TRUE(tarnel.signal(SIGINT));
    ASSERT_TRUE(tarnel.waitFor(kDeadline));
    for (const char* name : { "lastCrash.info", "lastCrash.mem.txt", "lastCrash.log" })
        EXPECT_TRUE(folder.getChildFile(name).existsAsFile()) << name;
}

// No X server to show anything on: DISPLAY unset, or one no server serves (none holds its lock).
// One line on standard error says why, the log is all that is written, and the program ends
// with an error at once instead of running on EGL without a window until killed.
TEST_F(TarnelWindow, WithoutAnXDisplayItSaysSoOnStandardErrorAndEndsWithAnErrorAtOnce)
{
    int number = 9900;
    while (juce::File("/tmp/.X" + juce::String(number) + "-lock").exists())
        ++number;
    const struct
    {
        const char* name;
        std::vector<std::string> display; // the env words that set or unset DISPLAY
    } cases[] = {
        { "DISPLAY unset", { "-u", "DISPLAY" } },
        { "DISPLAY empty", { "DISPLAY=" } },
        { "no server at DISPLAY", { "DISPLAY=:" + std::to_string(number) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Account fresh;
        zk::testing::Argv argv = zk::testing::command(std::string("timeout"), std::string("60"), std::string("env"));
        argv.insert(argv.end(), c.display.begin(), c.display.end());
        for (const std::string& e : fresh.environment())
            argv.push_back(e);
        argv.push_back(TARNEL_BINARY);
        const auto started = std::chrono::steady_clock::now();
        const zk::testing::ProcessResult result = zk::testing::run(argv, zk::testing::Output::CaptureWithErrors);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_LT(took, 5s) << "ended after " << std::chrono::duration<double>(took).count() << " s";
        // The one line of its own, with the reason; sanitizer or library noise may come beside it.
        EXPECT_NE(result.output.find("Tarnel needs an X display: "), std::string::npos) << result.output;
        const juce::StringArray own = applicationLines(logLines(fresh.logFile()));
        bool logged = false;
        for (const juce::String& line : own)
            logged = logged || line.startsWith("Tarnel needs an X display: ");
        EXPECT_TRUE(logged) << own.joinIntoString("\n");
        EXPECT_FALSE(own.contains("Creating application instance."));
        // Nothing but the log: no settings, no documents, no data folders.
        // (The runtime folder is the session's, not the account's: the desktop's libraries keep
        // their state there.)
        juce::Array<juce::File> written;
        fresh.home.findChildFiles(written, juce::File::findFiles, true);
        for (const juce::File& file : written)
            EXPECT_TRUE(file.isAChildOf(fresh.runtime) || file == fresh.logFile()) << file.getFullPathName();
    }
}

// Ended by the system (a logout, a service manager): the normal shutdown runs, the settings are
// saved and the program exits 0, as with its close button.
TEST_F(TarnelWindow, SigtermAndSighupEachSaveTheSettingsAndEndWithTheShutdownSequence)
{
    const struct
    {
        const char* name;
        int number;
    } cases[] = { { "SIGTERM", SIGTERM }, { "SIGHUP", SIGHUP } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Account fresh;
        ChildProcess tarnel({ TARNEL_BINARY }, fresh.environment(display));
        ASSERT_TRUE(tarnel.started());
        ASSERT_TRUE(waitForLogLine(fresh.logFile(), "Creating main controller.", tarnel));
        // Running as a user would find it: its window drawn.
        ASSERT_TRUE(waitForEmptyState(tarnel, display, "tarnel-before-signal"));
        ASSERT_FALSE(fresh.configFile().exists());
        ASSERT_TRUE(tarnel.signal(c.number));
        ASSERT_TRUE(tarnel.waitFor(kDeadline)) << "still running; its log:\n" << fresh.logFile().loadFileAsString();
        EXPECT_EQ(tarnel.status(), 0);
        EXPECT_TRUE(fresh.configFile().existsAsFile());
        EXPECT_TRUE(fresh.configFile().loadFileAsString().contains("<Tarnel"));
        EXPECT_TRUE(inOrder(applicationLines(logLines(fresh.logFile())),
                            { "Creating main controller.", "***", "Shutdown sequence started", "Save preferences",
                              "Detaching juce context", "Deleting controller tree", "Deleting view tree",
                              "Shutdown JuceZenkitApp", "Clean up Application Object", "Clean up LookAndFeel",
                              "Deleting logger" }));
    }
}

// The X server goes away under the program: it logs one ERROR line and saves its settings before
// Xlib ends it.
TEST_F(TarnelWindow, LosingTheXServerSavesTheSettingsAndLogsOneError)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "under ThreadSanitizer the program built with it does not reach its own handler when the X "
                    "server goes: JUCE's exit path runs first and races its render thread (the AddressSanitizer "
                    "stage runs this test)";
#endif
    ChildProcess server(zk::testing::words("Xvfb -displayfd 1 -screen 0 1280x1024x24 +extension GLX -nolisten tcp -noreset"),
                        {}, zk::testing::Output::Capture);
    ASSERT_TRUE(server.started());
    const std::string number = server.readLine(kDeadline);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
    ChildProcess tarnel({ TARNEL_BINARY }, account.environment(":" + number));
    ASSERT_TRUE(tarnel.started());
    ASSERT_TRUE(waitForLogLine(account.logFile(), "Creating main controller.", tarnel));
    ASSERT_FALSE(findWindow(tarnel, ":" + number).empty());
    ASSERT_FALSE(account.configFile().exists());

    ASSERT_TRUE(server.signal(SIGTERM));
    ASSERT_TRUE(server.waitFor(kDeadline));
    ASSERT_TRUE(tarnel.waitFor(kDeadline)) << "still running; its log:\n" << account.logFile().loadFileAsString();
    EXPECT_TRUE(account.configFile().existsAsFile()) << account.logFile().loadFileAsString();
    int errors = 0;
    for (const juce::String& line : logLines(account.logFile()))
        errors += line.contains("ERROR") && line.contains("X server") ? 1 : 0;
    EXPECT_EQ(errors, 1) << account.logFile().loadFileAsString();
}

// A server of its own without GLX, on a display number it picks itself; -noreset, or a start
// meeting the reset after the last search's client left loses its connection.
TEST_F(TarnelWindow, WithoutGlxTheFailureAlertShowsAndItsCloseEndsTheProgram)
{
    ChildProcess server(zk::testing::words("Xvfb -displayfd 1 -screen 0 1920x1080x24 -extension GLX -nolisten tcp -noreset"),
                        {}, zk::testing::Output::Capture);
    ASSERT_TRUE(server.started());
    const std::string number = server.readLine(kDeadline);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
    const std::string noGlx = ":" + number;

    ChildProcess tarnel({ TARNEL_BINARY }, account.environment(noGlx));
    ASSERT_TRUE(tarnel.started());
    const std::string alert = findWindow(tarnel, noGlx);
    ASSERT_FALSE(alert.empty());
    EXPECT_EQ(xdotool({ "getwindowname", alert }, noGlx), "Tarnel\n");

    // The one button, "Close", sits centred with its bottom at 95 % of the alert's height.
    const std::optional<Box> box = windowBox(alert, noGlx);
    ASSERT_TRUE(box) << xdotool({ "getwindowgeometry", alert }, noGlx);
    const int x = box->x, y = box->y, width = box->width, height = box->height;
    const int buttonX = x + width / 2;
    const int buttonY = y + height * 95 / 100 - 12;
    // The button is drawn: its face differs from the alert's background beside it. The window is
    // found once mapped, which may be before its first paint, so shots are taken until it shows.
    std::array<uint8_t, 3> face{}, beside{};
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end)
    {
        const Screenshot image = screenshot("tarnel-failure-alert", noGlx);
        ASSERT_FALSE(image.pixels.empty());
        face = image.at(uint32_t(buttonX), uint32_t(buttonY));
        beside = image.at(uint32_t(x + 4), uint32_t(buttonY));
        if (face != beside)
            break;
        ASSERT_FALSE(tarnel.waitFor(100ms)) << "ended by itself, status " << tarnel.status();
    }
    EXPECT_NE(face, beside);

    xdotool({ "mousemove", "--sync", std::to_string(buttonX), std::to_string(buttonY) }, noGlx);
    xdotool({ "click", "1" }, noGlx);
    // Whether the alert still shows tells a missed click from a stuck shutdown; the log says how far it got.
    ASSERT_TRUE(tarnel.waitFor(kDeadline))
        << "still running after Close; the alert "
        << (xdotool({ "search", "--onlyvisible", "--pid", std::to_string(tarnel.pid()) }, noGlx).empty() ? "is gone"
                                                                                                           : "still shows")
        << "; its log:\n"
        << account.logFile().loadFileAsString() << "\nits threads:\n"
        << threadsOf(tarnel);
    EXPECT_EQ(tarnel.status(), 0);

    const juce::StringArray own = applicationLines(logLines(account.logFile()));
    EXPECT_TRUE(inOrder(own, { "Logging has started.", "Initialising JuceZenkitApp.", "***", "Shutdown sequence started",
                               "Deleting controller tree", "Deleting view tree", "Clean up Application Object",
                               "Deleting logger" }));
    EXPECT_FALSE(own.contains("Creating application instance."));
    EXPECT_FALSE(own.contains("Save preferences"));
    juce::Array<juce::File> written;
    account.home.findChildFiles(written, juce::File::findFiles, true, "config.xml");
    EXPECT_TRUE(written.isEmpty()) << written[0].getFullPathName();
}


// Clips made once per test binary by the ffmpeg tool into the build tree.
juce::File testClip(const std::string& name, const std::string& arguments)
{
    const juce::File folder = juce::File(ZK_TEST_OUTPUT_DIR).getSiblingFile("test-media").getChildFile("shell");
    const juce::File clip = folder.getChildFile(name);
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    if (!clip.existsAsFile())
    {
        folder.createDirectory();
        const juce::File part = folder.getChildFile("part-" + juce::String(name));
        if (!zk::testing::succeeds(zk::testing::command(zk::testing::words("ffmpeg -nostdin -v error -y"),
                                                        zk::testing::words(arguments),
                                                        part.getFullPathName().toStdString())) ||
            !part.moveFileTo(clip))
            return {};
    }
    return clip;
}

// A short small clip with sound.
juce::File smallClip()
{
    return testClip("small clip.mov", "-f lavfi -i testsrc2=size=320x180:rate=25:duration=1 -f lavfi -i "
                                      "sine=frequency=440:duration=1 -c:v mjpeg -q:v 5 -c:a pcm_s16le -f mov");
}

// Every line of the log that holds the text.
int countLines(const juce::File& log, const juce::String& text)
{
    int n = 0;
    for (const juce::String& line : logLines(log))
        n += line.contains(text) ? 1 : 0;
    return n;
}

// The warnings of the instance socket (other parts of the program warn of their own things).
int socketWarnings(const juce::File& log)
{
    int n = 0;
    for (const juce::String& line : logLines(log))
        n += line.contains("WARNING") && (line.contains("forwarded command line") || line.contains("instance socket")) ? 1 : 0;
    return n;
}

// Waits until the window's name begins with the text; the name it has then.
std::string waitForWindowName(const std::string& window, const std::string& start, const std::string& display,
                              ChildProcess& child)
{
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    std::string name;
    while (std::chrono::steady_clock::now() < end)
    {
        name = xdotool({ "getwindowname", window }, display);
        if (name.compare(0, start.size(), start) == 0)
            return name;
        if (child.waitFor(50ms))
            break;
    }
    return name;
}

// A second tarnel with a file: it hands the file to the running one and ends at once, writing
// nothing of its own; the running one opens it.
TEST_F(TarnelWindow, ASecondTarnelHandsItsFileToTheRunningOneAndEndsWithoutConfigOrLog)
{
    const juce::File clip = smallClip();
    ASSERT_TRUE(clip.existsAsFile()) << "ffmpeg made no clip";
    ChildProcess first({ TARNEL_BINARY }, account.environment());
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitForLogLine(account.logFile(), "Creating main controller.", first));
    const std::string window = findWindow(first, display);
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(xdotool({ "getwindowname", window }, display), "Tarnel\n");

    // The second shares the session's runtime folder, not the account: what it would write shows.
    Account other;
    std::vector<std::string> env = other.environment();
    env.back() = "XDG_RUNTIME_DIR=" + account.runtime.getFullPathName().toStdString();
    // Started in the clip's folder with a relative name: the running one has another folder.
    zk::testing::Argv argv = zk::testing::command(std::string("env"), "--chdir=" + clip.getParentDirectory().getFullPathName().toStdString());
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(TARNEL_BINARY);
    argv.push_back(clip.getFileName().toStdString());
    const zk::testing::ProcessResult second = zk::testing::run(zk::testing::command(std::string("timeout"), std::string("60"), argv));
    EXPECT_EQ(second.status, 0);
    juce::Array<juce::File> written;
    other.home.findChildFiles(written, juce::File::findFiles, true);
    for (const juce::File& file : written)
        ADD_FAILURE() << "the second wrote " << file.getFullPathName();

    EXPECT_TRUE(waitForLogLine(account.logFile(), "Another instance is already active, opening files in active instance...", first));
    // Opened: it plays, and the window is named after it.
    const std::string name = waitForWindowName(window, "small clip", display, first);
    EXPECT_EQ(name.compare(0, 10, "small clip"), 0) << name;
    // The forwarded text is never logged.
    EXPECT_EQ(countLines(account.logFile(), clip.getFullPathName()), 0) << account.logFile().loadFileAsString();

    ASSERT_TRUE(first.signal(SIGINT));
    ASSERT_TRUE(first.waitFor(kDeadline));
    EXPECT_EQ(first.status(), 0);
    EXPECT_FALSE(account.socketFile().exists());
}

// Raw bytes on the running program's socket, as no tarnel sends them: each drop leaves one
// WARNING holding nothing of the text, and the program goes on taking the next file.
TEST_F(TarnelWindow, TheSocketsOutsideInputLeavesOneWarningEachAndTheProgramWorking)
{
    const juce::File clip = smallClip();
    ASSERT_TRUE(clip.existsAsFile()) << "ffmpeg made no clip";
    ChildProcess tarnel({ TARNEL_BINARY }, account.environment());
    ASSERT_TRUE(tarnel.started());
    ASSERT_TRUE(waitForLogLine(account.logFile(), "Creating main controller.", tarnel));
    const std::string window = findWindow(tarnel, display);
    ASSERT_FALSE(window.empty());

    auto frame = [](uint32_t length, const std::string& body) {
        return std::string{ char(length >> 24), char(length >> 16), char(length >> 8), char(length) } + body;
    };
    const std::string secret = "php_sessid=SECRET42";
    const struct
    {
        const char* name;
        std::string bytes;
        bool keepOpen;
        const char* warning;
    } cases[] = {
        { "an oversized frame", frame(64 * 1024 + 1, secret), true, "longer than 64 KB" },
        { "a short frame", frame(300, secret), false, "short of its length" },
        { "a stalled frame", frame(300, secret), true, "stalled" },
        { "malformed UTF-8", frame(uint32_t(secret.size() + 2), "\xc0\xaf" + secret), false, "not well-formed UTF-8" },
    };
    const std::string path = account.socketFile().getFullPathName().toStdString();
    ASSERT_LT(path.size(), sizeof(sockaddr_un::sun_path)) << path;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int before = socketWarnings(account.logFile());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << path;
        EXPECT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), ssize_t(c.bytes.size()));
        if (!c.keepOpen)
            ::close(fd);
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (countLines(account.logFile(), c.warning) == 0 && std::chrono::steady_clock::now() < end)
            ASSERT_FALSE(tarnel.waitFor(20ms)) << "ended, status " << tarnel.status();
        if (c.keepOpen)
            ::close(fd);
        EXPECT_EQ(countLines(account.logFile(), c.warning), 1) << account.logFile().loadFileAsString();
        EXPECT_EQ(socketWarnings(account.logFile()), before + 1) << account.logFile().loadFileAsString();
    }
    EXPECT_EQ(countLines(account.logFile(), "SECRET42"), 0) << account.logFile().loadFileAsString();

    // Still working: the next file sent opens.
    const juce::String text = clip.getFullPathName().quoted();
    EXPECT_EQ(tarnel::forwardToRunningInstance(path, text.toStdString()), tarnel::ForwardResult::sent);
    const std::string name = waitForWindowName(window, "small clip", display, tarnel);
    EXPECT_EQ(name.compare(0, 10, "small clip"), 0) << name;

    ASSERT_TRUE(tarnel.signal(SIGINT));
    ASSERT_TRUE(tarnel.waitFor(kDeadline));
    EXPECT_EQ(tarnel.status(), 0);
}


// The real program end to end: a clip opened on its command line goes through the browser's
// buttons, clicked where the window's layout rules put them, into a file of its own.

// Colours as the program paints them (RGB).
constexpr uint32_t kAccent = 0x5ad9ec;       // a tab turned on, a job's "Done", a progress bar's fill
constexpr uint32_t kAccentDark = 0x236372;   // a button's face, a tab turned off, a progress bar's track
constexpr uint32_t kButtonHover = 0x477d89;  // a button's face under the pointer
constexpr uint32_t kRowBackground = 0x151f1f; // a destination's or a job's row

uint32_t rgbAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB() & 0xffffffu;
}

// The main window's browser column as the layout rules place it from the window's origin: inside
// the window's 2-pixel frame and the main view's left margin of 2, 350 wide, from under the frame
// down to it. Its action button (Convert under the View tree, Queue under the Convert tree) is
// the lowest row of 24 above the browser's bottom margin of 5, inset 6 on the left as the tab row
// is; the tabs take 0.33 of that row's 344, half of the rest, and the rest.
struct BrowserLayout
{
    explicit BrowserLayout(const Box& window)
        : column{ window.x + 4, window.y + 2, 350, window.height - 4 },
          actionButton{ column.x + 6, column.bottom() - 5 - 24, 344, 24 }
    {
        const int view = int(0.33 * 344), convert = (344 - view) / 2;
        tabLeft = { column.x + 6, column.x + 6 + view, column.x + 6 + view + convert };
    }
    Box column;
    Box actionButton;
    std::array<int, 3> tabLeft{};
};

std::optional<BrowserLayout> browserLayout(const std::string& window, const std::string& display)
{
    const std::optional<Box> box = windowBox(window, display);
    return box ? std::optional<BrowserLayout>(BrowserLayout(*box)) : std::nullopt;
}

// The tab turned on (0 View, 1 Convert, 2 Queue), -1 when the shot shows no tab row. The row
// lies under the in-window menu bar, near the column's top: the first line there on which every
// tab shows a tab's face.
int shownTab(const juce::Image& shot, const BrowserLayout& layout)
{
    for (int y = layout.column.y; y < layout.column.y + 80; ++y)
    {
        int on = -1, faces = 0;
        for (int tab = 0; tab < 3; ++tab)
        {
            const uint32_t c = rgbAt(shot, layout.tabLeft[size_t(tab)] + 4, y);
            faces += c == kAccent || c == kAccentDark ? 1 : 0;
            if (c == kAccent)
                on = on < 0 ? tab : 3;
        }
        if (faces == 3)
            return on < 3 ? on : -1;
    }
    return -1;
}

// Whether the button's face fills its box to the edges (under the pointer or not) and ends there.
bool buttonShows(const juce::Image& shot, const Box& button)
{
    const uint32_t face = rgbAt(shot, button.x + 2, button.centreY());
    if (face != kAccentDark && face != kButtonHover)
        return false;
    for (const auto& [x, y] : { std::pair{ button.right() - 3, button.centreY() }, std::pair{ button.x + 2, button.y + 1 },
                                std::pair{ button.right() - 3, button.bottom() - 2 } })
        if (rgbAt(shot, x, y) != face)
            return false;
    return rgbAt(shot, button.x - 2, button.centreY()) != face && rgbAt(shot, button.x + 2, button.bottom() + 1) != face;
}

// The state a job's row shows in the Queue tree: its row found by its background in the column.
enum class RowShows
{
    nothing,
    progress, // the bar's track
    done,     // the status in the accent at the row's right, no bar
    other
};

RowShows jobRow(const juce::Image& shot, const BrowserLayout& layout, Box* where = nullptr)
{
    // Below the tab row, above the frame.
    Box row{ 0, 0, -1, -1 };
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = layout.column.y + 30; y < layout.column.bottom(); ++y)
        for (int x = layout.column.x; x < layout.column.right(); ++x)
            if (rgbAt(shot, x, y) == kRowBackground)
            {
                left = std::min(left, x), top = std::min(top, y);
                right = std::max(right, x), bottom = std::max(bottom, y);
            }
    if (right < 0)
        return RowShows::nothing;
    row = { left, top, right - left + 1, bottom - top + 1 };
    if (where)
        *where = row;
    // The status column: the row's 75 at the right, less its spacing of 8.
    int track = 0, status = 0, elsewhere = 0;
    for (int y = row.y; y < row.bottom(); ++y)
        for (int x = row.x; x < row.right(); ++x)
        {
            const uint32_t c = rgbAt(shot, x, y);
            track += c == kAccentDark ? 1 : 0;
            if (c == kAccent)
                (x >= row.right() - 8 - 75 ? status : elsewhere) += 1;
        }
    if (track > 0)
        return RowShows::progress;
    return status > 0 && elsewhere == 0 ? RowShows::done : RowShows::other;
}

void clickAt(int x, int y, const std::string& display)
{
    // No --sync: moving to where the pointer already is, it waits for a motion that never comes.
    xdotool({ "mousemove", std::to_string(x), std::to_string(y), "click", "1" }, display);
}

// A screenshot of the whole screen into test-output/shell/<name>.png, taken until it satisfies the
// predicate (the window's layout read again for each); whether the last one did.
bool shotShows(const std::string& name, const std::string& window, const std::string& display,
               const std::function<bool(const juce::Image&, const BrowserLayout&)>& shows,
               std::chrono::milliseconds deadline = kDeadline)
{
    const auto test = [&](const juce::Image& shot) {
        const std::optional<BrowserLayout> layout = browserLayout(window, display);
        return shot.isValid() && layout && shows(shot, *layout);
    };
    return test(qntest::takeScreenshotWhen("shell", name, test, deadline));
}

// Clicks "Convert" under the View tree, then "Queue" in its place under the Convert tree, each
// once the screen shows it with its tab; the output path the planner reserved.
::testing::AssertionResult queueThroughTheBrowser(ChildProcess& tarnel, const juce::File& log, const std::string& window,
                                                  const std::string& display, const std::string& name,
                                                  juce::String& reserved)
{
    const auto tabWithButton = [](int tab) {
        return [tab](const juce::Image& shot, const BrowserLayout& layout) {
            return shownTab(shot, layout) == tab && buttonShows(shot, layout.actionButton);
        };
    };
    const auto clickActionButton = [&] {
        const std::optional<BrowserLayout> layout = browserLayout(window, display);
        if (layout)
            clickAt(layout->actionButton.centreX(), layout->actionButton.centreY(), display);
        return layout.has_value();
    };
    if (!shotShows(name + "-view", window, display, tabWithButton(0)))
        return ::testing::AssertionFailure() << "no View tab with its Convert button (see " << name << "-view.png)";
    if (!clickActionButton())
        return ::testing::AssertionFailure() << "the window went";
    const juce::String prefix = "CONVERSIONPLANNER - File reservation added: ";
    juce::String line;
    if (::testing::AssertionResult logged = waitForLog(log, prefix, false, tarnel, &line); !logged)
        return logged;
    reserved = line.fromFirstOccurrenceOf(prefix, false, false);
    if (!shotShows(name + "-convert", window, display, tabWithButton(1)))
        return ::testing::AssertionFailure() << "no Convert tab with its Queue button (see " << name << "-convert.png)";
    if (!clickActionButton())
        return ::testing::AssertionFailure() << "the window went";
    if (!shotShows(name + "-queue", window, display,
                   [](const juce::Image& shot, const BrowserLayout& layout) { return shownTab(shot, layout) == 2; }))
        return ::testing::AssertionFailure() << "no Queue tab (see " << name << "-queue.png)";
    return ::testing::AssertionSuccess();
}

// The streams of a media file as ffprobe reads them, one map of fields a stream.
std::vector<std::map<std::string, std::string>> probeStreams(const juce::File& file)
{
    const zk::testing::ProcessResult result = zk::testing::run(zk::testing::command(
        zk::testing::words("ffprobe -v error -show_entries "
                           "stream=codec_type,codec_name,codec_tag_string,width,height,nb_frames,sample_rate,channels "
                           "-of compact=p=0"),
        file.getFullPathName().toStdString()));
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
    {
        std::map<std::string, std::string> fields;
        std::istringstream pairs(line);
        for (std::string pair; std::getline(pairs, pair, '|');)
            if (const size_t equals = pair.find('='); equals != std::string::npos)
                fields[pair.substr(0, equals)] = pair.substr(equals + 1);
        if (!fields.empty())
            streams.push_back(fields);
    }
    return streams;
}

juce::File TarnelWindow::clipInMedia(const std::string& made, const std::string& arguments, const std::string& name)
{
    const juce::File source = testClip(made, arguments);
    const juce::File media = account.home.getChildFile("media");
    const juce::File clip = media.getChildFile(name);
    if (!source.existsAsFile() || !media.createDirectory().wasOk() || !source.copyFileTo(clip))
        return {};
    return clip;
}

std::string TarnelWindow::windowNamedAfter(ChildProcess& tarnel, const std::string& start)
{
    if (!tarnel.started())
    {
        ADD_FAILURE() << "the program did not start";
        return {};
    }
    if (const ::testing::AssertionResult logged = waitForLogLine(account.logFile(), "Creating main controller.", tarnel);
        !logged)
    {
        ADD_FAILURE() << logged.message();
        return {};
    }
    const std::string window = findWindow(tarnel, display);
    if (window.empty())
    {
        ADD_FAILURE() << "no window";
        return {};
    }
    const std::string named = waitForWindowName(window, start, display, tarnel);
    if (named.compare(0, start.size(), start) != 0)
    {
        ADD_FAILURE() << "the window is named \"" << named << "\", not after the clip";
        return {};
    }
    return window;
}

// Waits until the file exists or the child ends.
bool waitForFile(const juce::File& file, ChildProcess& child, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!file.existsAsFile() && std::chrono::steady_clock::now() < end)
        if (child.waitFor(50ms))
            break;
    return file.existsAsFile();
}

TEST_F(TarnelWindow, AnHdClipOnItsCommandLineConvertsThroughTheBrowserButtonsAndItsJobShowsDone)
{
    const auto began = std::chrono::steady_clock::now();
    const juce::File clip = clipInMedia("hd clip.mp4",
                                        "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=2 -f lavfi -i "
                                        "sine=frequency=440:duration=2 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -f mp4",
                                        "clip.mp4");
    ASSERT_TRUE(clip.existsAsFile()) << "ffmpeg made no clip";
    const juce::File media = clip.getParentDirectory();

    ChildProcess tarnel({ TARNEL_BINARY, clip.getFullPathName().toStdString() }, account.environment());
    // Open: the window is named after the clip.
    const std::string window = windowNamedAfter(tarnel, "clip");
    ASSERT_FALSE(window.empty());

    juce::String reserved;
    ASSERT_TRUE(queueThroughTheBrowser(tarnel, account.logFile(), window, display, "tarnel-hd-clip", reserved));
    // The default preset keeps the source's folder: beside it, under the name of its kind.
    const juce::File output = media.getChildFile("clip.mov");
    EXPECT_EQ(reserved, output.getFullPathName());
    ASSERT_TRUE(waitForFile(output, tarnel, 60s)) << account.logFile().loadFileAsString();

    // The job's row says "Done" in the accent, with no bar left, and the Queue's own bar is gone.
    Box row;
    const bool done = shotShows("tarnel-hd-clip-done", window, display,
                                [&](const juce::Image& shot, const BrowserLayout& layout) {
                                    if (jobRow(shot, layout, &row) != RowShows::done)
                                        return false;
                                    for (int y = row.bottom() + 1; y < layout.column.bottom(); ++y)
                                        for (int x = layout.column.x; x < layout.column.right(); ++x)
                                            if (const uint32_t c = rgbAt(shot, x, y); c == kAccent || c == kAccentDark)
                                                return false;
                                    return true;
                                },
                                60s);
    EXPECT_TRUE(done) << "no job row showing Done (see tarnel-hd-clip-done.png)";

    // What the job wrote: the TLX video of every frame at the source's size, its sound as 32-bit
    // integers.
    const auto streams = probeStreams(output);
    ASSERT_EQ(streams.size(), 2u);
    const std::map<std::string, std::string> video = streams[0], audio = streams[1];
    EXPECT_EQ(video.at("codec_type"), "video");
    EXPECT_EQ(video.at("codec_tag_string"), "TLD3");
    EXPECT_EQ(video.at("width"), "1920");
    EXPECT_EQ(video.at("height"), "1080");
    EXPECT_EQ(video.at("nb_frames"), "50");
    EXPECT_EQ(audio.at("codec_type"), "audio");
    EXPECT_EQ(audio.at("codec_name"), "pcm_s32le");
    EXPECT_EQ(audio.at("codec_tag_string"), "in32");
    EXPECT_EQ(audio.at("sample_rate"), "44100");
    EXPECT_EQ(audio.at("channels"), "1");

    // No job left: the quit asks nothing.
    ASSERT_TRUE(tarnel.signal(SIGINT));
    ASSERT_TRUE(tarnel.waitFor(kDeadline));
    EXPECT_EQ(tarnel.status(), 0);
    std::printf("[ took    ] %.1f s from the clip to the program's end\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

// The dialog's buttons left to right: on the line of its lower part that holds most of a
// button's face, the runs of that face (its picture behind may hold a stray pixel of it).
std::vector<Box> alertButtons(const juce::Image& shot, const Box& alert)
{
    const auto face = [&](int x, int y) {
        const uint32_t c = rgbAt(shot, x, y);
        return c == kAccentDark || c == kButtonHover;
    };
    int line = -1, most = 0;
    for (int y = alert.bottom() - 3; y > alert.bottom() - 48 && y > alert.y; --y)
    {
        int n = 0;
        for (int x = alert.x; x < alert.right(); ++x)
            n += face(x, y) ? 1 : 0;
        if (n > most)
            most = n, line = y;
    }
    std::vector<Box> buttons;
    if (line < 0)
        return buttons;
    int start = -1, last = -100, count = 0;
    const auto close = [&] {
        if (start >= 0 && count >= 15)
            buttons.push_back({ start, line, last - start + 1, 1 });
    };
    for (int x = alert.x; x < alert.right(); ++x)
    {
        if (!face(x, line))
            continue;
        // Glyphs of the button's text break a run by a few pixels; the gap between buttons is wider.
        if (x - last > 8)
        {
            close();
            start = x, count = 0;
        }
        last = x, ++count;
    }
    close();
    return buttons;
}

int whitePixels(const juce::Image& shot, const Box& area)
{
    int n = 0;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x)
            n += rgbAt(shot, x, y) == 0xffffffu ? 1 : 0;
    return n;
}

// Waits until no visible window matches the criteria, or the child ends.
bool waitUntilNoWindow(const zk::testing::Argv& criteria, const std::string& display, ChildProcess& child)
{
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end)
    {
        const zk::testing::ProcessResult found = zk::testing::run(zk::testing::command(
            std::string("timeout"), std::string("10"), std::string("env"), "DISPLAY=" + display,
            zk::testing::words("xdotool search --onlyvisible"), criteria));
        // xdotool says 1 when nothing matched; a time-out is no answer.
        if (found.status == 1 && found.output.empty())
            return true;
        if (child.waitFor(50ms))
            return false;
    }
    return false;
}

// A quit asked of the real program while its job converts: the dialog comes, whether the close
// button or a signal asked, and "Cancel" keeps the program and the job, the window showing again
// where the dialog was (also when the job ended under it); once the job is done the close button
// ends the program at once.
TEST_F(TarnelWindow, QuittingWhileAJobConvertsAsksAndCancelKeepsTheJobAndWithNoJobItEndsAtOnce)
{
    const auto began = std::chrono::steady_clock::now();
    tntest::ignoreXErrors();
    const tntest::CloseRequests closer(display);
    ASSERT_TRUE(closer.ready());
    // Four minutes: a minute's clip converted here in three seconds, less than two quits took.
    const juce::File clip = clipInMedia("four minute clip.mov",
                                        "-f lavfi -i testsrc2=size=320x180:rate=25:duration=240 -c:v mjpeg -q:v 8 -f mov",
                                        "long.mov");
    ASSERT_TRUE(clip.existsAsFile()) << "ffmpeg made no clip";
    const juce::File media = clip.getParentDirectory();

    ChildProcess tarnel({ TARNEL_BINARY, clip.getFullPathName().toStdString() }, account.environment());
    const std::string window = windowNamedAfter(tarnel, "long");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(closer.takesClose(window)) << "the window does not take the close button's message";

    juce::String reserved;
    ASSERT_TRUE(queueThroughTheBrowser(tarnel, account.logFile(), window, display, "tarnel-long-clip", reserved));
    const juce::File output(reserved);
    EXPECT_EQ(output.getParentDirectory(), media) << reserved;
    ASSERT_TRUE(shotShows("tarnel-long-clip-converting", window, display,
                          [](const juce::Image& shot, const BrowserLayout& layout) {
                              return jobRow(shot, layout) == RowShows::progress;
                          }))
        << "no job row with its bar (see tarnel-long-clip-converting.png)";

    // The second dialog is answered only once the job has ended under it, when nothing else on
    // the window changes.
    const struct
    {
        const char* name;
        std::function<bool()> request;
        bool answerAfterTheJob;
    } requests[] = {
        { "the close button", [&] { return closer.requestClose(window); }, false },
        { "SIGTERM", [&] { return tarnel.signal(SIGTERM); }, true },
    };
    const zk::testing::Argv dialog{ "--name", "^Quit!$" };
    int n = 0;
    for (const auto& r : requests)
    {
        SCOPED_TRACE(r.name);
        const std::string shotName = "tarnel-quit-while-converting-" + std::to_string(++n);
        ASSERT_TRUE(r.request());
        const std::string alert = searchWindow(dialog, display, tarnel);
        ASSERT_FALSE(alert.empty()) << "no dialog; the program " << (tarnel.waitFor(0ms) ? "ended" : "runs on")
                                    << "; its log:\n" << account.logFile().loadFileAsString();
        const std::optional<Box> box = windowBox(alert, display);
        ASSERT_TRUE(box);
        // Drawn: the message in white over the upper part, the two buttons below.
        std::vector<Box> buttons;
        const Box message{ box->x, box->y, box->width, box->height / 2 };
        const auto drawn = [&](const juce::Image& shot) {
            buttons = shot.isValid() ? alertButtons(shot, *box) : std::vector<Box>{};
            return buttons.size() == 2 && whitePixels(shot, message) > 100;
        };
        EXPECT_TRUE(drawn(qntest::takeScreenshotWhen("shell", shotName, drawn, kDeadline)))
            << buttons.size() << " buttons (see " << shotName << ".png)";
        ASSERT_EQ(buttons.size(), 2u);
        // The file's frame count is written as its job ends.
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (r.answerAfterTheJob && std::chrono::steady_clock::now() < end)
        {
            const auto streams = probeStreams(output);
            if (!streams.empty() && streams[0].count("nb_frames") && streams[0].at("nb_frames") == "6000")
                break;
            ASSERT_FALSE(tarnel.waitFor(100ms)) << "the program ended, status " << tarnel.status();
        }
        // "Cancel", the second.
        clickAt(buttons[1].centreX(), buttons[1].y, display);
        ASSERT_TRUE(waitUntilNoWindow(dialog, display, tarnel)) << "the dialog stays";
        // Gone from the screen too: where its button was, the main window shows again.
        const Box cancel = buttons[1];
        const auto uncovered = [&](const juce::Image& shot) {
            return shot.isValid() && alertButtons(shot, *box).empty() &&
                   rgbAt(shot, cancel.centreX(), cancel.y) != kAccentDark;
        };
        EXPECT_TRUE(uncovered(qntest::takeScreenshotWhen("shell", shotName + "-cancelled", uncovered, kDeadline)))
            << "the dialog's picture stays on the screen (see " << shotName << "-cancelled.png)";
    }

    // The job went on to its end, the program with it.
    EXPECT_TRUE(shotShows("tarnel-long-clip-done", window, display,
                          [](const juce::Image& shot, const BrowserLayout& layout) {
                              return jobRow(shot, layout) == RowShows::done;
                          },
                          120s))
        << "no job row showing Done (see tarnel-long-clip-done.png)";
    ASSERT_FALSE(tarnel.waitFor(0ms)) << "the program ended, status " << tarnel.status();
    const auto streams = probeStreams(output);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].at("codec_tag_string"), "TLD3");
    EXPECT_EQ(streams[0].at("width"), "320");
    EXPECT_EQ(streams[0].at("nb_frames"), "6000");

    // No job left: the close button ends the program without a word.
    ASSERT_TRUE(closer.requestClose(window));
    ASSERT_TRUE(tarnel.waitFor(kDeadline)) << "still running; a dialog "
                                           << (searchWindow(dialog, display, tarnel).empty() ? "is not" : "is")
                                           << " showing";
    EXPECT_EQ(tarnel.status(), 0);
    std::printf("[ took    ] %.1f s from the clip to the program's end\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

// The real application object in this process, on the test run's display, with a temporary
// account and the factory presets beside its executable folder.
class TarnelInProcessWindow : public tntest::AccountTest
{
protected:
    void SetUp() override
    {
        const char* env = std::getenv("DISPLAY");
        if (!env || !*env)
            GTEST_SKIP() << "no DISPLAY: the application needs an X server (the test script starts Xvfb)";
        // The program's own run has JUCE's handler; here Xlib's default one would end the process.
        tntest::ignoreXErrors();
        tntest::AccountTest::SetUp();
        const juce::File factory = juce::File(TARNEL_BINARY).getSiblingFile("default").getChildFile("Presets");
        ASSERT_TRUE(factory.getChildFile("Fast.xml").existsAsFile()) << factory.getFullPathName();
        ASSERT_TRUE(factory.copyDirectoryTo(root.getChildFile("app/default/Presets")));
        media = root.getChildFile("media");
        ASSERT_TRUE(media.createDirectory().wasOk());
        app = std::make_unique<tarnel::Tarnel>();
        app->initialise({});
        ASSERT_NE(app->getMainController(), nullptr) << tarnel::Application::getLogFile().loadFileAsString();
    }
    void TearDown() override
    {
        if (app)
        {
            app->shutdown();
            app.reset();
        }
        tntest::AccountTest::TearDown();
    }

    tarnel::MainController& controller() { return *app->getMainController(); }
    juce::StringArray log() const { return logLines(tarnel::Application::getLogFile()); }
    // A copy of a clip in the account's media folder, under another name.
    juce::File place(const juce::File& clip, const juce::String& name)
    {
        const juce::File copy = media.getChildFile(name);
        EXPECT_TRUE(clip.copyFileTo(copy));
        return copy;
    }
    // Runs the message loop until the condition holds, bounded.
    bool until(const std::function<bool()>& done) { return qntest::runLoopUntil(done, 30s); }

    juce::File media;
    std::unique_ptr<tarnel::Tarnel> app;
};

TEST_F(TarnelInProcessWindow, TheControllerComesUpInOrderAndTheCommandLineConvertsOpensOrDoesNothing)
{
    EXPECT_TRUE(inOrder(applicationLines(log()),
                        { "Creating main controller.", "Init render manager", "Setting menu delegates",
                          "Creating conversion planner", "Creating preset inspector", "Creating conversion inspector",
                          "Creating media browser controller", "Creating hotkey handler",
                          "Setting window file drag test", "Attaching main controller delegates",
                          "Attaching main controller param listener", "Registering commands" }));

    const juce::File source = smallClip();
    ASSERT_TRUE(source.existsAsFile()) << "ffmpeg made no clip";
    const juce::File clip = place(source, "clip.mp4");
    const juce::File spaced = place(source, "a b.mp4");
    const juce::String at = clip.getFullPathName();
    tarnel::MediaBin& bin = controller().getMediaBin();
    tarnel::ConversionPlanner& planner = controller().getConversionPlanner();
    const juce::String reservation = "CONVERSIONPLANNER - File reservation added: ";

    // The test conversion: only a whole, valid text puts one item with one destination of that
    // size into Convert; nothing starts.
    const struct
    {
        const char* name;
        juce::String text;
        bool converts;
    } conversions[] = {
        { "a quoted path", "--convertTest --path \"" + at + "\" --preset Fast --width 640 --height 360", false },
        { "a width of 0", "--convertTest --path " + at + " --preset Fast --width 0 --height 360", false },
        { "no height", "--convertTest --path " + at + " --preset Fast --width 640", false },
        { "an unknown preset", "--convertTest --path " + at + " --preset Slowest --width 640 --height 360", false },
        { "a folder", "--convertTest --path " + media.getFullPathName() + " --preset Fast --width 640 --height 360",
          false },
        { "a link is a link", "kestrova:download?f_id=1 --convertTest --path " + at + " --preset Fast --width 640 --height 360",
          false },
        { "a valid one", "--convertTest --height 360 --path " + at + " --preset Fast --width 640", true },
    };
    struct Catcher
    {
    } catcher;
    std::vector<long long> added;
    zk::Observer<Catcher> addedToConvert{ &catcher };
    addedToConvert.when(bin.getConvertCollection().itemAdded).call([&](long long id, std::weak_ptr<media::Item>) {
        added.push_back(id);
    });
    for (const auto& c : conversions)
    {
        SCOPED_TRACE(c.name);
        added.clear();
        controller().handleCommandLine(c.text);
        ASSERT_TRUE(qntest::flushMessages());
        media::Collection& convert = bin.getConvertCollection();
        ASSERT_EQ(convert.size(), c.converts ? 1u : 0u);
        EXPECT_EQ(bin.getViewCollection().size(), 0u);
        EXPECT_EQ(planner.getNumJobs(), 0u);
        if (!c.converts)
        {
            EXPECT_EQ(planner.getNumDestinations(), 0u);
            continue;
        }
        ASSERT_EQ(planner.getNumDestinations(), 1u);
        juce::String reserved;
        for (const juce::String& line : log())
            if (line.contains(reservation))
                reserved = line.fromFirstOccurrenceOf(reservation, false, false);
        EXPECT_EQ(reserved, media.getChildFile("clip.mov").getFullPathName()) << log().joinIntoString("\n");
        ASSERT_EQ(added.size(), 1u);
        const tarnel::ConversionPlanner::Destinations* destinations = planner.findDestinations(added[0]);
        ASSERT_NE(destinations, nullptr);
        ASSERT_EQ(destinations->size(), 1u);
        const auto& settings = destinations->begin()->second;
        ASSERT_TRUE(settings);
        EXPECT_TRUE(settings->customSize);
        ASSERT_TRUE(settings->size.has_value());
        EXPECT_EQ(settings->size->width, 640);
        EXPECT_EQ(settings->size->height, 360);
    }

    // File lists add to View: a quoted path with a blank opens its file, a folder and a missing
    // file are dropped.
    const size_t before = bin.getViewCollection().size();
    controller().handleCommandLine(spaced.getFullPathName().quoted() + " " + media.getFullPathName() + " " +
                                   media.getChildFile("missing.mp4").getFullPathName());
    EXPECT_EQ(bin.getViewCollection().size(), before + 1);
    controller().handleCommandLine(at);
    EXPECT_EQ(bin.getViewCollection().size(), before + 2);
    // The Open dialog's choice replaces View.
    controller().openFiles(tarnel::CollectionID::View, { clip }, true);
    EXPECT_EQ(bin.getViewCollection().size(), 1u);
    // Files dropped on Queue land in View, and View's tab shows.
    controller().openFiles(tarnel::CollectionID::Queue, { spaced }, false);
    EXPECT_EQ(bin.getViewCollection().size(), 2u);
    EXPECT_EQ(bin.getQueueCollection().size(), 0u);
    EXPECT_TRUE(until([&] { return controller().getMediaBrowser().getCurrentCollection() == tarnel::CollectionID::View; }));

    // The View menu's player entries are ticked as the player preferences stand.
    qn::VideoPlayerPreferences& player = controller().getApplication().videoPlayerPreferences;
    const auto ticked = [&](const juce::String& name) {
        const juce::PopupMenu menu = controller().createViewMenu();
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().text == name)
                return zk::optional<bool>(it.getItem().isTicked);
        return zk::optional<bool>();
    };
    for (const bool on : { true, false, true })
    {
        SCOPED_TRACE(on);
        player.showTransparency->setValue(on, zk::ValueChangeInfo());
        EXPECT_EQ(ticked("Show Transparency"), zk::optional<bool>(on));
    }

    // Once shutting down, the player's source changes change nothing: not the layout, not the
    // window's name.
    tarnel::MainWindow& window = *static_cast<tarnel::MainWindow*>(app->getMainWindow());
    window.getMainView().setLayout(tarnel::MainView::Queue);
    window.setName("kept");
    controller().prepareForShutdown();
    controller().getPlayerController().getPlayer().bindingChanged();
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_EQ(window.getMainView().getLayout(), tarnel::MainView::Queue);
    EXPECT_EQ(window.getName(), "kept");
}


// Files dropped on the window and on a tree while conversions run: the drops are imported on the
// core library's workers, and the collections, the planner and the browser change on the message
// thread only (the ThreadSanitizer stage runs this test too).
TEST_F(TarnelInProcessWindow, FilesDroppedOnTheWindowWhileConversionsRunLandInView)
{
    const juce::File source = smallClip();
    ASSERT_TRUE(source.existsAsFile()) << "ffmpeg made no clip";
    const juce::File clip = place(source, "converted.mp4");
    tarnel::MediaBin& bin = controller().getMediaBin();
    tarnel::ConversionPlanner& planner = controller().getConversionPlanner();

    struct Catcher
    {
    } catcher;
    std::vector<long long> added;
    zk::Observer<Catcher> addedToConvert{ &catcher };
    addedToConvert.when(bin.getConvertCollection().itemAdded).call([&](long long id, std::weak_ptr<media::Item>) {
        added.push_back(id);
    });
    controller().handleCommandLine("--convertTest --path " + clip.getFullPathName() + " --preset Fast --width 320 --height 180");
    ASSERT_EQ(added.size(), 1u);
    const tarnel::ConversionPlanner::Destinations* destinations = planner.findDestinations(added[0]);
    ASSERT_TRUE(destinations && destinations->size() == 1u);
    ASSERT_EQ(planner.execute({ destinations->begin()->first }).size(), 1u);

    tarnel::MainWindow& window = *static_cast<tarnel::MainWindow*>(app->getMainWindow());
    tarnel::MainView& view = window.getMainView();
    zk::Signal<tarnel::CollectionID, juce::StringArray>& treeDrops =
        window.collectionFilesDroppedSignal ? *window.collectionFilesDroppedSignal
                                            : view.mediaBrowserView.collectionFilesDroppedSignal;
    // Dropped on the window elsewhere, the files replace the shown tab's (View's); dropped on its
    // tree, they add to it.
    const juce::File first = place(source, "dropped 1.mp4");
    window.filesDroppedSignal(juce::StringArray{ first.getFullPathName() });
    // Workers take drops in any order: the replacing one lands first.
    ASSERT_TRUE(until([&] { return bin.getViewCollection().containsFile(first); }));
    std::vector<juce::File> more;
    for (int i = 2; i <= 4; ++i)
    {
        more.push_back(place(source, "dropped " + juce::String(i) + ".mp4"));
        treeDrops(tarnel::CollectionID::View, juce::StringArray{ more.back().getFullPathName() });
    }
    EXPECT_TRUE(until([&] { return bin.getViewCollection().size() == 4u; })) << bin.getViewCollection().size();
    for (const juce::File& file : more)
        EXPECT_TRUE(bin.getViewCollection().containsFile(file)) << file.getFullPathName();
    // Not into Convert or Queue, and the job goes on to its end.
    EXPECT_EQ(bin.getConvertCollection().size(), 0u);
    EXPECT_TRUE(qntest::runLoopUntil([&] { return planner.getNumActiveJobs() == 0; }, 120s));
}



// Quitting asks only while a job runs: "Quit!" with "Quit" and "Cancel", and "Cancel" keeps the
// job; with no job it says yes at once.
TEST_F(TarnelInProcessWindow, QuittingAsksOnlyWhileAJobRunsAndCancelKeepsTheJob)
{
    // Whatever alert shows: its title and buttons, then a press of the named button.
    struct Answer
    {
        juce::String title;
        juce::String message;
        juce::StringArray buttons;
        bool shown = false;
    };
    auto answerWith = [](const juce::String& button, Answer& answer) {
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [button, &answer, weak = std::weak_ptr<std::function<void()>>(poll)] {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Desktop::getInstance().getComponent(i)))
                    if (alert->isShowing())
                    {
                        answer.shown = true;
                        answer.title = alert->getName();
                        // JUCE keeps the message for screen readers as "<title>. <message>".
                        answer.message =
                            alert->getDescription().fromFirstOccurrenceOf(alert->getName() + ". ", false, false);
                        screenshot("quit-while-converting", std::getenv("DISPLAY"));
                        for (juce::Component* child : alert->getChildren())
                            if (auto* b = dynamic_cast<juce::Button*>(child))
                            {
                                answer.buttons.add(b->getButtonText());
                                if (b->getButtonText() == button)
                                    b->triggerClick();
                            }
                        return;
                    }
            if (const auto again = weak.lock())
                juce::Timer::callAfterDelay(50, *again);
        };
        juce::Timer::callAfterDelay(50, *poll);
        return poll;
    };

    // No job: no alert, the answer is yes.
    EXPECT_TRUE(controller().confirmQuit());

    const juce::File source = testClip("long clip.mov", "-f lavfi -i testsrc2=size=320x180:rate=25:duration=60 -c:v "
                                                        "mjpeg -q:v 8 -f mov");
    ASSERT_TRUE(source.existsAsFile()) << "ffmpeg made no clip";
    const juce::File clip = place(source, "long.mov");
    tarnel::MediaBin& bin = controller().getMediaBin();
    tarnel::ConversionPlanner& planner = controller().getConversionPlanner();
    struct Catcher
    {
    } catcher;
    std::vector<long long> added;
    zk::Observer<Catcher> addedToConvert{ &catcher };
    addedToConvert.when(bin.getConvertCollection().itemAdded).call([&](long long id, std::weak_ptr<media::Item>) {
        added.push_back(id);
    });
    controller().handleCommandLine("--convertTest --path " + clip.getFullPathName() + " --preset Fast --width 320 --height 180");
    ASSERT_EQ(added.size(), 1u);
    const tarnel::ConversionPlanner::Destinations* destinations = planner.findDestinations(added[0]);
    ASSERT_TRUE(destinations && destinations->size() == 1u);
    ASSERT_EQ(planner.execute({ destinations->begin()->first }).size(), 1u);
    ASSERT_EQ(planner.getNumActiveJobs(), 1u);

    Answer answer;
    const auto cancelling = answerWith("Cancel", answer);
    EXPECT_FALSE(controller().confirmQuit());
    EXPECT_TRUE(answer.shown);
    EXPECT_EQ(answer.title, "Quit!");
    EXPECT_EQ(answer.message, "Currently converting 1 files, are you sure you want to quit?");
    EXPECT_EQ(answer.buttons, (juce::StringArray{ "Quit", "Cancel" }));
    EXPECT_EQ(planner.getNumActiveJobs(), 1u);

    Answer again;
    const auto quitting = answerWith("Quit", again);
    EXPECT_TRUE(controller().confirmQuit());
    EXPECT_TRUE(again.shown);
}

// A footage link handed to the running program, the test conversion's words after it: it is a
// link. The download dialog shows when the footage service answers and stays or goes hidden when
// it fails; nothing goes to Convert either way.
TEST_F(TarnelInProcessWindow, ALinkShowsTheDownloadDialogOnlyWhileTheFootageServiceAnswers)
{
    const juce::File source = smallClip();
    ASSERT_TRUE(source.existsAsFile()) << "ffmpeg made no clip";
    const juce::File clip = place(source, "clip.mp4");
    const juce::var footage = footagetest::body(
        R"([{"supplier": "s", "name": "Clouds", "ffo_id": 7, "format_short": "HD", "encoding": "MOV", "ffi_id": 1}])");
    const struct
    {
        const char* name;
        juce::var answer;
        bool shows;
    } steps[] = {
        { "the service fails", footagetest::body("down", 500), false },
        { "the service answers", footage, true },
        { "its answer is no footage list", footagetest::body("<html>"), false },
        { "the service answers again", footage, true },
    };
    juce::Array<juce::var> sequence;
    for (const auto& step : steps)
        sequence.add(step.answer);
    const std::string target = "/api.php?endpoint=footage&f_id=1";
    footagetest::FootageServer server(
        { { target, footagetest::answer({ { "sequence", sequence } }) }, { "*", footagetest::body("[]") } });
    if (!server.ready())
        GTEST_SKIP() << "python3 cannot start the loopback server here";
    const std::string base = server.base();
    tarnel::setFootageEndpoints({ base + "/api.php?endpoint=footage", base + "/api.php?endpoint=filenames",
                                  base + "/gfx/footage/", base + "/shop/download.php" });
    struct Forget
    {
        ~Forget() { tarnel::setFootageEndpoints({}); }
    } forget;

    tarnel::MainWindow& window = *static_cast<tarnel::MainWindow*>(app->getMainWindow());
    tarnel::MainView& view = window.getMainView();
    tarnel::DownloadPopup& popup = view.downloadPopup;
    // Blanks divide nothing in a link: the words after it join the last value, here the footage
    // id's, read by its leading digits (a session holding them would be refused).
    const juce::String link = "kestrova:download?php_sessid=abc&ffo_id=7&f_id=1 --convertTest --path " +
                              clip.getFullPathName() + " --preset Fast --width 640 --height 360";
    // The dialog's background at 0.98 over the empty state's black, its title in its colour.
    const juce::Colour background = juce::Colours::black.overlaidWith(juce::Colour(0xff273838).withAlpha(0.98f));
    const auto dialogShows = [&](const juce::Image& shot, const juce::Rectangle<int>& at) {
        for (const auto& p : { juce::Point<int>(10, 300), juce::Point<int>(340, 560), juce::Point<int>(5, 40) })
        {
            const juce::Colour c = shot.getPixelAt(at.getX() + p.x, at.getY() + p.y);
            if (std::abs(c.getRed() - background.getRed()) > 2 || std::abs(c.getGreen() - background.getGreen()) > 2 ||
                std::abs(c.getBlue() - background.getBlue()) > 2)
                return false;
        }
        int title = 0;
        for (int y = 17; y < 34; ++y)
            for (int x = 31; x < 319; ++x)
                title += (shot.getPixelAt(at.getX() + x, at.getY() + y).getARGB() & 0xffffffu) == 0x53d9eeu ? 1 : 0;
        return title > 10;
    };
    int step = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        ++step;
        controller().handleCommandLine(link);
        ASSERT_TRUE(qntest::flushMessages());
        // Asked once more, for that footage.
        int asked = 0;
        for (const footagetest::LoggedRequest& request : server.requests())
            asked += request.line == "GET " + target + " HTTP/1.1" ? 1 : 0;
        EXPECT_EQ(asked, step) << [&] {
            juce::StringArray said;
            for (const juce::String& line : log())
                if (line.contains("FOOTAGE"))
                    said.add(line);
            return said.joinIntoString("\n");
        }();
        EXPECT_EQ(popup.isVisible(), s.shows);
        EXPECT_EQ(popup.isCurrentlyModal(false), s.shows);
        EXPECT_EQ(controller().getMediaBin().getConvertCollection().size(), 0u);
        EXPECT_EQ(controller().getConversionPlanner().getNumDestinations(), 0u);
        ASSERT_FALSE(popup.getBounds().isEmpty());
        const juce::Rectangle<int> at = popup.getScreenBounds();
        const std::string name = "download-link-" + std::to_string(step);
        const juce::Image shot = qntest::takeScreenshotWhen(
            "shell", name, [&](const juce::Image& image) { return image.isValid() && dialogShows(image, at) == s.shows; });
        ASSERT_TRUE(shot.isValid()) << "import -window root failed";
        EXPECT_EQ(dialogShows(shot, at), s.shows) << "see " << name << ".png";
    }
    view.setDownloadPopupVisible(false);
}

} // namespace
