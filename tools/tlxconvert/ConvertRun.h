#pragma once

// One run of conversions through the application's conversion model and batch converter,
// headless: the presets (the built-in default and the factory ones), the files through one batch
// until every job has ended, and the command line of tlxconvert over them. The conversion
// benchmark drives the same run.

#include "tlxconvert/ConversionRoot.h"

#include "qn/conversion/QNConversionSettings.h"
#include "tarnel/conversion/QNConversionModel.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tlx {

// A folder removed with everything in it; in TMPDIR where it is set.
struct ScratchFolder
{
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string path;
};

// The built-in default preset and the factory ones, copied to a folder of their own.
class Presets
{
public:
    Presets();
    // None for a name that is neither a preset, a codec ("TLX 3", "TLX 4", "Motion JPEG" stand
    // for their first format) nor a codec and one of its formats ("TLX 3 High Quality, No
    // Alpha"); an empty name is the default preset.
    std::shared_ptr<qn::ConversionSettings> settings(const std::string& name) const;
    // Every preset's name, the default one marked, then every codec's formats.
    std::vector<std::string> names() const;
    qn::ConversionModel& model() { return *conversionModel; }

private:
    ScratchFolder folder;
    std::unique_ptr<qn::ConversionModel> conversionModel;
};

struct Options
{
    std::vector<std::string> files;
    // The default preset when empty.
    std::string preset;
    zk::optional<qn::ConversionSettings::Size> size;
    zk::AutoSize autoSize = zk::AutoSize_Fit;
    // Where outputs go; beside each source when empty.
    std::string outputFolder;
    // Jobs at once.
    unsigned jobs = 3;
};

struct Converted
{
    std::string source, output;
    // The preset the job ran with, as its settings name it.
    std::string preset;
    bool done = false;
    // Why it failed; what was noted on the way (alpha kept or dropped).
    std::string reason, note;
    uint64_t frames = 0;
};

// One running job as the progress line shows it.
struct JobProgress
{
    std::string source;
    uint64_t framesWritten = 0, frames = 0;
    double fps = 0.0;
    // Seconds; negative while unknown.
    double secondsLeft = -1.0;
};

using ProgressFunction = std::function<void(const std::vector<JobProgress>&)>;

// Every file through one batch until every job has ended; the seconds from the first start to
// the last file closed. The same file given twice (by any spelling) is converted once: the
// second gets no job and is left out of the results. progress is called about every half second
// with the running jobs; stop, once set, cancels every job, and the run ends when they have.
std::vector<Converted> convertAll(ConversionRoot& root, Presets& presets, const Options& options,
                                  double* seconds = nullptr, const ProgressFunction& progress = {},
                                  const std::atomic<int>* stop = nullptr);

// ffprobe's line for a file's streams and format.
std::string probeLine(const std::string& file);

// The program tlxconvert: its exit status.
int runCommand(int argc, char** argv);

} // namespace tlx
