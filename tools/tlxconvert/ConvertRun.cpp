/*
 * Turns a command line into a batch of video conversions, and their outcome into printed lines and
 * an exit status. runCommand reads the arguments, makes the root, then the presets, and hands both
 * to convertAll. That queues the files and then stands in for the application's main loop, ticking
 * messages and rendering on the calling thread until the jobs have ended. The signal handler only
 * stores the signal's number in an atomic that convertAll polls, so an interrupted run still
 * cancels its jobs, waits for them and reports.
 */
#include "tlxconvert/ConvertRun.h"

#include "core/ZKLogger.h"
#include "gfx/renderer/ZKContext.h"
#include "testing/ZKTestProcess.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tlx {

namespace {

// Seconds on the steady clock: only differences between two calls mean anything, and a change of
// the wall clock can't disturb them.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The first name of "stem.ext", "stem-2.ext", ... in the folder that is neither there nor taken
// already by another file of this run.
std::string freeName(const fs::path& folder, const std::string& stem, const std::string& extension,
                     std::vector<fs::path>& taken)
{
    std::error_code ec;
    for (int n = 1; n < 10000; ++n)
    {
        const std::string name = n == 1 ? stem + extension : stem + "-" + std::to_string(n) + extension;
        const fs::path path = fs::absolute(folder / name, ec);
        // symlink_status doesn't follow links, so a dangling link also counts as a name in use.
        // The taken list covers outputs that are queued but may not be on disk yet: a/clip.mp4 and
        // b/clip.mp4 sent to one folder become "clip" and "clip-2".
        if (!fs::exists(fs::symlink_status(path, ec)) && std::find(taken.begin(), taken.end(), path) == taken.end())
        {
            taken.push_back(path);
            return name;
        }
    }
    return stem + extension;
}

// One file's identity whatever its spelling: the same file through a link, "./", "..", or a
// second hard link is the same device and inode.
std::string identityOf(const std::string& file)
{
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(file, ec), ec);
    struct stat st = {};
    // stat follows links, so a link and its target give the same "device:inode" text. The
    // canonical path is only the fallback for a file that stat can't reach.
    if (::stat(file.c_str(), &st) == 0)
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    return canonical.string();
}

} // namespace

ScratchFolder::ScratchFolder()
{
    std::error_code ec;
    std::string name = (fs::temp_directory_path(ec) / "tlxconvert_XXXXXX").string();
    // mkdtemp replaces the six X's inside name's own buffer, so name holds the real folder
    // afterwards. On failure path stays empty, which the destructor takes as nothing to remove.
    if (!ec && mkdtemp(name.data()))
        path = name;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ec;
    if (!path.empty())
        fs::remove_all(path, ec);
}

Presets::Presets()
{
    std::error_code ec;
    // With an error code instead of exceptions, a missing factory folder gives an empty loop and a
    // file that can't be copied is passed over. The copies must be in place before loadPresets()
    // reads the folder.
    for (const auto& entry : fs::directory_iterator(TARNEL_FACTORY_PRESETS, ec))
        fs::copy_file(entry.path(), fs::path(folder.path) / entry.path().filename(), ec);
    conversionModel = std::make_unique<qn::ConversionModel>(folder.path);
    conversionModel->loadPresets();
}

// Tries the name as a preset first, then as a codec, then as "codec format", so a preset hides a
// codec of the same name. convertAll asks again for each file, because it writes that file's
// output name and size into the result.
std::shared_ptr<qn::ConversionSettings> Presets::settings(const std::string& name) const
{
    if (name.empty())
        if (auto preset = conversionModel->getPresets().getDefaultState().lock())
            return conversionModel->createSettings(*preset);
    if (auto preset = conversionModel->getPresets().getStateByName(name).lock())
        return conversionModel->createSettings(*preset);
    for (const auto& codec : qn::ConversionSettings::getCodecs())
    {
        if (codec->getName() == name)
        {
            auto made = conversionModel->makeSettings();
            made->setCodec(name);
            made->name = name;
            return made;
        }
        for (const auto& format : codec->getFormats())
            if (name == codec->getName() + " " + format.name)
            {
                auto made = conversionModel->makeSettings();
                made->setCodec(codec->getName());
                made->format = format;
                made->name = name;
                return made;
            }
    }
    return nullptr;
}

std::vector<std::string> Presets::names() const
{
    std::vector<std::string> found;
    const zk::XmlStates& presets = conversionModel->getPresets();
    // The states are held weakly, so one that is gone by now is skipped. The default mark is added
    // to the text only and is no part of the preset's name.
    for (size_t i = 0; i < presets.getNumStates(true); ++i)
        if (auto state = presets.getState(i).lock())
            found.push_back(state->getName() + (presets.isDefault(*state) ? " (default)" : ""));
    // Every codec's formats go by the codec's name and the format's.
    for (const auto& codec : qn::ConversionSettings::getCodecs())
        for (const auto& format : codec->getFormats())
            found.push_back(codec->getName() + " " + format.name);
    return found;
}

// results and trackers run in parallel: index i is the same job in both, in the order of the files
// and not of their completion. The preset must be one that Presets::settings() knows, as its
// result is used without a null check; runCommand makes sure of that beforehand.
std::vector<Converted> convertAll(ConversionRoot& r, Presets& presets, const Options& o, double* seconds,
                                  const ProgressFunction& progress, const std::atomic<int>* stop)
{
    std::vector<Converted> results;
    std::vector<std::shared_ptr<qn::ConversionTracker>> trackers;
    std::vector<fs::path> taken;
    std::vector<std::string> seen;
    // Zero jobs is raised to one.
    presets.model().setMaxConcurrentConversions(std::max(1u, o.jobs));
    // The batch converter made its contexts, which left none current here: the render tick below
    // needs the primary one.
    zk::ScopedContextSelector selector(r.primary());
    for (const std::string& file : o.files)
    {
        Converted c;
        c.source = file;
        std::error_code ec;
        // Only files that exist are compared. A missing one is still queued, so it gets a result
        // of its own. The continue for a duplicate comes before either vector grows, which keeps
        // their indices in step.
        if (fs::exists(file, ec))
        {
            const std::string identity = identityOf(file);
            if (std::find(seen.begin(), seen.end(), identity) != seen.end())
                continue;
            seen.push_back(identity);
        }
        auto settings = presets.settings(o.preset);
        settings->overrideSize = o.size;
        // Without a size of the caller's, the preset's own autoSize is left as it is.
        if (o.size)
            settings->autoSize = o.autoSize;
        const fs::path folder = o.outputFolder.empty() ? fs::path(file).parent_path() : fs::path(o.outputFolder);
        if (!o.outputFolder.empty())
            settings->outputPath = fs::absolute(o.outputFolder, ec).string();
        // A bare "clip.mp4" has an empty parent path, so the current folder is searched for a free
        // name. The extension comes from the codec, not from the source: with ".mov" the first
        // candidate is "clip.mov", then "clip-2.mov".
        settings->outputFileName = freeName(folder.empty() ? fs::path(".") : folder, fs::path(file).stem().string(),
                                            settings->getCodec()->getExtension(), taken);
        auto tracker = presets.model().convert(zk::File(fs::absolute(file, ec).string()), std::nullopt, settings);
        c.output = tracker->getOutputPath();
        results.push_back(c);
        trackers.push_back(tracker);
        // The ticks of the application between two files queued.
        r.root->executeMessageTask();
        r.root->executeRenderTask();
    }
    const double began = now();
    // Any state but Pending and Converting counts as ended, whether the job succeeded, failed or
    // was cancelled.
    const auto ended = [&] {
        for (const auto& t : trackers)
            if (t->getState() == qn::ConversionTracker::Pending || t->getState() == qn::ConversionTracker::Converting)
                return false;
        return true;
    };
    bool cancelled = false;
    double lastProgress = began;
    std::map<const qn::ConversionTracker*, std::pair<double, uint64_t>> startedAt;
    // The model's own count is asked too, so the ticks go on after the last tracker has ended for
    // as long as the model still holds a conversion.
    while (!ended() || presets.model().getNumConversions() > 0)
    {
        // The flag makes the cancellation go out once. The loop isn't left here: cancelled jobs
        // still need the ticks below until they have ended.
        if (stop && stop->load() != 0 && !cancelled)
        {
            cancelled = true;
            for (const auto& t : trackers)
                presets.model().cancelConversion(t.get());
        }
        presets.model().clearFinishedConversions();
        // The application's message and render threads: the jobs' GPU objects and uploads are
        // freed there.
        r.root->executeMessageTask();
        r.root->executeRenderTask();
        const double t = now();
        if (progress && t - lastProgress >= 0.5)
        {
            lastProgress = t;
            std::vector<JobProgress> running;
            for (size_t i = 0; i < trackers.size(); ++i)
            {
                const auto& tracker = trackers[i];
                if (tracker->getState() != qn::ConversionTracker::Converting)
                    continue;
                // try_emplace stores the time and frame count only when a job is first seen
                // converting; later rounds get that same baseline back. Time spent waiting in the
                // queue therefore doesn't lower the rate. The tracker's address can serve as the
                // key because trackers keeps it alive.
                auto& start = startedAt.try_emplace(tracker.get(), t, tracker->getFramesWritten()).first->second;
                JobProgress p;
                p.source = results[i].source;
                p.frames = tracker->getFrameCount();
                p.framesWritten = tracker->getFramesWritten();
                const double spent = t - start.first;
                // Needs some elapsed time and at least one new frame, so the rate is above zero
                // before it divides. With a baseline of 40 frames at 10 s and 100 of 400 written
                // at 12 s, that is 60 / 2 = 30 fps and 300 / 30 = 10 s left. Until then
                // secondsLeft stays negative, meaning unknown.
                if (spent > 0.2 && p.framesWritten > start.second)
                {
                    p.fps = double(p.framesWritten - start.second) / spent;
                    // The counts are unsigned: when more frames are written than were announced,
                    // the plain difference would wrap to a huge number, so zero is used.
                    p.secondsLeft = double(p.frames > p.framesWritten ? p.frames - p.framesWritten : 0) / p.fps;
                }
                running.push_back(p);
            }
            progress(running);
        }
        // Keeps the loop from taking a whole core while the jobs work on other threads.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (seconds)
        *seconds = now() - began;
    for (size_t i = 0; i < results.size(); ++i)
    {
        const auto& tracker = trackers[i];
        Converted& c = results[i];
        c.preset = tracker->getSettings() ? tracker->getSettings()->name : std::string();
        c.note = tracker->getNote();
        c.frames = tracker->getFramesWritten();
        c.done = tracker->getState() == qn::ConversionTracker::Done;
        // A job that isn't Done always leaves with a reason, so the ERROR line never ends empty.
        if (!c.done)
        {
            c.reason = tracker->getFailure();
            if (c.reason.empty())
                c.reason = "the conversion failed";
        }
    }
    return results;
}

// ffprobe's compact writer gives a line for each stream and one for the format, and p=0 drops the
// section names. The line breaks become '|' and those at the end are cut, so "a\nb\n" comes back
// as "a|b".
std::string probeLine(const std::string& file)
{
    std::string line =
        zk::testing::run({ "ffprobe", "-v", "error", "-show_entries",
                           "stream=codec_type,codec_name,codec_tag_string,width,height,r_frame_rate,sample_rate,"
                           "channels:format=duration,size",
                           "-of", "compact=p=0", file })
            .output;
    std::replace(line.begin(), line.end(), '\n', '|');
    while (!line.empty() && line.back() == '|')
        line.pop_back();
    return line;
}

namespace {

const char* const usage = "[--preset NAME] [--size WxH] [--out DIR] [--jobs N] [--list-presets] [--help] FILE...";

// The job limits and the default of 3 repeat what runCommand checks and what Options sets; a
// change there has to be made here too.
const char* const help =
    "Converts video files to TLX (or the codec of another preset) through the batch converter.\n"
    "  --preset NAME    the preset (see --list-presets); the default preset when left out\n"
    "  --size WxH       the output size, the picture fitted into it\n"
    "  --out DIR        where the outputs go (made when missing); beside each source when left out\n"
    "  --jobs N         conversions at once, 1 to 16 (3)\n"
    "  --list-presets   prints the presets' names and ends\n"
    "Each output takes the first free name of NAME.mov, NAME-2.mov, ...; an existing file is never\n"
    "replaced. A line per result names the output, its preset and ffprobe's line, or the cause of its\n"
    "failure; the last line counts them. Exit status 0 when every file converted, 1 when one failed,\n"
    "2 on a bad command line, 130 or 143 when interrupted (nothing is left under an output's name).\n";

// Zero means no signal yet; otherwise the signal's number, which later forms the exit status.
std::atomic<int> interrupted{ 0 };

void onSignal(int signal) { interrupted.store(signal); }

// Standard error, so log lines stay out of the results when standard output is redirected.
void logToStandardError(const char* line)
{
    std::fprintf(stderr, "%s\n", line);
}

// Ends the process at once, so it may only be used before the root has started its threads, as the
// argument parsing does.
[[noreturn]] void fail(const char* program, const std::string& why)
{
    std::fprintf(stderr, "%s: %s\nusage: %s %s\n", program, why.c_str(), program, usage);
    std::exit(2);
}

std::string formatSeconds(double seconds)
{
    char text[64];
    if (seconds < 60.0)
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    else
        std::snprintf(text, sizeof text, "%d min %02d s", int(seconds / 60.0), int(std::fmod(seconds, 60.0)));
    return text;
}

// Shows the file name without its folder. Text beyond the buffer is cut off by snprintf. The casts
// match %llu whatever type uint64_t is on the platform.
std::string progressText(const JobProgress& p)
{
    char text[512];
    const std::string name = fs::path(p.source).filename().string();
    if (p.secondsLeft >= 0.0)
        std::snprintf(text, sizeof text, "%s: %llu/%llu frames, %.1f fps, %s left", name.c_str(),
                      (unsigned long long)p.framesWritten, (unsigned long long)p.frames, p.fps,
                      formatSeconds(p.secondsLeft).c_str());
    else
        std::snprintf(text, sizeof text, "%s: %llu/%llu frames", name.c_str(), (unsigned long long)p.framesWritten,
                      (unsigned long long)p.frames);
    return text;
}

} // namespace

int runCommand(int argc, char** argv)
{
    const char* program = argc > 0 ? argv[0] : "tlxconvert";
    Options o;
    bool listPresets = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Takes the next argument whatever it looks like, even with a leading dash, and moves i
        // past it so that the loop doesn't read it again.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(program, "'" + a + "' needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h")
        {
            std::printf("usage: %s %s\n%s", program, usage, help);
            return 0;
        }
        else if (a == "--preset")
            o.preset = value();
        else if (a == "--size")
        {
            const std::string v = value();
            int w = 0, h = 0;
            char x = 0, rest = 0;
            // The fourth conversion is there to catch trailing text: "1920x1080" fills exactly
            // three, "1920x1080p" fills four and is refused, as is "1920" with one.
            if (std::sscanf(v.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || x != 'x' || w < 1 || h < 1 ||
                w > 16384 || h > 16384)
                fail(program, "'--size' wants WxH, each 1 to 16384, not '" + v + "'");
            o.size = qn::ConversionSettings::Size{ w, h };
        }
        else if (a == "--out")
            o.outputFolder = value();
        else if (a == "--jobs")
        {
            const std::string v = value();
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            // *end must be the terminator, so "8x" is refused. A number too large for long is
            // clamped by strtol and then fails the upper limit.
            if (v.empty() || *end != '\0' || n < 1 || n > 16)
                fail(program, "'--jobs' wants a number from 1 to 16, not '" + v + "'");
            o.jobs = unsigned(n);
        }
        else if (a == "--list-presets")
            listPresets = true;
        else if (a == "--")
        {
            // Everything after "--" is a file, which is how a name that begins with a dash can be
            // given.
            for (++i; i < argc; ++i)
                o.files.push_back(argv[i]);
        }
        else if (!a.empty() && a[0] == '-')
            fail(program, "unknown argument '" + a + "'");
        else
            o.files.push_back(a);
    }
    if (!listPresets && o.files.empty())
        fail(program, "no file to convert");

    // Frames, decoded pictures and read-backs are megabytes each, made and freed on many threads:
    // from the heap, their pages stayed in the allocator's arenas after the jobs that used them
    // (glibc raises its own threshold past them at their first free), and a queue of fifty files
    // grew job by job. Mapped, each goes back to the system when freed; the pools reuse them.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Frame misses and refusals reach the user.
    zk::Logger::SetPrintHook(&logToStandardError);
    // Declared before the presets, so it is destroyed after them and the conversion model never
    // outlives the root.
    ConversionRoot r;
    if (!r.ok)
    {
        std::fprintf(stderr, "%s: no OpenGL context from EGL\n", program);
        return 1;
    }
    Presets presets;
    if (listPresets)
    {
        for (const std::string& name : presets.names())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    // Said and returned, not exited: the root's threads end with it.
    if (!o.preset.empty() && !presets.settings(o.preset))
    {
        std::fprintf(stderr, "%s: unknown preset '%s' (see --list-presets)\nusage: %s %s\n", program, o.preset.c_str(),
                     program, usage);
        return 2;
    }

    struct sigaction action
    {
    };
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // A second signal ends the program at once.
    action.sa_flags = SA_RESETHAND;
    // Installed only now: during parsing and setup a signal still has its default effect, as
    // nothing would poll the flag yet.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const bool terminal = ::isatty(STDOUT_FILENO) != 0;
    size_t linesShown = 0;
    double lastPlain = 0.0;
    const ProgressFunction showProgress = [&](const std::vector<JobProgress>& running) {
        if (terminal)
        {
            // The lines of the last call are written over.
            if (linesShown > 0)
                std::printf("\033[%zuA", linesShown);
            for (const JobProgress& p : running)
                std::printf("\033[K%s\n", progressText(p).c_str());
            // Blanks the lines left over from a longer list, then moves back up past them. With
            // three lines shown and one job running, it goes up 3, writes 1, blanks 2 and goes up
            // 2, leaving the cursor just below the one line.
            for (size_t i = running.size(); i < linesShown; ++i)
                std::printf("\033[K\n");
            if (linesShown > running.size())
                std::printf("\033[%zuA", linesShown - running.size());
            linesShown = running.size();
        }
        else
        {
            const double t = now();
            // In a file or pipe nothing can be written over, so the half-second reports are
            // thinned to one in five seconds.
            if (t - lastPlain < 5.0)
                return;
            lastPlain = t;
            for (const JobProgress& p : running)
                std::printf("%s\n", progressText(p).c_str());
        }
        std::fflush(stdout);
    };

    const double began = now();
    const std::vector<Converted> results = convertAll(r, presets, o, nullptr, showProgress, &interrupted);
    // Wipes the last progress lines and returns to the first, so the results are printed in their
    // place.
    if (terminal && linesShown > 0)
    {
        std::printf("\033[%zuA", linesShown);
        for (size_t i = 0; i < linesShown; ++i)
            std::printf("\033[K\n");
        std::printf("\033[%zuA", linesShown);
    }
    size_t converted = 0, failed = 0;
    for (const Converted& c : results)
    {
        if (!c.note.empty())
            std::printf("note: %s: %s\n", c.source.c_str(), c.note.c_str());
        // Cancelled jobs count as failed here as well.
        if (!c.done)
        {
            ++failed;
            std::printf("ERROR: %s: %s\n", c.source.c_str(), c.reason.c_str());
            continue;
        }
        ++converted;
        std::printf("%s: preset \"%s\"; %s\n", c.output.c_str(), c.preset.c_str(), probeLine(c.output).c_str());
    }
    // The time also covers the ffprobe runs of the loop above.
    std::printf("%zu converted, %zu failed in %s\n", converted, failed, formatSeconds(now() - began).c_str());
    std::fflush(stdout);
    // A signal outranks the counts: SIGINT (2) gives 130 and SIGTERM (15) gives 143, even if every
    // file had been converted.
    if (const int signal = interrupted.load())
        return 128 + signal;
    return failed == 0 ? 0 : 1;
}

} // namespace tlx
