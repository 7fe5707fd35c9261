// Crash reporting: a child process that crashes leaves its report, the next start adds the log
// copy, the report is read back as outside input, zipped, and sent only with consent to a
// loopback server of the test.

#include "tarnel/shell/tests/ShellTestSupport.h"
#include "tarnel/shell/tests/Screenshots.h"
#include "tarnel/shell/window/TNMainWindow.h"

#include "qn/app/QNCrashReporting.h"
#include "qn/app/QNProcessLauncher.h"
#include "qn/app/tests/MalformedUtf8.h"
#include "core/tests/LogCapture.h"
#include "testing/ZKTestProcess.h"
#include "qn/widgets/tests/JuceLoop.h"

#include <cstdlib>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace tntest {
// Called by the tests that open windows, after the DISPLAY check and before the first window is
// made.
void ignoreXErrors();
}

namespace {

using namespace std::chrono_literals;
using zk::testing::Argv;

// The Part's crash attributes in their order.
const std::vector<std::string> attributeKeys = {
    "kestrovaApplication", "kestrovaVersion", "kestrovaRevision", "os",       "os64Bit",  "numCpus",
    "cpuMhz",              "cpuVendor",       "ramMB",            "gpuVendor", "gpuModel", "gpuOpenglVersion",
};

// JUCE gives an empty string for a file that is missing or cannot be read, so an absent file shows
// up in the caller's check as wrong text, not as an error here.
std::string readText(const juce::File& file)
{
    return file.loadFileAsString().toStdString();
}

// Lines a python3 snippet prints about a file (json and zipfile read what we wrote).
std::vector<std::string> pythonLines(const std::string& program, const juce::File& file)
{
    // The path is an argument of its own and reaches the snippet as sys.argv[1]. It is never
    // pasted into the program text, so spaces or quotes in it need no escaping.
    const zk::testing::ProcessResult result =
        zk::testing::run(Argv{ "python3", "-c", program, file.getFullPathName().toStdString() });
    std::vector<std::string> lines;
    juce::StringArray split;
    split.addLines(juce::String(result.output));
    split.removeEmptyStrings();
    for (const juce::String& line : split)
        lines.push_back(line.toStdString());
    return lines;
}

// printf's "%f" in MB: digits, a point, six decimals.
bool isFigure(const std::string& line, const std::string& label)
{
    // 11 is the shortest figure with its unit: one digit, the point, six decimals and " MB", as in
    // "1.000000 MB". The length test has to come before the look at the last three characters,
    // which would start before the beginning of a shorter line.
    if (line.compare(0, label.size(), label) != 0 || line.size() < label.size() + 11 ||
        line.compare(line.size() - 3, 3, " MB") != 0)
        return false;
    // What is left between label and unit: "1.000000 MB" gives "1.000000", where the point is at 1
    // and 8 - 1 - 1 leaves the six decimals.
    const std::string number = line.substr(label.size(), line.size() - label.size() - 3);
    const size_t point = number.find('.');
    if (point == std::string::npos || point == 0 || number.size() - point - 1 != 6)
        return false;
    // Everything but the first point must be a digit, so a sign, a second point or an exponent
    // fails. The value itself is not judged, as it differs from machine to machine.
    for (size_t i = 0; i < number.size(); ++i)
        if (i != point && (number[i] < '0' || number[i] > '9'))
            return false;
    return true;
}

// Accepts exactly the six lines the child writes, each ended by a newline. Bytes left over from an
// older, longer file would add text after the last newline and fail, which the second crash round
// relies on.
bool isMemoryText(const std::string& text)
{
    juce::StringArray lines;
    lines.addTokens(juce::String(text), "\n", "");
    // Splitting at each newline yields one more token than there are lines: six lines give seven
    // tokens, the last one empty. A missing final newline gives six tokens and is refused.
    return lines.size() == 7 && lines[6].isEmpty() &&
           isFigure(lines[0].toStdString(), "Available system memory : ") &&
           isFigure(lines[1].toStdString(), "Used system memory      : ") &&
           isFigure(lines[2].toStdString(), "Max memory              : ") && lines[3] == "Vram history: (new->old)" &&
           lines[4] == "Max MB: Unknown" && lines[5] == "Used History MB: Unknown";
}

// Python walks a JSON object's keys in the order of the file, so comparing the printed lines with
// attributeKeys checks the order as well as the names.
const char* const jsonKeys = "import json,sys\nfor k in json.load(open(sys.argv[1])): print(k)";
// Reading each entry unpacks it and checks its CRC, so a damaged entry raises an error instead of
// printing its line. The length is the unpacked one: the log of writeReport prints as
// "lastCrash.log 11".
const char* const zipEntries =
    "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\nfor n in z.namelist(): print(n, len(z.read(n)))";

// The share of the window's pixels that a screenshot shows as the window paints them into an image;
// the loop runs until it reaches 0.995, or 30 s. The screenshot is kept in test-output/shell/.
double shareOnScreen(juce::Component& window, const char* name, const char* display)
{
    // Taken once, in screen coordinates, so the window must stay where it is while the loop runs.
    // The screenshot is of the whole screen, and this position is what leads from a window pixel
    // to its screen pixel.
    const juce::Rectangle<int> bounds = window.getScreenBounds();
    const juce::File output = juce::File(ZK_TEST_OUTPUT_DIR).getChildFile("shell");
    double share = 0;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (share < 0.995 && std::chrono::steady_clock::now() < end)
    {
        // The condition never holds, so this just runs the message loop for 200 ms. Without it the
        // window would get no chance to paint before the next screenshot.
        qntest::runLoopUntil([] { return false; }, 200ms);
        // Painted anew on each turn, as the window may have changed since the last one. A scale of
        // 1 keeps one image pixel for one screen pixel, whatever the display's scaling.
        const juce::Image painted = window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f);
        const juce::Image::BitmapData pixels(painted, juce::Image::BitmapData::readOnly);
        const tntest::Screenshot shot = tntest::screenshot(output, name, display);
        EXPECT_FALSE(shot.pixels.empty()) << "import -window root failed";
        // A window that sticks out of the screen would make the loop below read outside the
        // screenshot. The 0 returned is under the callers' limit, so they fail too.
        if (shot.pixels.empty() || !juce::Rectangle<int>(0, 0, int(shot.width), int(shot.height)).contains(bounds))
            return 0;
        size_t same = 0;
        for (int y = 0; y < bounds.getHeight(); ++y)
            for (int x = 0; x < bounds.getWidth(); ++x)
            {
                const juce::Colour want = pixels.getPixelColour(x, y);
                const auto got = shot.at(uint32_t(bounds.getX() + x), uint32_t(bounds.getY() + y));
                // Each channel may differ by up to 8 levels, so a painted 200 matches 192 to 208
                // on the screen. The whole condition counts as 1 or 0 in the sum, and one channel
                // out of range is enough for 0.
                same += std::abs(int(got[0]) - want.getRed()) <= 8 && std::abs(int(got[1]) - want.getGreen()) <= 8 &&
                        std::abs(int(got[2]) - want.getBlue()) <= 8;
            }
        // For a window of 400 by 300 there are 120000 pixels, and 0.995 leaves room for 600 that
        // differ, such as a mouse pointer over it.
        share = double(same) / double(bounds.getWidth() * bounds.getHeight());
    }
    return share;
}

// Runs the crashing program as a child whose home, data, config and runtime folders all lie in one
// temporary folder. Nothing of the real user's is read or written, and the test process itself
// survives each crash.
class CrashChild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = tntest::makeTemporaryFolder("tarnel-crash");
        ASSERT_TRUE(root.isDirectory());
        env = { "HOME=" + path("home"), "XDG_DATA_HOME=" + path("data"), "XDG_CONFIG_HOME=" + path("config"),
                "XDG_RUNTIME_DIR=" + path("runtime"),
                // Our handlers run, not the sanitizer's, on our alternate stacks, not the sanitizer's
                // own; a crashed process has no leaks to report.
                "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
                "allow_user_segv_handler=1:use_sigaltstack=0:detect_leaks=0" };
        // The same four names as in the environment above; a name changed in one place must change
        // in the other.
        for (const char* name : { "home", "data", "config", "runtime" })
            root.getChildFile(name).createDirectory();
        // The default folder follows XDG_DATA_HOME, so this process has to see the child's value
        // while it asks. The setting ends with SetUp; a test that needs it in this process sets it
        // again.
        tntest::ScopedEnv data("XDG_DATA_HOME", path("data"));
        folder = qn::CrashReportBinding::defaultFolder();
    }
    void TearDown() override { root.deleteRecursively(); }

    std::string path(const char* name) const { return root.getChildFile(name).getFullPathName().toStdString(); }

    // The child's exit status; -1 when it did not end within 30 s.
    int runChild(const Argv& words)
    {
        zk::testing::ChildProcess child(zk::testing::command(Argv{ TARNEL_CRASH_CHILD }, words), env);
        // A child that could not be started gives -1 as well. The tests expect 0 or 128 plus a
        // signal number, so -1 can never pass for either.
        if (!child.started() || !child.waitFor(30s))
            return -1;
        return child.status();
    }

    // Searches all the redirected folders, so it does not depend on which of them holds the log.
    // With no log it returns an empty File, whose exists() is false and whose text is empty.
    juce::File logFile() const
    {
        const juce::Array<juce::File> logs = root.findChildFiles(juce::File::findFiles, true, "* log.txt");
        return logs.isEmpty() ? juce::File() : logs.getFirst();
    }

    juce::File root, folder;
    std::vector<std::string> env;
};

// Each case crashes the child, checks what the crash alone left behind, then runs a plain start
// and checks what that added. The flags in a case choose both the child's options and the files
// expected afterwards.
TEST_F(CrashChild, ACrashLeavesItsReportAndTheNextStartAddsTheLogCopy)
{
    const struct
    {
        const char* signalName;
        int number;
        bool attributes, log;
    } cases[] = {
        { "segv", SIGSEGV, true, true },
        { "abort", SIGABRT, true, true },
        { "segv", SIGSEGV, false, true },
        { "abort", SIGABRT, true, false },
        // Out of stack on a worker thread: the handler runs on that thread's own alternate stack.
        { "overflow-engine", SIGSEGV, true, true },
        { "overflow-juce", SIGSEGV, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.signalName << (c.attributes ? "" : ", no attributes")
                                          << (c.log ? "" : ", no log"));
        // The report folder and the log of the case before must go first, or a "no attributes" or
        // "no log" case would find files it did not make.
        folder.deleteRecursively();
        if (juce::File log = logFile(); log.exists())
            log.deleteFile();
        Argv words{ "crash", c.signalName };
        if (!c.attributes)
            words.push_back("--no-attributes");
        if (!c.log)
            words.push_back("--no-log");

        // Twice: the second crash replaces what the first left, old bytes and all.
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round == 0 ? "first crash" : "second crash");
            // All report files there are now hold "old", so a file that the second crash failed to
            // rewrite would still exist but fail the content checks. The log copy among them must
            // even be gone after the crash.
            if (round == 1)
                for (const juce::File& file : folder.findChildFiles(juce::File::findFiles, false, "lastCrash.*"))
                    file.replaceWithText("old");
            // A death by signal is expected as 128 plus the signal's number: on Linux 139 for
            // SIGSEGV (11) and 134 for SIGABRT (6). An ordinary exit with 0 or 1 therefore does
            // not count as a crash.
            ASSERT_EQ(runChild(words), 128 + c.number);
            EXPECT_EQ(folder.getChildFile("lastCrash.info").existsAsFile(), c.attributes);
            if (c.attributes)
            {
                EXPECT_EQ(pythonLines(jsonKeys, folder.getChildFile("lastCrash.info")), attributeKeys);
            }
            // Checked in every case: the memory file depends neither on the attributes nor on the
            // log.
            const std::string memory = readText(folder.getChildFile("lastCrash.mem.txt"));
            EXPECT_TRUE(isMemoryText(memory)) << memory;
            // The log is copied at the next start, not in the crashing process.
            EXPECT_FALSE(folder.getChildFile("lastCrash.log").exists());

            const juce::File log = logFile();
            // Read before the next start runs, so the comparison below is with the log as the
            // crash left it and not with anything a later start may write. Without a log this is
            // empty and is not used.
            const juce::String logBytes = log.loadFileAsString();
            ASSERT_EQ(runChild({ "start" }), 0);
            EXPECT_EQ(folder.getChildFile("lastCrash.log").existsAsFile(), c.log);
            if (c.log)
            {
                EXPECT_TRUE(logBytes.contains("The child is about to crash."));
                EXPECT_EQ(folder.getChildFile("lastCrash.log").loadFileAsString(), logBytes);
            }
            // Holds in the cases without a log too: the start clears the marker whether or not
            // there was a log to copy.
            EXPECT_FALSE(folder.getChildFile("crash.pending").exists());
        }
    }
}

// Threads started after the crash reporting run with an alternate stack of their own, which goes
// when the thread ends.
TEST_F(CrashChild, EveryThreadStartedAfterwardsHasAnAlternateStackFreedAtItsEnd)
{
    // Started directly and not through runChild, because the test needs the child's output as well
    // as its status.
    zk::testing::ChildProcess child(zk::testing::command(Argv{ TARNEL_CRASH_CHILD }, Argv{ "stacks" }), env,
                                    zk::testing::Output::Capture);
    ASSERT_TRUE(child.started());
    for (const char* kind : { "engine", "juce" })
    {
        SCOPED_TRACE(kind);
        // The child must print one line for each kind in this order, the first being "engine
        // 262144 freed". A different size, a missing "freed" or swapped lines all fail.
        EXPECT_EQ(child.readLine(60s), std::string(kind) + " 262144 freed");
    }
    ASSERT_TRUE(child.waitFor(60s));
    EXPECT_EQ(child.status(), 0);
}

// A start after a crash, in this process: the main window, then the crash reporting, whose timer
// brings the details window to the front once start-up has finished. The screen inside the
// details window's bounds is what the window paints into an image (kept for review in
// test-output/shell/).
TEST_F(CrashChild, TheDetailsWindowShowsInFrontOfTheMainWindowAfterACrash)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no DISPLAY: the windows need an X server (the test script starts Xvfb)";
    tntest::ignoreXErrors();
    // The crash has to come first: it leaves the report in the child's data folder, and the next
    // line points this process at the same folder so that the crash reporting below finds it.
    ASSERT_EQ(runChild({ "crash", "segv" }), 128 + SIGSEGV);
    tntest::ScopedEnv data("XDG_DATA_HOME", path("data"));
    // Made before the windows and the reporting, and so destroyed after them. JUCE components must
    // not outlive the initialiser.
    juce::ScopedJuceInitialiser_GUI juce;
    tarnel::MainWindow main("Tarnel", std::make_shared<zk::Param<bool>>("Show Playlist", false));
    // The main window is large, centred and visible before the reporting exists. A details window
    // left behind it would be covered, and its share of matching pixels would stay low.
    main.centreWithSize(1280, 720);
    main.setVisible(true);
    auto attributes = std::make_shared<juce::DynamicObject>();
    qn::CrashReporting reporting("Tarnel", "test", attributes);
    // There is no window until the timer has made one, so the pointer is tested before isShowing()
    // at every turn of the loop.
    ASSERT_TRUE(qntest::runLoopUntil(
        [&] { return reporting.getDetailsWindow() && reporting.getDetailsWindow()->isShowing(); }, 30s));
    // Good only until the answer below: after "Don't Send" the reporting gives up the window, and
    // this reference must not be used again.
    qn::CrashDetailsWindow& details = *reporting.getDetailsWindow();
    const double share = shareOnScreen(details, "crash-details-window", display);
    EXPECT_GE(share, 0.995) << "share of the details window's pixels on the screen as it paints them";
    // No report address is set: nothing could send it.
    EXPECT_FALSE(details.getSendButton().isShowing());
    EXPECT_TRUE(details.getShowFilesButton().isShowing());
    // triggerClick only posts a message, so the click takes effect while the loop on the next line
    // runs.
    details.getDontSendButton().triggerClick();
    ASSERT_TRUE(qntest::runLoopUntil([&] { return reporting.getDetailsWindow() == nullptr; }, 30s));
    EXPECT_FALSE(folder.getChildFile("lastCrash.info").exists());
}

// The report read back, zipped and sent, against a folder of the test's own.
class CrashReport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = tntest::makeTemporaryFolder("tarnel-report");
        folder = root.getChildFile("crashes");
        // The weak pointer is empty, as these tests have no live attributes; they write the report
        // files by hand.
        binding = std::make_unique<qn::CrashReportBinding>(folder, std::weak_ptr<juce::DynamicObject>());
        writeReport();
    }
    // Puts back a complete, readable report. Tests with several cases call it at the start of each
    // one, because the case before has deleted or spoiled the set.
    void writeReport()
    {
        folder.getChildFile("lastCrash.info").replaceWithText("{\"kestrovaApplication\": \"Tarnel\"}");
        folder.getChildFile("lastCrash.log").replaceWithText("a log line\n");
        // These two lines are enough for the report to be read. isMemoryText, which wants all six,
        // is for what the crashing child writes.
        folder.getChildFile("lastCrash.mem.txt")
            .replaceWithText("Available system memory : 1.000000 MB\nVram history: (new->old)\n");
    }
    void TearDown() override
    {
        binding.reset();
        root.deleteRecursively();
    }

    // Lists every lastCrash file, the zip included, by name. Folder listings come in no fixed
    // order, so the names are sorted before they are compared.
    juce::StringArray crashFiles() const
    {
        juce::StringArray names;
        for (const juce::File& file : folder.findChildFiles(juce::File::findFiles, false, "lastCrash.*"))
            names.add(file.getFileName());
        names.sort(false);
        return names;
    }

    // Declared first and so destroyed last, after the binding.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File root, folder;
    std::unique_ptr<qn::CrashReportBinding> binding;
};

TEST_F(CrashReport, TheAttachmentZipsTheReportFilesUnderTheirNamesAndReplacesAnOldZip)
{
    // The old zip matches the lastCrash names too. If it were taken for a part of the report, the
    // entries below would be four instead of three.
    folder.getChildFile("lastCrash.zip").replaceWithText("an old zip, never to be added to itself");
    const std::optional<qn::CrashReportBinding::Files> files = binding->readReport();
    ASSERT_TRUE(files);
    // The zip holds the log with the user's paths: the user's alone, whatever the umask.
    const mode_t savedMask = ::umask(022);
    // The first round replaces the text file that only poses as a zip, the second a real zip from
    // the round before.
    for (int round = 0; round < 2; ++round)
    {
        const std::optional<juce::MemoryBlock> zip = binding->attachment(*files);
        struct stat status = {};
        ASSERT_EQ(::stat(folder.getChildFile("lastCrash.zip").getFullPathName().toRawUTF8(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        ASSERT_TRUE(zip);
        juce::MemoryBlock onDisk;
        ASSERT_TRUE(folder.getChildFile("lastCrash.zip").loadFileAsData(onDisk));
        EXPECT_EQ(*zip, onDisk);
        // One line per file, with its size on disk, in the order of the names: the same form that
        // zipEntries prints.
        std::vector<std::string> expected;
        for (const char* name : { "lastCrash.info", "lastCrash.log", "lastCrash.mem.txt" })
            expected.push_back(std::string(name) + " " + std::to_string(folder.getChildFile(name).getSize()));
        EXPECT_EQ(pythonLines(zipEntries, folder.getChildFile("lastCrash.zip")), expected);
    }
    ::umask(savedMask);
    // Looks for names that start with a dot, which the listing of lastCrash files would miss.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, ".*").size(), 0) << "a temporary file is left";
}

// A file in the folder whose name is not well-formed UTF-8 is none of the report's: the report
// reads as if it were not there, and the file is left alone.
TEST_F(CrashReport, NamesThatAreNotWellFormedAreNoneOfTheReport)
{
    // The paths stay plain byte strings and go straight to the system calls, since a juce::String
    // is not meant to hold malformed text and might change the name.
    std::vector<std::string> made;
    for (const qntest::MalformedUtf8& form : qntest::malformedUtf8())
    {
        const std::string name = qntest::malformedText(form);
        made.push_back(folder.getFullPathName().toStdString() + "/lastCrash." + name);
        // Only the name matters here, so the file is created empty and closed at once.
        const int fd = ::open(made.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const std::optional<qn::CrashReportBinding::Files> files = binding->readReport();
    std::vector<std::string> names;
    // If nothing was read, the empty default makes the comparison below fail with a clear list
    // instead of using an optional without a value.
    for (const auto& [name, bytes] : files.value_or(qn::CrashReportBinding::Files()))
        names.push_back(name.toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{ "lastCrash.info", "lastCrash.log", "lastCrash.mem.txt" }));
    for (const std::string& path : made)
    {
        EXPECT_EQ(::access(path.c_str(), F_OK), 0) << testing::PrintToString(path);
        // Gone before the folder is listed again.
        ::unlink(path.c_str());
    }
}

// Each case spoils one file of a good set. The reader must refuse the whole set, log which file
// was at fault, show no window and delete all the files, the two sound ones included.
TEST_F(CrashReport, ALinkAnOversizedOrADamagedFileDeletesTheSetUnsent)
{
    // Lies beside the crash folder and not in it, to show that deleting the link leaves its target
    // alone.
    const juce::File outside = root.getChildFile("outside.txt");
    const struct
    {
        const char* name;
        std::function<void()> spoil;
        const char* why;
    } cases[] = {
        { "a link to a file outside",
          [&] {
              // The real log must go first, as symlink fails when the name is already taken.
              folder.getChildFile("lastCrash.log").deleteFile();
              ASSERT_EQ(::symlink(outside.getFullPathName().toRawUTF8(),
                                  folder.getChildFile("lastCrash.log").getFullPathName().toRawUTF8()),
                        0);
          },
          "lastCrash.log is a symbolic link" },
        { "100 MB of info",
          [&] {
              const int fd = ::open(folder.getChildFile("lastCrash.info").getFullPathName().toRawUTF8(),
                                    O_WRONLY | O_TRUNC);
              ASSERT_GE(fd, 0);
              // Extends the emptied file to 104857600 bytes without writing any data, so the size
              // limit is passed at hardly any cost in disk space or time.
              EXPECT_EQ(::ftruncate(fd, 100 * 1024 * 1024), 0);
              ::close(fd);
          },
          "lastCrash.info is larger than 16 MB" },
        { "info that is no JSON object",
          [&] { folder.getChildFile("lastCrash.info").replaceWithText("[1, 2"); },
          "lastCrash.info is not a JSON object" },
        { "info whose text is not well-formed UTF-8",
          [&] {
              // Apart from the malformed bytes this is a proper JSON object with the usual key, so
              // it is the text that gets it refused. It is written as raw data, since going
              // through a juce::String could alter those bytes.
              const std::string info = "{\"kestrovaApplication\": \"T\xC0\x80\xC0\x80\xE0\x80\x80\x80\x80\xC0\x80\"}";
              folder.getChildFile("lastCrash.info").replaceWithData(info.data(), info.size());
          },
          "lastCrash.info is not a JSON object" },
        { "a memory file whose text is not well-formed UTF-8",
          [&] {
              // Starts like a real memory file, so a check of the beginning alone would let it
              // through.
              const std::string mem = "Available system memory : 12\xC0\x80\xC0\x80\xC0\x80\xC0\x80\xC0\x80 GB";
              folder.getChildFile("lastCrash.mem.txt").replaceWithData(mem.data(), mem.size());
          },
          "lastCrash.mem.txt is damaged" },
        { "a memory file of something else",
          [&] { folder.getChildFile("lastCrash.mem.txt").replaceWithText("#!/bin/sh"); },
          "lastCrash.mem.txt is damaged" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeReport();
        outside.replaceWithText("the user's own file");
        c.spoil();
        // Made before the sender, so that the messages of its construction and of showDetails are
        // both caught.
        zktest::LogCapture log;
        qn::CrashReportSender sender(*binding, "http://127.0.0.1:9/never");
        EXPECT_FALSE(sender.showDetails());
        EXPECT_EQ(sender.getWindow(), nullptr);
        EXPECT_TRUE(log.containsText(c.why)) << c.why;
        EXPECT_EQ(crashFiles(), juce::StringArray());
        EXPECT_EQ(outside.loadFileAsString(), "the user's own file");
    }
}

// Sending, with the details window in this process and a loopback report server
// (tests/data/report_server.py) started per test and ended by its id.
class CrashReportWindow : public CrashReport
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY: the details window needs an X server (the test script starts Xvfb)";
        tntest::ignoreXErrors();
        // The base makes the root folder that the posts folder goes into, so it must run before
        // the next lines.
        CrashReport::SetUp();
        posts = root.getChildFile("posts");
        posts.createDirectory();
        const juce::File script = juce::File(ZK_TEST_DATA_DIR).getChildFile("report_server.py");
        server = std::make_unique<zk::testing::ChildProcess>(
            Argv{ "python3", script.getFullPathName().toStdString(), posts.getFullPathName().toStdString() },
            std::vector<std::string>{}, zk::testing::Output::Capture);
        if (!server->started())
            GTEST_SKIP() << "python3 cannot be started, so no report server runs here";
        // The server's first line is its port, so reading it also waits until the server is up. An
        // empty line or one that is no number becomes 0 and fails the next check.
        port = std::atoi(server->readLine(60s).c_str());
        ASSERT_GT(port, 0) << "the report server did not come up";
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp skipped, and a skip for want of a DISPLAY comes before the
        // server is made.
        if (server)
        {
            // The server is ended and waited for before the base deletes the folder, so it cannot
            // write a post into a folder that is being removed.
            server->signal(SIGKILL);
            server->waitFor(30s);
        }
        CrashReport::TearDown();
    }

    // Counts the summaries only. A post's attachment has no .txt at its end, so one post counts as
    // one and not as two.
    juce::Array<juce::File> postsMade() const
    {
        return posts.findChildFiles(juce::File::findFiles, false, "post-*.txt");
    }

    juce::File posts;
    std::unique_ptr<zk::testing::ChildProcess> server;
    int port = 0;
};

TEST_F(CrashReportWindow, SendPostsTheReportOnceAndDontSendDeletesItUnsent)
{
    // Kept in sorted order, because both the zip's entries and the sorted folder listing are
    // compared with it by position.
    const juce::StringArray report{ "lastCrash.info", "lastCrash.log", "lastCrash.mem.txt" };
    // posted is the number of requests that reach the server, sent is the result told to
    // onFinished. The failing server shows the difference: one post arrives, yet the result is
    // false and the report stays.
    const struct
    {
        const char* name;
        const char* path;
        bool send;
        int posted;
        bool sent;
        juce::StringArray left;
    } cases[] = {
        { "send", "/reports", true, 1, true, {} },
        { "don't send", "/reports", false, 0, false, {} },
        { "send to a failing server", "/fail", true, 1, false, report },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeReport();
        // The pattern is wider than the one in postsMade, so the attachments of the case before go
        // as well.
        for (const juce::File& post : posts.findChildFiles(juce::File::findFiles, false, "post-*"))
            post.deleteFile();
        zktest::LogCapture log;
        qn::CrashReportSender sender(*binding, "http://127.0.0.1:" + std::to_string(port) + c.path);
        // Empty until the callback runs, which keeps "no answer yet" apart from "finished without
        // sending".
        std::optional<bool> finished;
        sender.onFinished = [&](bool sent) { finished = sent; };
        ASSERT_TRUE(sender.showDetails());
        ASSERT_NE(sender.getWindow(), nullptr);
        EXPECT_TRUE(sender.getWindow()->isShowing());
        // Nothing leaves before the user's answer.
        EXPECT_TRUE(qntest::flushMessages());
        EXPECT_EQ(postsMade().size(), 0);
        // This text is 28 characters long, which is the 28 expected in the server's summary below.
        sender.getWindow()->getCommentsEditor().setText("It crashed while converting.");
        (c.send ? sender.getWindow()->getSendButton() : sender.getWindow()->getDontSendButton()).triggerClick();
        ASSERT_TRUE(qntest::runLoopUntil([&] { return finished.has_value(); }, 60s));
        EXPECT_EQ(*finished, c.sent);
        EXPECT_EQ(postsMade().size(), c.posted);
        if (c.posted == 1)
        {
            // The server numbers posts over the whole test.
            const juce::File summary = postsMade().getFirst();
            const std::string parts = readText(summary);
            // The second field is empty for the comments, which are a plain form field, while the
            // attachment carries a file name there.
            EXPECT_NE(parts.find("comments||text/plain|28\n"), std::string::npos) << parts;
            EXPECT_NE(parts.find("attachment|additionalFiles.zip|application/zip|"), std::string::npos) << parts;
            // Summary and attachment share their number: post-1.txt goes with post-1-attachment.
            const std::vector<std::string> zipped =
                pythonLines(zipEntries, posts.getChildFile(summary.getFileNameWithoutExtension() + "-attachment"));
            ASSERT_EQ(zipped.size(), 3u);
            // Each line is a name and a size, so it is cut at the first space. The count was
            // asserted before, which keeps the index inside both lists.
            for (size_t i = 0; i < 3; ++i)
                EXPECT_EQ(zipped[i].substr(0, zipped[i].find(' ')), report[int(i)].toStdString());
        }
        // The zip goes with the files, and stays with them when the post failed.
        juce::StringArray left = c.left;
        if (!left.isEmpty())
            left.add("lastCrash.zip");
        left.sort(false);
        EXPECT_EQ(crashFiles(), left);
        // Expected in the failing case alone. Declining also ends with sent false, but that is the
        // user's choice and must not be logged as a failure.
        EXPECT_EQ(log.containsText("Crash report not sent"), !c.sent && c.send);
    }
}

// Without an address the transfer layer allows, nothing could send the report: the window offers
// "Show Files" (the crash folder through the launcher) and "Don't Send", and no "Send".
TEST_F(CrashReportWindow, WithoutAUsableAddressTheWindowShowsTheFilesInsteadOfSending)
{
    std::vector<std::vector<std::string>> launched;
    qn::processLauncher().set([&](const std::vector<std::string>& arguments) {
        launched.push_back(arguments);
        return qn::LaunchResult{ true, {} };
    });
    // In the third address the part before the @ is a user and password, and the real host comes
    // after it. It only begins like a loopback address, so a check of the beginning alone would
    // wrongly allow it.
    const struct
    {
        const char* name;
        std::string address;
        bool canSend;
    } cases[] = {
        { "no address", "", false },
        { "plain http to another host", "http://192.0.2.2/reports", false },
        { "a user part before the loopback host", "http://127.0.0.1:1@192.0.2.2/reports", false },
        { "loopback http", "http://127.0.0.1:" + std::to_string(port) + "/reports", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeReport();
        launched.clear();
        qn::CrashReportSender sender(*binding, c.address);
        std::optional<bool> finished;
        sender.onFinished = [&](bool sent) { finished = sent; };
        ASSERT_TRUE(sender.showDetails());
        qn::CrashDetailsWindow& window = *sender.getWindow();
        ASSERT_TRUE(qntest::runLoopUntil([&] { return window.isShowing(); }, 30s));
        EXPECT_GE(shareOnScreen(window, c.canSend ? "crash-window-send" : "crash-window-show-files",
                                std::getenv("DISPLAY")),
                  0.995)
            << "share of the window's pixels on the screen as it paints them";
        // "Send" and the comments box come together, and "Show Files" takes their place; "Don't
        // Send" is there either way.
        EXPECT_EQ(window.getSendButton().isShowing(), c.canSend);
        EXPECT_EQ(window.getCommentsEditor().isShowing(), c.canSend);
        EXPECT_EQ(window.getShowFilesButton().isShowing(), !c.canSend);
        EXPECT_TRUE(window.getDontSendButton().isShowing());
        if (!c.canSend)
        {
            window.getShowFilesButton().triggerClick();
            ASSERT_TRUE(qntest::runLoopUntil([&] { return !launched.empty(); }, 30s));
            // The folder is one argument by itself, so no shell has to take the path apart.
            EXPECT_EQ(launched[0], (std::vector<std::string>{ "xdg-open", folder.getFullPathName().toStdString() }));
            // Shown, not declined: the report and its window stay.
            EXPECT_TRUE(window.isShowing());
            EXPECT_EQ(crashFiles().size(), 3);
        }
        // Declining is tried in the loopback case as well, where sending would have been possible:
        // still no post, and the files are deleted.
        window.getDontSendButton().triggerClick();
        ASSERT_TRUE(qntest::runLoopUntil([&] { return finished.has_value(); }, 30s));
        EXPECT_FALSE(*finished);
        EXPECT_EQ(crashFiles(), juce::StringArray());
        EXPECT_EQ(postsMade().size(), 0);
    }
    qn::processLauncher().reset();
}

// The handles share one state, made by the first. The attributes given to the second are ignored,
// and the signal handler stays the one already installed.
TEST(CrashReportingHandle, ASecondHandleSharesTheFirstStateAndRegistersNothing)
{
    const juce::File data = tntest::makeTemporaryFolder("tarnel-crash-handle");
    // Keeps the crash folder of these handles out of the real user's data.
    tntest::ScopedEnv home("XDG_DATA_HOME", data.getFullPathName().toStdString());
    juce::ScopedJuceInitialiser_GUI juce;
    auto first = std::make_shared<juce::DynamicObject>();
    first->setProperty("kestrovaApplication", "first");
    auto second = std::make_shared<juce::DynamicObject>();
    {
        qn::CrashReporting a("Tarnel", "1", first);
        struct sigaction installed = {};
        // With no new action given, sigaction only reads the current one, so the check itself
        // changes nothing.
        sigaction(SIGSEGV, nullptr, &installed);
        qn::CrashReporting b("Tarnel", "1", second);
        EXPECT_EQ(&a.getPimpl(), &b.getPimpl());
        // Compares the pointers, so an equal copy of the first attributes would not pass.
        EXPECT_EQ(b.getAttributes(), first);
        struct sigaction after = {};
        sigaction(SIGSEGV, nullptr, &after);
        EXPECT_EQ(after.sa_sigaction, installed.sa_sigaction);
    }
    data.deleteRecursively();
}

} // namespace
