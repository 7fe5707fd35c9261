// TlxExport driven from the outside: the module through the test host for what a host sees
// (selectors, parameters, files read back by ffprobe and ffmpeg), and the same code linked in for
// what only the process shows (frames as a writer receives them, back-pressure, log lines).

#include "PrTestHost.h"
#include "PrTestSignals.h"
#include "TlxExport.h"
#include "TlxPendingWrites.h"

#include "core/ZKLogger.h"
#include "core/tasks/ZKTask.h"
#include "core/tasks/ZKTaskHandle.h"
#include "core/ZKZenkit.h"
#include "video/formats/ZKVideoFormat.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "testing/ZKTestProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using prtest::Host;
using prtest::HostOptions;
using prtest::kTicksPerSecond;

// Length of one 29.97 fps frame in ticks. The division comes before the multiplication, the same
// order in which the frame-rate choices are checked below, so both sides round alike and the
// product stays small.
const PrTime kNtscFrame = kTicksPerSecond / 30000 * 1001;

// ---- files ---------------------------------------------------------------------------------------

class TempDir
{
public:
    // Makes a directory of its own for a test. mkdtemp replaces the six X characters inside the
    // buffer it is given, so the pattern has to be a writable string, and path takes its value
    // only after the call.
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tlxexport-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    // Deletes the directory with the exported files in it, so a test must probe and decode its
    // files while the TempDir is still in scope.
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }

private:
    std::filesystem::path path;
};

std::string run(const zk::testing::Argv& command)
{
    // Hands back just the text the command printed. Its exit state is not looked at here, so a
    // tool that fails shows up later as missing values or a wrong size.
    return zk::testing::run(command).output;
}

// "key=value" lines of ffprobe about the first video stream.
std::map<std::string, std::string> probeVideo(const std::string& path)
{
    // A key ffprobe did not print reads as an empty string through operator[], so a file that
    // could not be probed fails the caller's comparison instead of throwing.
    std::map<std::string, std::string> out;
    // nb_frames is what the container states, while nb_read_packets comes from reading the stream
    // because of -count_packets. Comparing both shows whether the index agrees with the data.
    std::istringstream lines(run(zk::testing::command(
        zk::testing::words("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                           "stream=codec_tag_string,r_frame_rate,nb_frames,nb_read_packets,width,height "
                           "-of default=noprint_wrappers=1"),
        path)));
    // Splits at the first equals sign and passes over lines without one, so blank or odd output
    // lines do no harm.
    for (std::string line; std::getline(lines, line);)
        if (size_t eq = line.find('='); eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
}

std::vector<int16_t> decodePCM(const std::string& path)
{
    // No channel count or rate is given to ffmpeg, so the samples come back interleaved as the
    // file holds them: sample i of channel c in a stereo file is at i * 2 + c.
    const std::string bytes = run({ "ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-" });
    // Two bytes make one value, and an odd last byte would be dropped. The copy takes the
    // little-endian bytes as they are, which needs a little-endian machine.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The 16-bit value of a host sample, computed apart from the exporter: clamped, scaled in single
// precision, halves away from zero.
int16_t expectedPCM(float sample)
{
    // Clamping comes first, so 1.5 gives 32767 and -2 gives -32767; -32768 is not reached. For 0.5
    // the product is 16383.5 exactly.
    const float scaled = std::min(1.0f, std::max(-1.0f, sample)) * 32767.0f;
    // Widened before the half is added, because the sum could round up in single precision: the
    // largest float below 0.5 plus 0.5 would become 1.0 and be taken as 1 instead of 0.
    const double v = scaled;
    // floor(v + 0.5) for positive and ceil(v - 0.5) for negative values send halves away from
    // zero: 16383.5 becomes 16384 and -16383.5 becomes -16384.
    return static_cast<int16_t>(v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5));
}

// ---- log lines ------------------------------------------------------------------------------------

std::mutex gLogMutex;
// Points to the lines of the living LogCapture and is null otherwise; read and changed under
// gLogMutex. There is one such pointer, so two captures cannot collect side by side.
std::vector<std::string>* gLogLines = nullptr;

// The hook is a plain function without a context argument, hence the global it writes to. The null
// check covers a line that arrives while a capture is being taken down.
void collectLine(const char* line)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    if (gLogLines)
        gLogLines->push_back(line);
}

// Collects log lines from construction to destruction. Declare it just before the call under test,
// so that lines from the set-up cannot satisfy a check.
class LogCapture
{
public:
    LogCapture()
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        // The target is set before the hook is installed, so the first line logged already has
        // somewhere to go.
        gLogLines = &lines;
        zk::Logger::SetPrintHook(collectLine);
    }
    ~LogCapture()
    {
        // The hook goes first and the pointer after it, under the lock. A call already inside
        // collectLine either finishes before the lock is taken here or finds the null pointer
        // afterwards; it cannot append to a vector that is gone.
        zk::Logger::SetPrintHook(nullptr);
        std::lock_guard<std::mutex> lock(gLogMutex);
        gLogLines = nullptr;
    }
    bool contains(const std::string& text)
    {
        // Searches under the same lock that collectLine takes, since a thread may still be logging
        // while a test looks. A part of a line is enough for a match.
        std::lock_guard<std::mutex> lock(gLogMutex);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

private:
    std::vector<std::string> lines;
};

// ---- a writer that keeps what it is given ------------------------------------------------------

struct Capture {
    // Guards the fields below while writers run on task threads. Tests set the refusals before an
    // export and read the results after it has returned.
    std::mutex mutex;
    // Filled by the CaptureWriter constructor, so these stay 0 if no writer was created.
    // bytesPerPixel holds the depth argument, 4 or 8 here.
    unsigned width = 0, height = 0, bytesPerPixel = 0;
    unsigned audioChannels = 0;
    // Keyed by frame index, because tasks may finish in any order. Rows are stored without stride
    // padding, which lets a test compute a pixel's place from the width alone.
    std::map<uint64_t, std::vector<uint8_t>> frames;
    std::vector<int64_t> flushes; // the frame the flushing thread wrote last (-1: none since its last flush)
    // Interleaved 16-bit values, so its size is samples times channels, whereas audioBlocks counts
    // samples per channel.
    std::vector<int16_t> audio;
    std::vector<std::pair<uint64_t, uint64_t>> audioBlocks; // position, samples
    // Frame indices for which write returns false without storing the picture. Like refuseAudio,
    // it must be filled before the export starts.
    std::set<uint64_t> refuseFrames;
    bool refuseAudio = false;
};

// Kept per thread because several threads write at the same time. A flush can then be matched with
// the frame its own thread has just written, whatever the others are doing.
thread_local int64_t tLastWritten = -1;

// Stands in for a file writer: write, writeAudio and flush record their arguments in the shared
// Capture or refuse them. The Capture outlives the writer, so tests can inspect it after the
// export has let go of the writer.
class CaptureWriter : public zk::VideoFormatWriter
{
public:
    CaptureWriter(std::shared_ptr<Capture> capture, const zk::File& file, zk::FrameRate rate, unsigned depth, unsigned w,
                  unsigned h, const zk::VideoCodecSettings& settings, unsigned channels, unsigned bytesPerSample,
                  unsigned sampleRate)
        : VideoFormatWriter(file, "Capture", rate, depth, w, h, settings, channels, bytesPerSample, sampleRate)
        , capture(std::move(capture))
    {
        // The member is reached through this-> because the parameter of the same name has been
        // moved from by now and is empty.
        std::lock_guard<std::mutex> lock(this->capture->mutex);
        this->capture->width = w;
        this->capture->height = h;
        this->capture->bytesPerPixel = depth;
        this->capture->audioChannels = channels;
    }
    // Backed by the mutex that write, writeAudio and flush take, and by tLastWritten being
    // separate for each thread. Removing either would make this answer untrue.
    bool isMultiThreadSafe() const override { return true; }
    bool isInitialized() const override { return true; }
    bool write(unsigned long long index, unsigned w, unsigned h, unsigned bpp, unsigned stride, const void* data) override
    {
        // Noted before the refusal check, so a refused frame also counts as the thread's last one.
        // No lock is needed, since no other thread sees this variable.
        tLastWritten = static_cast<int64_t>(index);
        std::lock_guard<std::mutex> lock(capture->mutex);
        if (capture->refuseFrames.count(index))
            return false;
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Copies w * bpp bytes from the start of each row and leaves the rest of the stride out.
        // Afterwards the pixel at x in row y starts at (y * w + x) * bpp.
        std::vector<uint8_t> packed;
        for (unsigned y = 0; y < h; ++y)
            packed.insert(packed.end(), bytes + size_t(y) * stride, bytes + size_t(y) * stride + size_t(w) * bpp);
        capture->frames[index] = std::move(packed);
        return true;
    }
    bool writeAudio(const void* samples, unsigned long long position, unsigned long long count) override
    {
        std::lock_guard<std::mutex> lock(capture->mutex);
        if (capture->refuseAudio)
            return false;
        // Reads the block as interleaved 16-bit samples. count is per channel, so 100 stereo
        // samples append 200 values.
        const auto* s = static_cast<const int16_t*>(samples);
        capture->audio.insert(capture->audio.end(), s, s + count * audioChannels);
        capture->audioBlocks.emplace_back(position, count);
        return true;
    }
    bool flush(bool) override
    {
        std::lock_guard<std::mutex> lock(capture->mutex);
        // Resetting to -1 keeps one written frame from being reported by two flushes. If a thread
        // writes frame 30 and flushes twice, the list gets 30 and then -1.
        capture->flushes.push_back(tLastWritten);
        tLastWritten = -1;
        return true;
    }

private:
    std::shared_ptr<Capture> capture;
};

// Format whose writers all share one Capture. It declares the same four-character code that the
// exported files carry, so the exporter can find it by codec.
class CaptureFormat : public zk::VideoFormat
{
public:
    explicit CaptureFormat(std::shared_ptr<Capture> capture)
        : VideoFormat("Capture", "*.mov", { zk::CodecFourCC('T', 'L', 'D', '3') }), capture(std::move(capture))
    {
    }
    // In bytes per pixel, to go with the 8-bit and the 16-bit four-channel frames the exporter
    // delivers.
    std::vector<unsigned> getPossibleBitDepths() override { return { 4, 8 }; }
    zk::VideoFormatWriter* createWriterFor(zk::File& file, zk::FrameRate rate, unsigned depth, unsigned w, unsigned h, int,
                                           zk::VideoCodecSettings& settings, unsigned channels, unsigned bytesPerSample,
                                           unsigned sampleRate) override
    {
        // The writer is returned as a bare pointer, so freeing it falls to the caller; the test
        // keeps its hold on the data through the shared Capture.
        return new CaptureWriter(capture, file, rate, depth, w, h, settings, channels, bytesPerSample, sampleRate);
    }

private:
    std::shared_ptr<Capture> capture;
};

// ---- sessions ------------------------------------------------------------------------------------

HostOptions smallSource(int width = 64, int height = 32)
{
    // The remaining options keep the host's defaults. At 64x32 a frame of four bytes per pixel
    // takes 8192 bytes, which keeps exports quick and memory use far from the back-pressure
    // limits.
    HostOptions options;
    options.source.width = width;
    options.source.height = height;
    return options;
}

// One host with the exporter loaded as a module, or linked in with an environment of the test's.
class Session
{
public:
    // Loads the built module. A constructor cannot use the ASSERT macros, so a failed load is
    // thrown and ends the test with the loader's message.
    explicit Session(HostOptions options) : host(std::move(options))
    {
        if (!host.load(ZK_TLX_EXPORT_MODULE))
            throw std::runtime_error(host.loadError());
    }
    // Runs the linked-in exporter, which lets a test replace the environment and reach the same
    // Zenkit instance as the exporter does.
    Session(HostOptions options, const tlxexport::ExportEnvironment& environment) : host(std::move(options))
    {
        // The callback keeps a reference to the environment and uses it for every selector, so the
        // environment must outlive the session. The tests declare it first for that reason.
        host.attach([&environment](csSDK_int32 selector, exportStdParms* std, void* record, void*) {
            return tlxexport::dispatch(selector, std, record, environment);
        });
    }

    // Start-up, instance and parameters as a host sets up its export dialog.
    void open()
    {
        // The order matters: the instance needs a start-up, and the parameters need the instance.
        // ASSERT leaves only this function when a step fails; the calling test goes on.
        ASSERT_EQ(host.startup(), exportReturn_ErrNone);
        ASSERT_EQ(host.beginInstance(), exportReturn_ErrNone);
        ASSERT_EQ(host.generateDefaultParams(), exportReturn_ErrNone);
        ASSERT_EQ(host.postProcessParams(), exportReturn_ErrNone);
    }
    // Registers a capturing format ahead of the others (the linked-in exporter only).
    std::shared_ptr<Capture> capture()
    {
        // Call this after open(), since the Zenkit instance exists from start-up on, and before
        // the export, since that is when a writer is created.
        auto capture = std::make_shared<Capture>();
        zk::Zenkit::getInstanceWithoutCreating()->getVideoFormatManager()->registerFormat(new CaptureFormat(capture),
                                                                                           false, true);
        return capture;
    }
    // Exports the given number of whole frames from time 0 and returns the host's result
    // unchecked, so tests can expect failures as well.
    prMALError exportFrames(const std::string& path, int64_t frames, bool video = true, bool audio = true)
    {
        // Read from the store at the time of the call, so a rate the test has set after open()
        // decides the length of the range. The parameter must exist, which open() sees to.
        PrTime frame = host.params().find("ADBEVideoFPS")->values.value.timeValue;
        if (frame <= 0) // a broken frame rate under test: the range stays that of NTSC frames
            frame = kNtscFrame;
        return host.exportTo(path, 0, frames * frame, video, audio);
    }
    void close()
    {
        // EXPECT rather than ASSERT, so a failing step does not hide the ones after it. Leaks are
        // looked at last because the exporter may hold memory and suites until both calls are
        // done.
        EXPECT_EQ(host.endInstance(), exportReturn_ErrNone);
        EXPECT_EQ(host.shutdown(), exportReturn_ErrNone);
        EXPECT_EQ(host.leaks(), std::vector<std::string>{});
        EXPECT_EQ(host.problems(), std::vector<std::string>{});
    }

    // Public because many tests call single selectors or read the host's records directly.
    Host host;
};

// ---- selectors -----------------------------------------------------------------------------------

TEST(TlxExportSelectors, SessionRunsInOrderAndDescribesTheExporter)
{
    TempDir dir;
    Session s(smallSource());
    // runSession goes through a whole session by itself, including the shutdown, which is why this
    // test calls neither open nor close.
    const std::vector<prtest::SelectorCall> calls = s.host.runSession(dir.file("session.mov"), 0, 3 * kNtscFrame);
    std::vector<csSDK_int32> selectors;
    for (const prtest::SelectorCall& c : calls) {
        selectors.push_back(c.selector);
        // The result is checked per call so that a failure names its selector; the comparison of
        // the whole list below then catches calls that are missing, added or out of order.
        EXPECT_EQ(c.result, exportReturn_ErrNone) << "selector " << c.selector;
    }
    EXPECT_EQ(selectors, (std::vector<csSDK_int32>{ 0, 2, 3, 4, 5, 6, 13, 9, 8, 1 }));

    const exExporterInfoRec& info = s.host.exporterInfo();
    EXPECT_EQ(info.fileType, prFourCC('T', 'L', 'X', '3'));
    EXPECT_EQ(prtest::fromHostText(info.fileTypeName, kPrMaxName), u"TLX 3");
    EXPECT_EQ(prtest::fromHostText(info.fileTypeDefaultExtension, kPrMaxName), u"mov");
    EXPECT_EQ(info.classID, prFourCC('T', 'L', 'X', 'C'));
    EXPECT_EQ(info.interfaceVersion, 6);
    EXPECT_EQ(info.exportReqIndex, 0);
    EXPECT_EQ(info.wantsNoProgressBar, 0);
    EXPECT_EQ(info.hideInUI, 0);
    EXPECT_EQ(info.doesNotSupportAudioOnly, 1);
    EXPECT_EQ(info.canExportVideo, 1);
    EXPECT_EQ(info.canExportAudio, 1);
    EXPECT_EQ(info.singleFrameOnly, 0);
    EXPECT_EQ(info.isCacheable, 0);
    EXPECT_EQ(s.host.leaks(), std::vector<std::string>{});
    EXPECT_EQ(s.host.problems(), std::vector<std::string>{});
    EXPECT_EQ(probeVideo(dir.file("session.mov"))["nb_read_packets"], "3");
}

// Looks at the dynamic symbol table without the imports. The comparison is with the whole list, so
// one more visible function fails the test just as a missing entry point does.
TEST(TlxExportSelectors, TheModuleExportsOnlyItsEntry)
{
    std::istringstream symbols(run({ "nm", "-D", "--defined-only", ZK_TLX_EXPORT_MODULE }));
    std::vector<std::string> names;
    for (std::string line; std::getline(symbols, line);)
        names.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(names, std::vector<std::string>{ "xSDKExport" });
}

// Covers which hosts are accepted: interface version 8, and either the Premiere code or no App
// Info suite to ask. Another application and an older interface get different errors.
TEST(TlxExportSelectors, StartupDependsOnTheHost)
{
    const struct {
        const char* name;
        csSDK_int32 interfaceVersion;
        std::optional<PrFourCC> application;
        prMALError expected;
    } cases[] = {
        { "Premiere", 8, prFourCC('P', 'P', 'r', 'o'), exportReturn_ErrNone },
        { "interface 7", 7, prFourCC('P', 'P', 'r', 'o'), exportReturn_InternalError },
        { "After Effects", 8, prFourCC('F', 'X', 'T', 'C'), exportReturn_IncompatibleApp },
        { "no App Info suite", 8, std::nullopt, exportReturn_ErrNone },
    };
    for (const auto& c : cases) {
        HostOptions options;
        options.interfaceVersion = c.interfaceVersion;
        options.application = c.application;
        Session s(options);
        EXPECT_EQ(s.host.startup(), c.expected) << c.name;
        const bool described = c.expected == exportReturn_ErrNone;
        // After a refused start-up the record must still hold the 0xA5 fill pattern, which shows
        // that the exporter wrote nothing into it.
        EXPECT_EQ(s.host.exporterInfo().fileType, described ? prFourCC('T', 'L', 'X', '3') : 0xA5A5A5A5u) << c.name;
        // Shutdown is sent after refused start-ups too. It must succeed and give back whatever the
        // start-up had acquired before it refused.
        EXPECT_EQ(s.host.shutdown(), exportReturn_ErrNone) << c.name;
        EXPECT_EQ(s.host.leaks(), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(s.host.problems(), std::vector<std::string>{}) << c.name;
    }
}

TEST(TlxExportSelectors, UnhandledSelectorsLeaveTheirRecordAlone)
{
    const struct {
        csSDK_int32 selector;
        prMALError expected;
    } cases[] = { { 14, exportReturn_ErrNone },  { 7, exportReturn_Unsupported },  { 11, exportReturn_Unsupported },
                  { 12, exportReturn_Unsupported }, { 99, exportReturn_Unsupported }, { -1, exportReturn_Unsupported } };
    Session s(HostOptions{});
    for (const auto& c : cases) {
        // A recognisable pattern in a generous buffer: a write anywhere in these 4096 bytes would
        // break it, unless the exporter happened to write the same byte.
        std::vector<uint8_t> record(4096, 0xA5);
        EXPECT_EQ(s.host.call(c.selector, record.data()), c.expected) << "selector " << c.selector;
        EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0xA5; }))
            << "selector " << c.selector;
    }
}

TEST(TlxExportSelectors, EndsWithoutAnInstanceAndShutsDownWithoutAStartup)
{
    Session s(HostOptions{});
    // Shutdown comes before any start-up here, so the exporter must cope with having nothing to
    // release.
    EXPECT_EQ(s.host.shutdown(), exportReturn_ErrNone);
    // Value-initialised, so its private data is null, as for an instance that was never begun.
    exExporterInstanceRec instance{};
    EXPECT_EQ(s.host.call(exSelEndInstance, &instance), exportReturn_ErrNone);
    std::u16string extension;
    // The extension is asked for without a start-up or an instance, so the answer must not depend
    // on either.
    EXPECT_EQ(s.host.queryFileExtension(extension), exportReturn_ErrNone);
    EXPECT_EQ(extension, u"mov");
    EXPECT_EQ(s.host.leaks(), std::vector<std::string>{});
    EXPECT_EQ(s.host.problems(), std::vector<std::string>{});
}

TEST(TlxExportSelectors, BeginInstanceWithoutMemoryGivesSeven)
{
    HostOptions options;
    // Start-up must still succeed with allocations refused; the instance is the first step that
    // has to report the shortage.
    options.refuseAllocations = true;
    Session s(options);
    ASSERT_EQ(s.host.startup(), exportReturn_ErrNone);
    EXPECT_EQ(s.host.beginInstance(), exportReturn_ErrMemory);
    // The failed begin must leave no half-built instance behind. There is nothing to end, so the
    // test goes straight to the shutdown and then checks for leaks.
    EXPECT_EQ(s.host.privateData(), nullptr);
    EXPECT_EQ(s.host.shutdown(), exportReturn_ErrNone);
    EXPECT_EQ(s.host.leaks(), std::vector<std::string>{});
}

// ---- parameters ----------------------------------------------------------------------------------

TEST(TlxExportParams, GroupsParametersAndChoices)
{
    // Uses the host's default source, which the expectations below show to be 1920x1080 at the
    // NTSC rate.
    Session s(HostOptions{});
    s.open();
    const prtest::ParamStore& store = s.host.params();
    EXPECT_EQ(store.multiGroups, 1);
    EXPECT_EQ(store.version, 15);

    // Two tabs under the top group with one basic group in each. Parents come before their
    // children, and the order is part of what is compared.
    const struct {
        const char* parent;
        const char* id;
        const char16_t* name;
    } groups[] = {
        { "ADBETopParamGroup", "ADBEVideoTabGroup", u"Sample top-level video param group" },
        { "ADBEVideoTabGroup", "ADBEBasicVideoGroup", u"Basic Video Settings" },
        { "ADBETopParamGroup", "ADBEAudioTabGroup", u"Sample top-level audio param group" },
        { "ADBEAudioTabGroup", "ADBEBasicAudioGroup", u"Basic Audio Settings" },
    };
    // ASSERT, because the loop indexes the host's groups by the size of the table here and would
    // read past the end if there were fewer.
    ASSERT_EQ(store.groups.size(), std::size(groups));
    for (size_t i = 0; i < std::size(groups); ++i) {
        EXPECT_EQ(store.groups[i].parent, groups[i].parent) << i;
        EXPECT_EQ(store.groups[i].id, groups[i].id) << i;
        EXPECT_EQ(store.groups[i].name, groups[i].name) << i;
        // The sum of the three flags is 0 when none is set, so one check covers them together.
        EXPECT_EQ(store.groups[i].hidden + store.groups[i].disabled + store.groups[i].collapsed, 0) << i;
    }

    // In the order in which the exporter adds them. A choice count of 0 marks a plain number
    // field, such as the width and the height.
    const struct {
        const char* id;
        const char* group;
        exParamType type;
        const char16_t* name;
        size_t choices;
    } params[] = {
        { "ADBEVideoWidth", "ADBEBasicVideoGroup", exParamType_int, u"Width", 0 },
        { "ADBEVideoHeight", "ADBEBasicVideoGroup", exParamType_int, u"Height", 0 },
        { "ADBEVideoAspect", "ADBEBasicVideoGroup", exParamType_ratio, u"Source Pixel Aspect Ratio", 8 },
        { "ADBEVideoFPS", "ADBEBasicVideoGroup", exParamType_ticksFrameRate, u"Frame Rate (fps)", 15 },
        { "TLXTYPE", "ADBEBasicVideoGroup", exParamType_int, u"Compression", 4 },
        { "ADBEAudioRatePerSecond", "ADBEBasicAudioGroup", exParamType_float, u"Sample Rate", 6 },
        { "ADBEAudioNumChannels", "ADBEBasicAudioGroup", exParamType_int, u"Channels", 3 },
    };
    ASSERT_EQ(store.params.size(), std::size(params));
    for (size_t i = 0; i < std::size(params); ++i) {
        const prtest::Param& p = store.params[i];
        EXPECT_EQ(p.id, params[i].id);
        EXPECT_EQ(p.group, params[i].group) << p.id;
        EXPECT_EQ(p.type, params[i].type) << p.id;
        EXPECT_EQ(p.name, params[i].name) << p.id;
        EXPECT_EQ(p.choices.size(), params[i].choices) << p.id;
        EXPECT_EQ(p.structVersion, 1) << p.id;
        EXPECT_EQ(p.flags, 0) << p.id;
        EXPECT_EQ(p.values.structVersion, 1) << p.id;
        EXPECT_EQ(p.values.disabled + p.values.hidden, 0) << p.id;
    }

    // Ranges and the source's values.
    const prtest::Param* width = store.find("ADBEVideoWidth");
    EXPECT_EQ(width->values.rangeMin.intValue, 16);
    EXPECT_EQ(width->values.rangeMax.intValue, 16384);
    EXPECT_EQ(width->values.value.intValue, 1920);
    EXPECT_EQ(store.find("ADBEVideoHeight")->values.value.intValue, 1080);
    const prtest::Param* aspect = store.find("ADBEVideoAspect");
    EXPECT_EQ(aspect->values.rangeMin.ratioValue.numerator, 10);
    EXPECT_EQ(aspect->values.rangeMin.ratioValue.denominator, 11);
    EXPECT_EQ(aspect->values.rangeMax.ratioValue.numerator, 2);
    EXPECT_EQ(aspect->values.rangeMax.ratioValue.denominator, 1);
    const prtest::Param* fps = store.find("ADBEVideoFPS");
    EXPECT_EQ(fps->values.rangeMin.timeValue, 1);
    EXPECT_EQ(fps->values.rangeMax.timeValue, kTicksPerSecond);
    EXPECT_EQ(fps->values.value.timeValue, kNtscFrame);

    // Frame rates at (ticks per second / a) x b.
    const struct {
        PrTime a, b;
        const char16_t* name;
    } rates[] = { { 1, 1, u"1" },           { 5, 1, u"5" },         { 6, 1, u"6" },
                  { 8, 1, u"8" },           { 10, 1, u"10" },       { 12, 1, u"12" },
                  { 15, 1, u"15" },         { 24000, 1001, u"23.976" }, { 24, 1, u"24" },
                  { 25, 1, u"25 (PAL)" },   { 30000, 1001, u"29.97 (NTSC)" }, { 30, 1, u"30" },
                  { 50, 1, u"50" },         { 60000, 1001, u"59.94" }, { 60, 1, u"60" } };
    for (size_t i = 0; i < std::size(rates); ++i) {
        // Whole-number arithmetic in a fixed order. For 29.97 it is (ticks / 30000) * 1001, the
        // same value as kNtscFrame; multiplying first could give another result where a division
        // leaves a remainder.
        EXPECT_EQ(fps->choices[i].value.timeValue, kTicksPerSecond / rates[i].a * rates[i].b) << i;
        EXPECT_EQ(fps->choices[i].name, rates[i].name) << i;
    }
    const char16_t* types[] = { u"Normal Quality, No Alpha", u"Normal Quality, With Alpha", u"High Quality, No Alpha",
                                u"High Quality, With Alpha" };
    // The stored value equals the place in the list for these four. Type 6, which other tests
    // store directly, is not offered here.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(store.find("TLXTYPE")->choices[size_t(i)].value.intValue, i);
        EXPECT_EQ(store.find("TLXTYPE")->choices[size_t(i)].name, types[i]);
    }
    const struct {
        csSDK_int32 num, den;
        const char16_t* name;
    } aspects[] = { { 1, 1, u"Square pixels (1.0)" },
                    { 10, 11, u"D1/DV NTSC (0.9091)" },
                    { 40, 33, u"D1/DV NTSC Widescreen 16:9 (1.2121)" },
                    { 768, 702, u"D1/DV PAL (1.0940)" },
                    { 1024, 702, u"D1/DV PAL Widescreen 16:9 (1.4587)" },
                    { 2, 1, u"Anamorphic 2:1 (2.0)" },
                    { 4, 3, u"HD Anamorphic 1080 (1.3333)" },
                    { 3, 2, u"DVCPRO HD (1.5)" } };
    for (size_t i = 0; i < std::size(aspects); ++i) {
        EXPECT_EQ(aspect->choices[i].value.ratioValue.numerator, aspects[i].num) << i;
        EXPECT_EQ(aspect->choices[i].value.ratioValue.denominator, aspects[i].den) << i;
        EXPECT_EQ(aspect->choices[i].name, aspects[i].name) << i;
    }
    const double sampleRates[] = { 8000, 16000, 32000, 44100, 48000, 96000 };
    for (size_t i = 0; i < std::size(sampleRates); ++i) {
        const prtest::ParamChoice& c = store.find("ADBEAudioRatePerSecond")->choices[i];
        EXPECT_EQ(c.value.floatValue, sampleRates[i]);
        EXPECT_EQ(c.name, prtest::utf16(std::to_string(int(sampleRates[i])) + " Hz"));
    }
    const char16_t* channels[] = { u"Mono", u"Stereo", u"5.1" };
    // The value is a channel type and not a number of channels: 5.1 is stored as 3.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(store.find("ADBEAudioNumChannels")->choices[size_t(i)].value.intValue, i + 1);
        EXPECT_EQ(store.find("ADBEAudioNumChannels")->choices[size_t(i)].name, channels[i]);
    }
    s.close();
}

TEST(TlxExportParams, DefaultsFollowTheSource)
{
    // Each source lists width, height, ticks per frame, pixel aspect as two numbers, channel type
    // and sample rate; the columns after it are the parameters expected from them.
    const struct {
        const char* name;
        prtest::SourceProperties source;
        csSDK_int32 width, height, parNum, parDen;
        PrTime frame;
        double rate;
        csSDK_int32 channelType;
    } cases[] = {
        { "source", { 1280, 720, kTicksPerSecond / 25, 4, 3, 3, 44100.0 }, 1280, 720, 4, 3, kTicksPerSecond / 25, 44100.0, 3 },
        { "zero width", { 0, 720, kTicksPerSecond / 25, 4, 3, 3, 44100.0 }, 1920, 1080, 1, 1, kTicksPerSecond / 30, 48000.0, 2 },
        { "zero size", { 0, 0, kTicksPerSecond / 25, 4, 3, 1, 44100.0 }, 1920, 1080, 1, 1, kTicksPerSecond / 30, 48000.0, 2 },
        { "channel type 4", { 640, 480, kNtscFrame, 1, 1, 4, 32000.0 }, 640, 480, 1, 1, kNtscFrame, 32000.0, 2 },
    };
    // A source without a usable size is dropped as a whole: with width 0 even its 25 fps, 4:3
    // pixels and 44100 Hz give way to the fixed defaults. Channel type 4 with a good size changes
    // only the channels, to stereo.
    for (const auto& c : cases) {
        HostOptions options;
        options.source = c.source;
        Session s(options);
        s.open();
        const prtest::ParamStore& store = s.host.params();
        EXPECT_EQ(store.find("ADBEVideoWidth")->values.value.intValue, c.width) << c.name;
        EXPECT_EQ(store.find("ADBEVideoHeight")->values.value.intValue, c.height) << c.name;
        EXPECT_EQ(store.find("ADBEVideoAspect")->values.value.ratioValue.numerator, c.parNum) << c.name;
        EXPECT_EQ(store.find("ADBEVideoAspect")->values.value.ratioValue.denominator, c.parDen) << c.name;
        EXPECT_EQ(store.find("ADBEVideoFPS")->values.value.timeValue, c.frame) << c.name;
        EXPECT_EQ(store.find("ADBEAudioRatePerSecond")->values.value.floatValue, c.rate) << c.name;
        EXPECT_EQ(store.find("ADBEAudioNumChannels")->values.value.intValue, c.channelType) << c.name;
        EXPECT_EQ(store.find("TLXTYPE")->values.value.intValue, 0) << c.name;
        s.close();
    }
}

TEST(TlxExportParams, SummaryTexts)
{
    // The rate is shown rounded to two places, so 24000/1001 = 23.976 reads as 23.98. Stored
    // values outside the lists still need a text: type 6 has a name of its own, and channel types
    // 4 and 7 are called unknown.
    const struct {
        const char* name;
        PrTime frame;
        csSDK_int32 type, channelType;
        double rate;
        const char16_t* video;
        const char16_t* audio;
    } cases[] = {
        { "NTSC with alpha", kNtscFrame, 1, 2, 48000.0, u"1920x1080p 29.97 fps 1:1 Normal Quality, With Alpha",
          u"48000 Hz, Stereo" },
        { "PAL high quality mono", kTicksPerSecond / 25, 2, 1, 44100.0, u"1920x1080p 25.00 fps 1:1 High Quality, No Alpha",
          u"44100 Hz, Mono" },
        { "23.976 5.1", kTicksPerSecond / 24000 * 1001, 3, 3, 96000.0,
          u"1920x1080p 23.98 fps 1:1 High Quality, With Alpha", u"96000 Hz, 5.1" },
        { "stored channel type 4", kNtscFrame, 0, 4, 48000.0, u"1920x1080p 29.97 fps 1:1 Normal Quality, No Alpha",
          u"48000 Hz, Unknown channel type" },
        { "type 6", kTicksPerSecond / 60, 6, 7, 8000.0, u"1920x1080p 60.00 fps 1:1 UV Map",
          u"8000 Hz, Unknown channel type" },
    };
    for (const auto& c : cases) {
        Session s(HostOptions{});
        s.open();
        // Values are put straight into the store, past the choices the dialog would offer, so that
        // odd stored settings can be tried.
        s.host.params().setTime("ADBEVideoFPS", c.frame);
        s.host.params().setInt("TLXTYPE", c.type);
        s.host.params().setInt("ADBEAudioNumChannels", c.channelType);
        s.host.params().setFloat("ADBEAudioRatePerSecond", c.rate);
        Host::Summary summary;
        EXPECT_EQ(s.host.getParamSummary(summary), exportReturn_ErrNone) << c.name;
        EXPECT_EQ(summary.video, c.video) << c.name;
        EXPECT_EQ(summary.audio, c.audio) << c.name;
        EXPECT_EQ(summary.bitrate, u"") << c.name;
        s.close();
    }
}

TEST(TlxExportParams, OutputSettingsAndBitRate)
{
    // 1920 * 1080 * 30 is 62,208,000 pixels a second, so type 0 at one bit per pixel gives 62208
    // kbit. Type 1 counts two bits, types 3 and 6 eight, and the unknown type 9 the same as type
    // 0. Stereo adds 48000 * 2 * 16 / 1000 = 1536; channel type 8 adds nothing.
    const struct {
        const char* name;
        PrTime frame;
        csSDK_int32 type, channelType;
        bool video, audio;
        csSDK_uint32 kbits;
    } cases[] = {
        { "type 0 stereo 48k at 30", kTicksPerSecond / 30, 0, 2, true, true, 63744 },
        { "video only", kTicksPerSecond / 30, 0, 2, true, false, 62208 },
        { "audio only", kTicksPerSecond / 30, 0, 2, false, true, 1536 },
        { "type 1", kTicksPerSecond / 30, 1, 2, true, true, 125952 },
        { "type 3, mono", kTicksPerSecond / 30, 3, 1, true, true, 498432 },
        { "stored type 6, 5.1", kTicksPerSecond / 30, 6, 3, true, true, 502272 },
        { "stored type 9", kTicksPerSecond / 30, 9, 2, true, true, 63744 },
        { "stored channel type 8", kTicksPerSecond / 30, 0, 8, true, true, 62208 },
    };
    for (const auto& c : cases) {
        Session s(HostOptions{});
        s.open();
        s.host.params().setTime("ADBEVideoFPS", c.frame);
        s.host.params().setInt("TLXTYPE", c.type);
        s.host.params().setInt("ADBEAudioNumChannels", c.channelType);
        // Differs from the source's square pixels, so the answer shows whether the aspect was read
        // from the parameter.
        s.host.params().setRatio("ADBEVideoAspect", 10, 11);
        exQueryOutputSettingsRec out;
        EXPECT_EQ(s.host.queryOutputSettings(out, c.video, c.audio), exportReturn_ErrNone) << c.name;
        EXPECT_EQ(out.outBitratePerSecond, c.kbits) << c.name;
        EXPECT_EQ(out.outUseMaximumRenderPrecision, 1) << c.name;
        if (c.video) {
            EXPECT_EQ(out.outVideoWidth, 1920) << c.name;
            EXPECT_EQ(out.outVideoHeight, 1080) << c.name;
            EXPECT_EQ(out.outVideoFrameRate, c.frame) << c.name;
            EXPECT_EQ(out.outVideoAspectNum, 10) << c.name;
            EXPECT_EQ(out.outVideoAspectDen, 11) << c.name;
        } else {
            // The half that was not asked for must stay at 0, here and for the sample rate below.
            EXPECT_EQ(out.outVideoWidth, 0) << c.name;
        }
        if (c.audio) {
            EXPECT_EQ(out.outAudioSampleRate, 48000.0) << c.name;
            // The host is asked for float samples, while the bit rate above counts the 16-bit
            // samples that end up in the file.
            EXPECT_EQ(out.outAudioSampleType, kPrAudioSampleType_32BitFloat) << c.name;
            // The stored type is passed on as it is, even 8, although the bit rate counts no sound
            // for it.
            EXPECT_EQ(out.outAudioChannelType, c.channelType) << c.name;
        } else {
            EXPECT_EQ(out.outAudioSampleRate, 0.0) << c.name;
        }
        s.close();
    }
}

TEST(TlxExportParams, ValidateNeedsTheParamSuite)
{
    {
        Session s(HostOptions{});
        s.open();
        // An id the exporter does not know is accepted like the others.
        for (const char* id : { "ADBEVideoWidth", "ADBEVideoFPS", "TLXTYPE", "ADBEAudioNumChannels", "unknown" })
            EXPECT_EQ(s.host.validateParamChanged(id), exportReturn_ErrNone) << id;
        s.close();
    }
    HostOptions options;
    // Without the parameter suite the defaults and the summary still report success and produce
    // nothing; validation is the call that returns an error.
    options.missingSuites = { kPrSDKExportParamSuite };
    Session s(options);
    ASSERT_EQ(s.host.startup(), exportReturn_ErrNone);
    ASSERT_EQ(s.host.beginInstance(), exportReturn_ErrNone);
    EXPECT_EQ(s.host.generateDefaultParams(), exportReturn_ErrNone);
    EXPECT_TRUE(s.host.params().params.empty());
    EXPECT_EQ(s.host.validateParamChanged("ADBEVideoWidth"), exportReturn_ErrMemory);
    Host::Summary summary;
    EXPECT_EQ(s.host.getParamSummary(summary), exportReturn_ErrNone);
    EXPECT_EQ(summary.video, u"");
    s.close();
}

TEST(TlxExportParams, HostTextHelpers)
{
    // Into host fields: cut at the field's end, always terminated.
    const struct {
        const wchar_t* text;
        size_t capacity;
        std::u16string expected;
    } into[] = {
        { L"mov", 256, u"mov" },           { L"abcdef", 4, u"abc" }, { L"", 4, u"" },
        { L"\U0001F600x", 4, u"\U0001F600x" }, { L"\U0001F600", 2, u"" }, // a pair never split
    };
    for (const auto& c : into) {
        // Two units more than the exporter is told about, filled with 0xBEEF, so that a write just
        // past the end can be seen.
        std::vector<prUTF16Char> field(c.capacity + 2, 0xBEEF);
        tlxexport::copyConvertStringLiteralIntoUTF16(c.text, field.data(), c.capacity);
        EXPECT_EQ(prtest::fromHostText(field.data(), c.capacity), c.expected);
        EXPECT_EQ(field[c.capacity], 0xBEEF) << "written past the field";
    }

    // Half of a surrogate pair on its own becomes a question mark, and the character after it is
    // kept: 0xD800 followed by x gives ?x.
    const struct {
        std::u16string text;
        std::string expected;
    } out[] = { { u"/tmp/a.mov", "/tmp/a.mov" }, { u"caf\u00e9", "caf\xc3\xa9" }, { u"\U0001F600", "\xf0\x9f\x98\x80" },
                { std::u16string(1, char16_t(0xD800)) + u"x", "?x" }, { std::u16string(1, char16_t(0xDC00)), "?" } };
    for (const auto& c : out) {
        std::vector<prUTF16Char> units(c.text.begin(), c.text.end());
        units.push_back(0);
        EXPECT_EQ(tlxexport::UTF16toUTF8(units.data()), c.expected);
    }
    EXPECT_EQ(tlxexport::UTF16toUTF8(nullptr), "");

    // False has two meanings here: the text does not fit and nothing is written, or a bad byte was
    // replaced by a question mark and the text is there. A real question mark in the input gives
    // true. The literal with 0xff is split because the following b would otherwise be read as part
    // of the hex escape.
    const struct {
        std::string text;
        size_t capacity;
        bool result;
        std::u16string expected; // empty: nothing written
    } back[] = { { "abc", 4, true, u"abc" },          { "abcd", 4, false, u"" },
                 { "a?b", 8, true, u"a?b" },          { "a\xff" "b", 8, false, u"a?b" },
                 { "\xf0\x9f\x98\x80", 3, true, u"\U0001F600" }, { "\xf0\x9f\x98\x80", 2, false, u"" } };
    for (const auto& c : back) {
        std::vector<prUTF16Char> units(c.capacity, 0xBEEF);
        EXPECT_EQ(tlxexport::UTF8toUTF16(c.text, units.data(), c.capacity), c.result) << c.text;
        if (c.expected.empty())
            EXPECT_EQ(units[0], 0xBEEF) << c.text;
        else
            EXPECT_EQ(prtest::fromHostText(units.data(), c.capacity), c.expected) << c.text;
    }
}

// ---- whole exports read back -----------------------------------------------------------------------

TEST(TlxExportFiles, NinetyStereoFramesAtNtscRate)
{
    TempDir dir;
    const std::string path = dir.file("ninety.mov");
    Session s(smallSource());
    s.open();
    // ASSERT, since nothing below makes sense without a complete file. The session is closed
    // before the file is read back.
    ASSERT_EQ(s.exportFrames(path, 90), exportReturn_ErrNone);
    s.close();

    std::map<std::string, std::string> video = probeVideo(path);
    EXPECT_EQ(video["codec_tag_string"], "TLD3");
    EXPECT_EQ(video["r_frame_rate"], "30000/1001");
    EXPECT_EQ(video["nb_frames"], "90");
    EXPECT_EQ(video["nb_read_packets"], "90");
    EXPECT_EQ(video["width"], "64");

    const std::vector<int16_t> pcm = decodePCM(path);
    // One frame at this rate lasts 1601.6 samples at 48 kHz, so 90 frames make exactly 144144
    // samples per channel.
    const int64_t samples = 90 * kNtscFrame / (kTicksPerSecond / 48000);
    ASSERT_EQ(static_cast<int64_t>(pcm.size()), samples * 2);
    // Counted instead of checked one by one, so a systematic error gives one failure rather than
    // up to 288288.
    int64_t mismatches = 0;
    for (int64_t i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            mismatches += pcm[size_t(i * 2 + c)] != expectedPCM(prtest::hostSample(c, i));
    EXPECT_EQ(mismatches, 0);
    // The signal's exact values: 1.5, -2 and 0.5 at samples 0, 5 and 10 of channel 0.
    EXPECT_EQ(prtest::hostSample(0, 0), 1.5f);
    // Checks the file against written-out numbers too, so a mistake in expectedPCM cannot hide one
    // in the exporter. Stereo is interleaved, so sample 5 of channel 0 is at index 10 and sample
    // 10 at index 20.
    EXPECT_EQ(pcm[0], 32767);
    EXPECT_EQ(prtest::hostSample(0, 5), -2.0f);
    EXPECT_EQ(pcm[10], -32767);
    EXPECT_EQ(prtest::hostSample(0, 10), 0.5f);
    EXPECT_EQ(pcm[20], 16384);
}

TEST(TlxExportFiles, EveryOfferedTypeWritesItsFrames)
{
    // The four types of the dialog and type 6, which can be stored in the parameters but is not in
    // the list.
    for (csSDK_int32 type : { 0, 1, 2, 3, 6 }) {
        TempDir dir;
        const std::string path = dir.file("type.mov");
        Session s(smallSource());
        s.open();
        s.host.params().setInt("TLXTYPE", type);
        EXPECT_EQ(s.exportFrames(path, 6, true, false), exportReturn_ErrNone) << "type " << type;
        s.close();
        std::map<std::string, std::string> video = probeVideo(path);
        EXPECT_EQ(video["codec_tag_string"], "TLD3") << "type " << type;
        EXPECT_EQ(video["nb_read_packets"], "6") << "type " << type;
    }
}

TEST(TlxExportFiles, CancelKeepsWhatWasRenderedAndPauseStillFlushes)
{
    // The host gives its answer after the named frame, so an abort at frame 40 leaves frames 0 to
    // 40, that is 41. A pause makes the exporter wait once and then carry on to the full 90.
    const struct {
        const char* name;
        int64_t frame;
        prSuiteError answer;
        prMALError expected;
        int frames;
        int waits;
    } cases[] = {
        { "cancel at frame 40", 40, exportReturn_Abort, exportReturn_Abort, 41, 0 },
        { "pause at frame 10", 10, suiteError_ExporterSuspended, exportReturn_ErrNone, 90, 1 },
        { "pause on the last frame", 89, suiteError_ExporterSuspended, exportReturn_ErrNone, 90, 1 },
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("cut.mov");
        HostOptions options = smallSource();
        options.progress.afterFrame[c.frame] = c.answer;
        Session s(options);
        s.open();
        EXPECT_EQ(s.exportFrames(path, 90), c.expected) << c.name;
        EXPECT_EQ(s.host.waitsForResume(), c.waits) << c.name;
        s.close();
        EXPECT_EQ(probeVideo(path)["nb_read_packets"], std::to_string(c.frames)) << c.name;
        // Sound must end with the picture even after a cancel: 41 frames last 65665.6 samples, cut
        // to 65665 per channel.
        const int64_t samples = c.frames * kNtscFrame / (kTicksPerSecond / 48000);
        EXPECT_EQ(static_cast<int64_t>(decodePCM(path).size()), samples * 2) << c.name;
    }
}

TEST(TlxExportFiles, AudioCancelAndProgress)
{
    TempDir dir;
    const std::string path = dir.file("progress.mov");
    HostOptions options = smallSource();
    // The host may name another block limit at a later call; the expectation of at most 2000 below
    // holds the exporter to the first.
    options.audio.maxBlips = { 2000, 4000 }; // grows: blocks stay at the first size
    Session s(options);
    s.open();
    ASSERT_EQ(s.exportFrames(path, 10), exportReturn_ErrNone);
    const std::vector<float> progress = s.host.progressReports();
    ASSERT_FALSE(progress.empty());
    // Progress may stand still but must not go back, also where the picture ends and the sound
    // begins.
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i - 1], progress[i]) << i;
    // Ten frames make reports 0 to 9. The picture takes the first nine tenths of the bar, and the
    // sound brings it to 1.
    EXPECT_FLOAT_EQ(progress[9], 0.81f); // the last video frame: 9 / 10 x 0.9
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    const int64_t samples = 10 * kNtscFrame / (kTicksPerSecond / 48000);
    const std::vector<csSDK_uint32> blocks = s.host.audioBlocks();
    int64_t sum = 0;
    for (csSDK_uint32 b : blocks) {
        EXPECT_LE(b, 2000u);
        sum += b;
    }
    // Ten frames last 16016 samples, so the last block has to be a short one if the others are
    // full. The sum shows that none is lost or fetched twice.
    EXPECT_EQ(sum, samples);
    s.close();
}

// ---- frames as the writer receives them ------------------------------------------------------------

TEST(TlxExportFrames, RowsFlippedChannelsSwappedAndWidened)
{
    // The types without alpha, 0 and 2, are to be rendered on black; 1, 3 and 6 keep their alpha.
    // Type 6 is the one that asks the host for 16-bit pixels.
    const struct {
        const char* name;
        csSDK_int32 type;
        PrPixelFormat format;
        csSDK_int32 onBlack;
    } cases[] = {
        { "type 0", 0, PrPixelFormat_BGRA_4444_8u, 1 },
        { "type 1", 1, PrPixelFormat_BGRA_4444_8u, 0 },
        { "type 2", 2, PrPixelFormat_BGRA_4444_8u, 1 },
        { "type 3", 3, PrPixelFormat_BGRA_4444_8u, 0 },
        { "type 6", 6, PrPixelFormat_BGRA_4444_16u, 0 },
    };
    const int width = 40, height = 12, frames = 4;
    for (const auto& c : cases) {
        tlxexport::ExportEnvironment environment;
        Session s(smallSource(width, height), environment);
        s.open();
        // Registered after open() and before the export, so that the exporter picks the capturing
        // writer in place of a real one.
        std::shared_ptr<Capture> capture = s.capture();
        s.host.params().setInt("TLXTYPE", c.type);
        TempDir dir;
        ASSERT_EQ(s.exportFrames(dir.file("frames.mov"), frames, true, false), exportReturn_ErrNone) << c.name;

        for (const prtest::RenderRequest& r : s.host.renderRequests()) {
            // The list must hold exactly one format, so the host has no choice to deliver another
            // depth.
            EXPECT_EQ(r.formats, std::vector<PrPixelFormat>{ c.format }) << c.name;
            EXPECT_EQ(r.params.inCompositeOnBlack, c.onBlack) << c.name;
            EXPECT_EQ(r.params.inRenderQuality, 3) << c.name;
            EXPECT_EQ(r.params.inDeinterlace, 1) << c.name;
            EXPECT_EQ(r.params.inDeinterlaceQuality, 3) << c.name;
            EXPECT_EQ(r.params.inWidth, width) << c.name;
            EXPECT_EQ(r.params.inHeight, height) << c.name;
            EXPECT_EQ(r.cacheFlags, 0) << c.name;
        }
        const bool wide = c.type == 6;
        ASSERT_EQ(capture->bytesPerPixel, wide ? 8u : 4u) << c.name;
        ASSERT_EQ(capture->frames.size(), size_t(frames)) << c.name;
        int64_t wrong = 0;
        for (const auto& [index, bytes] : capture->frames) {
            for (int j = 0; j < height; ++j) {
                // The host's rows and the writer's run in opposite directions: with 12 rows, host
                // row 0 is the writer's row 11.
                const int row = height - 1 - j; // host row j lands here
                for (int x = 0; x < width; ++x) {
                    // Works because CaptureWriter stored the rows without padding.
                    const size_t at = (size_t(row) * width + x) * (wide ? 8 : 4);
                    if (wide) {
                        const std::array<uint16_t, 4> host = prtest::hostPixel16(int64_t(index), x, j);
                        uint16_t got[4];
                        std::memcpy(got, &bytes[at], 8);
                        // Blue and red change places, with green and alpha staying where they are:
                        // the host's order is blue, green, red, alpha and the writer's is red,
                        // green, blue, alpha. Each 16-bit value goes through the conversion.
                        const uint16_t want[4] = { tlxexport::Convert16AEto16Kestrova(host[2]),
                                                   tlxexport::Convert16AEto16Kestrova(host[1]),
                                                   tlxexport::Convert16AEto16Kestrova(host[0]),
                                                   tlxexport::Convert16AEto16Kestrova(host[3]) };
                        wrong += std::memcmp(got, want, 8) != 0;
                    } else {
                        const std::array<uint8_t, 4> host = c.onBlack ? prtest::hostPixel8OnBlack(int64_t(index), x, j)
                                                                      : prtest::hostPixel8(int64_t(index), x, j);
                        wrong += bytes[at] != host[2] || bytes[at + 1] != host[1] || bytes[at + 2] != host[0] ||
                                 bytes[at + 3] != host[3];
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0) << c.name;
        if (wide) {
            // Host row 0 starts with blue 100 and red 32767: the frame's last row, red 65534, blue 200.
            uint16_t first[4];
            // Starts at (12 - 1) * 40 * 8 = 3520 bytes. Fixed numbers are compared here because
            // the loop above uses the exporter's own conversion and would not notice a mistake in
            // it.
            std::memcpy(first, &capture->frames[0][size_t(height - 1) * width * 8], 8);
            EXPECT_EQ(first[0], 65534);
            EXPECT_EQ(first[2], 200);
        }
        s.close();
    }
}

TEST(TlxExportFrames, SixteenBitConversion)
{
    // Values are doubled, and those above 32767 are held there first: 32766 gives 65532, and
    // everything from 32767 up gives 65534. The result is even, so 65535 does not occur.
    const struct {
        uint16_t in, out;
    } cases[] = { { 0, 0 }, { 1, 2 }, { 100, 200 }, { 32766, 65532 }, { 32767, 65534 }, { 32768, 65534 }, { 65535, 65534 } };
    for (const auto& c : cases)
        EXPECT_EQ(tlxexport::Convert16AEto16Kestrova(c.in), c.out) << c.in;
}

TEST(TlxExportFrames, SamplesToSixteenBits)
{
    // Halves go away from zero, infinities end at the limits and NaN becomes silence. The range is
    // symmetric, so -1 gives -32767.
    const struct {
        float in;
        int16_t out;
    } cases[] = { { 1.5f, 32767 },   { -2.0f, -32767 }, { 0.5f, 16384 },  { -0.5f, -16384 }, { 1.0f, 32767 },
                  { -1.0f, -32767 }, { 0.0f, 0 },       { NAN, 0 },       { INFINITY, 32767 }, { -INFINITY, -32767 } };
    for (const auto& c : cases)
        EXPECT_EQ(tlxexport::floatToPCM16(c.in), c.out) << c.in;
}

TEST(TlxExportFrames, WriteTasksFlushEveryThirtyFrames)
{
    tlxexport::ExportEnvironment environment;
    Session s(smallSource(), environment);
    s.open();
    // The root of a plug-in: task manager and video formats only.
    ASSERT_NE(zk::Zenkit::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ(zk::Zenkit::getInstanceWithoutCreating()->getConfiguration(), 132u);
    std::shared_ptr<Capture> capture = s.capture();
    TempDir dir;
    // 61 frames are the fewest that reach a third flush: 0, 30 and 60.
    ASSERT_EQ(s.exportFrames(dir.file("flush.mov"), 61), exportReturn_ErrNone);
    std::vector<int64_t> byTasks;
    // Sorts out the flush at the end of the pass. Its thread has either written nothing since its
    // last flush, giving -1, or last wrote a frame that no task flushes, which is not a multiple
    // of 30.
    for (int64_t index : capture->flushes)
        if (index >= 0 && index % 30 == 0)
            byTasks.push_back(index);
    // Tasks may finish out of order, so the list is sorted before the comparison.
    std::sort(byTasks.begin(), byTasks.end());
    EXPECT_EQ(byTasks, (std::vector<int64_t>{ 0, 30, 60 }));
    EXPECT_EQ(capture->flushes.size(), 4u); // and once at the end of the pass
    EXPECT_EQ(capture->frames.size(), 61u);
    // Audio after all the video, in order, at the positions written so far.
    const int64_t samples = 61 * kNtscFrame / (kTicksPerSecond / 48000);
    EXPECT_EQ(static_cast<int64_t>(capture->audio.size()), samples * 2);
    uint64_t expected = 0;
    for (const auto& [position, count] : capture->audioBlocks) {
        // Each block must start where the ones before it ended, which rules out gaps, overlaps and
        // swapped blocks.
        EXPECT_EQ(position, expected);
        expected += count;
    }
    EXPECT_EQ(static_cast<int64_t>(expected), samples);
    s.close();
    // The shutdown has to take the Zenkit instance with it, or the next session in this process
    // would start from its remains.
    EXPECT_EQ(zk::Zenkit::getInstanceWithoutCreating(), nullptr);
}

TEST(TlxExportFrames, ShortRanges)
{
    // Only whole frames are written, while sound follows the range itself: half a frame gives no
    // picture but 800 samples, one frame gives 1601, and a range one tick short of a sample gives
    // neither and still succeeds.
    const struct {
        const char* name;
        PrTime end;
        size_t frames;
        int64_t samples;
    } cases[] = {
        { "half a frame", kNtscFrame / 2, 0, kNtscFrame / 2 / (kTicksPerSecond / 48000) },
        { "one frame", kNtscFrame, 1, kNtscFrame / (kTicksPerSecond / 48000) },
        { "shorter than a sample", kTicksPerSecond / 48000 - 1, 0, 0 },
    };
    for (const auto& c : cases) {
        tlxexport::ExportEnvironment environment;
        Session s(smallSource(), environment);
        s.open();
        std::shared_ptr<Capture> capture = s.capture();
        TempDir dir;
        EXPECT_EQ(s.host.exportTo(dir.file("short.mov"), 0, c.end), exportReturn_ErrNone) << c.name;
        EXPECT_EQ(capture->frames.size(), c.frames) << c.name;
        EXPECT_EQ(static_cast<int64_t>(capture->audio.size()), c.samples * 2) << c.name;
        // The pass flushes once at its end (and the first frame's task once).
        EXPECT_EQ(capture->flushes.size(), c.frames + 1) << c.name;
        s.close();
    }
}

// ---- back-pressure -----------------------------------------------------------------------------------

TEST(TlxExportBackPressure, WaitRule)
{
    const double mb = 1024.0 * 1024.0;
    // The pairs sit on both sides of the limits. Of 400 MB free, a frame of 80 MB passes and one
    // of 100 MB waits; 300 MB free passes and 299 waits; and with 4 threads, 3 pending writes pass
    // and 4 wait.
    const struct {
        const char* name;
        float freeMB;
        double frameBytes;
        size_t pending;
        unsigned threads;
        bool waits;
    } cases[] = {
        { "400 MB free, 100 MB frame", 400.0f, 100 * mb, 0, 30, true },
        { "400 MB free, 70 MB frame", 400.0f, 70 * mb, 0, 30, false },
        { "400 MB free, 80 MB frame", 400.0f, 80 * mb, 0, 30, false },
        { "299 MB free, small frame", 299.0f, 8192, 0, 30, true },
        { "300 MB free, small frame", 300.0f, 8192, 0, 30, false },
        { "fifth write, 4 threads", 4096.0f, 8192, 4, 4, true },
        { "fourth write, 4 threads", 4096.0f, 8192, 3, 4, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tlxexport::PendingWrites::mustWait(c.freeMB, c.frameBytes / mb, c.pending, c.threads), c.waits)
            << c.name;
}

// Four workers kept busy, so that writes stay queued until the pass runs them itself: a wait shows
// as writes run on the calling thread, no wait as writes still queued.
TEST(TlxExportBackPressure, WaitingRunsQueuedWritesHere)
{
    const double mb = 1024.0 * 1024.0;
    const struct {
        const char* name;
        float freeMB;
        double frameBytes;
        int pending;
        bool waits;
    } cases[] = {
        { "400 MB free, 100 MB frame", 400.0f, 100 * mb, 1, true },
        { "400 MB free, 70 MB frame", 400.0f, 70 * mb, 1, false },
        { "below 300 MB", 299.0f, 4096, 1, true },
        { "fifth write", 8192.0f, 4096, 4, true },
        { "fourth write", 8192.0f, 4096, 3, false },
    };
    // An existing manager would keep its own number of threads, so it is removed to let
    // Instance(4) create one with four.
    if (zk::TaskManager::InstanceNoCreate())
        zk::TaskManager::DeleteInstance();
    zk::TaskManager& tasks = zk::TaskManager::Instance(4);
    ASSERT_EQ(tasks.getMaxNumTaskThreads(), 4);

    for (const auto& c : cases) {
        std::mutex mutex;
        std::condition_variable changed;
        int busy = 0;
        bool release = false;
        // Handles for four tasks that do nothing but hold the workers. Their lambdas refer to the
        // mutex, condition variable and flags of this loop pass, so they must be done before the
        // pass ends.
        std::vector<std::unique_ptr<zk::TaskHandle>> occupiers;
        for (int i = 0; i < 4; ++i) {
            occupiers.push_back(std::make_unique<zk::TaskHandle>());
            occupiers.back()->start(zk::TTM_THREADED, zk::TaskPriority::ASAP, [&] {
                std::unique_lock<std::mutex> lock(mutex);
                ++busy;
                changed.notify_all();
                // Waiting gives up the mutex, so the other occupiers can enter and raise the count
                // as well.
                changed.wait(lock, [&] { return release; });
            }, true);
        }
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Without this wait a worker could still be free and take one of the writes below, and
            // the number run on this thread would vary from run to run.
            changed.wait(lock, [&] { return busy == 4; });
        }

        const float freeMB = c.freeMB;
        tlxexport::PendingWrites pending([freeMB] { return freeMB; }, tasks.getMaxNumTaskThreads());
        const std::thread::id here = std::this_thread::get_id();
        // Atomic because a write could run on a worker if the rule or the set-up were broken; the
        // count then stays too low instead of racing.
        std::atomic<int> ranHere{ 0 };
        for (int i = 0; i < c.pending; ++i)
            pending.start([&] { ranHere += std::this_thread::get_id() == here; });
        // No worker is free, so if makeRoom has to wait, the queued writes can only be run by the
        // calling thread. Both its answer and the place where they ran are checked.
        EXPECT_EQ(pending.makeRoom(static_cast<uint64_t>(c.frameBytes)), c.waits) << c.name;
        EXPECT_EQ(ranHere.load(), c.waits ? c.pending : 0) << c.name;
        EXPECT_EQ(pending.size(), c.waits ? 0u : size_t(c.pending)) << c.name;

        // Comes before the workers are released; otherwise they would pick up the writes left in
        // the queue of the cases that did not wait.
        pending.dropQueued();
        {
            // Changed under the mutex, so an occupier cannot check the flag and then miss the
            // notification.
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        changed.notify_all();
        for (auto& h : occupiers)
            h->stop(false);
    }
    // Leaves no manager with four threads behind for the tests that follow.
    zk::TaskManager::DeleteInstance();
}

TEST(TlxExportBackPressure, ExportsWaitByMemory)
{
    const struct {
        const char* name;
        float freeMB;
        bool everyFrameWaits;
    } cases[] = { { "below 300 MB", 250.0f, true }, { "plenty", 64000.0f, false } };
    for (const auto& c : cases) {
        std::vector<tlxexport::BackPressure> decisions;
        tlxexport::ExportEnvironment environment;
        const float freeMB = c.freeMB;
        // Replaces the real memory figure, so the outcome does not depend on the machine the test
        // runs on.
        environment.availableMemoryMB = [freeMB] { return freeMB; };
        environment.onBackPressure = [&](const tlxexport::BackPressure& d) { decisions.push_back(d); };
        Session s(smallSource(), environment);
        s.open();
        std::shared_ptr<Capture> capture = s.capture();
        TempDir dir;
        ASSERT_EQ(s.exportFrames(dir.file("memory.mov"), 20, true, false), exportReturn_ErrNone) << c.name;
        ASSERT_EQ(decisions.size(), 20u) << c.name;
        for (size_t i = 0; i < decisions.size(); ++i) {
            const tlxexport::BackPressure& d = decisions[i];
            EXPECT_EQ(d.frameIndex, i) << c.name;
            EXPECT_EQ(d.availableMB, c.freeMB) << c.name;
            // 64 * 32 * 4 is 8192 bytes, or 0.0078125 MB, far too little to cause a wait by its
            // size. What is left are the 300 MB limit and the number of pending writes.
            EXPECT_DOUBLE_EQ(d.frameMB, 64.0 * 32 * 4 / 1024 / 1024) << c.name;
            // Even with plenty of memory a frame may have to wait, namely when as many writes are
            // pending as there are task threads.
            EXPECT_EQ(d.waited, c.everyFrameWaits || d.pending >= d.taskThreads) << c.name << " frame " << i;
            if (c.everyFrameWaits) {
                // Waiting empties the queue before each frame, so at the next frame at most the
                // write started in between can be pending.
                EXPECT_LE(d.pending, 1u) << c.name << " frame " << i; // the one write started before
            }
            EXPECT_LT(d.pending, d.taskThreads + 1) << c.name;
        }
        EXPECT_EQ(capture->frames.size(), 20u) << c.name;
        s.close();
    }
}

// ---- faults ------------------------------------------------------------------------------------------

TEST(TlxExportFaults, RefusedExports)
{
    // Each case changes either the host or the stored parameters and names the result to expect.
    // Row paddings of -4 and -8 take one pixel off a row, at 8 and at 16 bits per channel.
    const struct {
        const char* name;
        // Plain function pointers are enough, since none of the lambdas captures anything.
        void (*host)(HostOptions&);
        void (*params)(prtest::ParamStore&);
        prMALError expected;
        const char* log; // a line the export must log, or null
    } cases[] = {
        { "pixel format mismatch", [](HostOptions& o) { o.frames.deliveredFormat = PrPixelFormat_BGRA_4444_16u; },
          [](prtest::ParamStore&) {}, exportReturn_InternalError, "Rendered PixelFormat Does not Match!" },
        { "rows shorter than the picture", [](HostOptions& o) { o.frames.rowPadding = -4; }, [](prtest::ParamStore&) {},
          exportReturn_InternalError, "rows hold" },
        { "16-bit rows shorter than the picture", [](HostOptions& o) { o.frames.rowPadding = -8; },
          [](prtest::ParamStore& p) { p.setInt("TLXTYPE", 6); }, exportReturn_InternalError, "rows hold" },
        { "frame without pixels", [](HostOptions& o) { o.frames.framesWithoutPixels = { 3 }; },
          [](prtest::ParamStore&) {}, exportReturn_InternalError, nullptr },
        { "frame not ready", [](HostOptions& o) { o.frames.renderResults[2] = suiteError_RenderedFrameNotReady; },
          [](prtest::ParamStore&) {}, suiteError_RenderedFrameNotReady, nullptr },
        { "render failure", [](HostOptions& o) { o.frames.renderResults[4] = suiteError_Fail; },
          [](prtest::ParamStore&) {}, suiteError_Fail, nullptr },
        { "type 7", [](HostOptions&) {}, [](prtest::ParamStore& p) { p.setInt("TLXTYPE", 7); },
          exportReturn_InternalError, "mask" },
        { "zero ticks per frame", [](HostOptions&) {}, [](prtest::ParamStore& p) { p.setTime("ADBEVideoFPS", 0); },
          exportReturn_InternalError, "ticks per frame" },
        { "negative ticks per frame", [](HostOptions&) {},
          [](prtest::ParamStore& p) { p.setTime("ADBEVideoFPS", -kNtscFrame); }, exportReturn_InternalError,
          "ticks per frame" },
        { "sample rate below one tick", [](HostOptions&) {},
          [](prtest::ParamStore& p) { p.setFloat("ADBEAudioRatePerSecond", 0.5); }, exportReturn_InternalError,
          "ticks per sample" },
        { "channel type 5", [](HostOptions&) {}, [](prtest::ParamStore& p) { p.setInt("ADBEAudioNumChannels", 5); },
          exportReturn_InternalError, "channel type 5" },
        { "channel type 0", [](HostOptions&) {}, [](prtest::ParamStore& p) { p.setInt("ADBEAudioNumChannels", 0); },
          exportReturn_InternalError, "channel type 0" },
        { "zero width", [](HostOptions&) {}, [](prtest::ParamStore& p) { p.setInt("ADBEVideoWidth", 0); },
          exportReturn_BadFrameSize, nullptr },
        { "no video in the source", [](HostOptions& o) { o.source.hasVideo = false; }, [](prtest::ParamStore&) {},
          exportReturn_InternalError, nullptr },
        { "audio fetch fails", [](HostOptions& o) { o.audio.getAudioResults[1] = suiteError_Fail; },
          [](prtest::ParamStore&) {}, suiteError_Fail, nullptr },
        { "cancel during the audio", [](HostOptions& o) { o.progress.atReport[12] = exportReturn_Abort; },
          [](prtest::ParamStore&) {}, exportReturn_Abort, nullptr },
    };
    for (const auto& c : cases) {
        HostOptions options = smallSource();
        // Must happen before the session is built, because the session takes the options over.
        c.host(options);
        tlxexport::ExportEnvironment environment;
        Session s(options, environment);
        s.open();
        // Comes after open(), which creates the parameters with their defaults; changing them
        // earlier would have nothing to act on.
        c.params(s.host.params());
        TempDir dir;
        LogCapture log;
        // Where the frame rate itself is broken, exportFrames falls back to NTSC frames, so the
        // range stays valid and the error must come from the parameter.
        EXPECT_EQ(s.exportFrames(dir.file("fault.mov"), 8), c.expected) << c.name;
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log)) << c.name << ": no line with \"" << c.log << "\"";
        }
        // A refused export has to release as much as a completed one, so leaks and host problems
        // are checked for these cases too.
        s.close();
    }
}

TEST(TlxExportFaults, RangesTheTicksCannotMeasure)
{
    // The first range has a negative length, and the second is longer than a signed 64-bit number
    // can hold. The third is one tick long at the lowest end, which is valid and contains no whole
    // frame.
    const struct {
        const char* name;
        PrTime start, end;
        prMALError expected;
    } cases[] = {
        { "backwards", 8 * kNtscFrame, 0, exportReturn_InternalError },
        { "wider than the ticks", INT64_MIN + 1, INT64_MAX - 1, exportReturn_InternalError },
        { "ends at the smallest tick", INT64_MIN, INT64_MIN + 1, exportReturn_ErrNone },
    };
    for (const auto& c : cases) {
        HostOptions options = smallSource();
        // Without sound, the outcome depends on the range and the picture alone.
        options.source.hasAudio = false;
        Session s(options);
        s.open();
        TempDir dir;
        EXPECT_EQ(s.host.exportTo(dir.file("range.mov"), c.start, c.end), c.expected) << c.name;
        // Refusal has to come before the first frame is requested; the one-tick range has no frame
        // to request either.
        EXPECT_TRUE(s.host.renderRequests().empty()) << c.name;
        s.close();
    }
}

TEST(TlxExportFaults, RefusedWritesGive99)
{
    const struct {
        const char* name;
        // The first frame is tried as well as a later one, because its write is followed by a
        // flush that must not cover up the failure.
        std::set<uint64_t> frames;
        bool audio;
    } cases[] = { { "frame 5 refused", { 5 }, false }, { "frame 0 refused", { 0 }, false }, { "audio refused", {}, true } };
    for (const auto& c : cases) {
        tlxexport::ExportEnvironment environment;
        Session s(smallSource(), environment);
        s.open();
        std::shared_ptr<Capture> capture = s.capture();
        // Set without the lock, since no writer exists before the export starts.
        capture->refuseFrames = c.frames;
        capture->refuseAudio = c.audio;
        TempDir dir;
        EXPECT_EQ(s.exportFrames(dir.file("refused.mov"), 12), exportReturn_InternalError) << c.name;
        s.close();
    }
}

// A file that fails after 20 frames (every later write refused, as on a disk that filled up) ends
// the export with 99 a few frames later: the host renders at most one frame per task thread
// beyond it (the writes the back-pressure lets run ahead), and no sound pass follows.
TEST(TlxExportFaults, AFileThatFailsStopsTheRendering)
{
    constexpr uint64_t kFailsFrom = 20;
    constexpr int64_t kFrames = 300;
    // One thread, a few and many: the allowed overrun grows with the number of threads, so a limit
    // that ignored it would show in at least one of them.
    for (uint8_t threads : { 1, 4, 16 }) {
        SCOPED_TRACE(::testing::Message() << threads << " task threads");
        // The manager is made anew with the wanted number of threads before the session starts.
        // The check of taskThreads after the export shows that the exporter used this one.
        if (zk::TaskManager::InstanceNoCreate())
            zk::TaskManager::DeleteInstance();
        ASSERT_EQ(zk::TaskManager::Instance(threads).getMaxNumTaskThreads(), threads);

        unsigned taskThreads = 0;
        tlxexport::ExportEnvironment environment;
        environment.onBackPressure = [&taskThreads](const tlxexport::BackPressure& d) { taskThreads = d.taskThreads; };
        Session s(smallSource(), environment);
        s.open();
        std::shared_ptr<Capture> capture = s.capture();
        // Refuses frames 20 to 299, so the writer does not recover, however far the export goes
        // on.
        for (uint64_t i = kFailsFrom; i < uint64_t(kFrames); ++i)
            capture->refuseFrames.insert(i);
        TempDir dir;
        LogCapture log;
        EXPECT_EQ(s.exportFrames(dir.file("filling.mov"), kFrames), exportReturn_InternalError);
        EXPECT_EQ(taskThreads, threads);

        const size_t rendered = s.host.renderRequests().size();
        // Frames 0 to 20 must have been rendered for the failure to occur at all. ASSERT also
        // keeps the unsigned subtraction below from wrapping around.
        ASSERT_GT(rendered, kFailsFrom);
        // 21 frames are unavoidable, the rest is overrun. With 4 threads, 25 rendered frames would
        // be the most allowed.
        const size_t beyond = rendered - (kFailsFrom + 1);
        EXPECT_LE(beyond, size_t(threads)) << rendered << " frames rendered";
        EXPECT_LT(beyond, 40u) << rendered << " frames rendered";
        // Neither a renderer nor a block may be requested: the failure of the picture ends the
        // export before the sound.
        EXPECT_TRUE(s.host.audioRenderers().empty());
        EXPECT_TRUE(s.host.audioBlocks().empty());
        EXPECT_TRUE(log.contains("the writer refused frames"));
        {
            std::lock_guard<std::mutex> lock(capture->mutex);
            // Exactly frames 0 to 19 are kept, so the failure did not cost any picture accepted
            // before it.
            EXPECT_EQ(capture->frames.size(), kFailsFrom);
        }
        s.close();
    }
    // Later tests are not to inherit a manager with 16 threads; the check allows for one that is
    // already gone.
    if (zk::TaskManager::InstanceNoCreate())
        zk::TaskManager::DeleteInstance();
}

TEST(TlxExportFaults, FullDiskGives99)
{
    TempDir dir;
    const std::string link = dir.file("full.mov");
    // Every write to /dev/full fails with the error of a full disk on Linux. The link gives it a
    // path ending in .mov, so both a device path and an ordinary-looking file name are tried.
    std::filesystem::create_symlink("/dev/full", link);
    for (const std::string& path : { std::string("/dev/full"), link }) {
        // Larger frames than elsewhere, 128 * 64 * 4 = 32768 bytes before compression, and 40 of
        // them give the export plenty of data to write.
        Session s(smallSource(128, 64));
        s.open();
        EXPECT_EQ(s.exportFrames(path, 40), exportReturn_InternalError) << path;
        s.close();
    }
}

} // namespace
