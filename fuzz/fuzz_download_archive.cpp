// A downloaded archive of any bytes extracts, or fails, inside the record's folder of a
// temporary download folder: no path outside, no link, no file longer than its entry says.
#include "tarnel/browser/TNDownloadTask.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {

struct DownloadTaskTestAccess
{
    // Extracts the archive as a download of the task would, and waits for every entry.
    static void extract(DownloadTask& task, const juce::File& archive)
    {
        task.unzip(archive, false);
        for (;;)
        {
            bool finished = true;
            {
                std::lock_guard<std::mutex> guard(task.lock);
                for (const auto& job : task.archiveJobs)
                    finished = finished && job->finished.load();
            }
            if (finished)
                return;
            std::this_thread::yield();
        }
    }
};

} // namespace tarnel

namespace {

// Every path under the folder, never following a link; aborts on a link.
void checkTree(const std::string& path, int depth)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return;
    if (S_ISLNK(info.st_mode) || depth > 2)
        std::abort();
    if (!S_ISDIR(info.st_mode))
        return;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return;
    while (const dirent* child = ::readdir(dir))
    {
        const std::string name = child->d_name;
        if (name != "." && name != "..")
            checkTree(path + "/" + name, depth + 1);
    }
    ::closedir(dir);
}

// A folder of its own for each input, gone again once it is checked: nothing is left behind
// whenever the fuzzer ends.
juce::File makeRoot()
{
    std::string pattern = "/tmp/fuzz-download-archive-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    return juce::File(pattern);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const juce::File root = makeRoot();
    const juce::File folder = root.getChildFile("Downloads");
    const juce::File archive = root.getChildFile("archive.zip");
    folder.createDirectory();
    archive.replaceWithData(data, size);

    tarnel::FootageData record;
    record.name = "Clouds";
    record.useDefaultFolder = false;
    record.customFolder = folder.getFullPathName();
    tarnel::DownloadTask::Environment environment;
    // Entries above a megabyte do not fit: a bomb ends at once.
    environment.freeBytes = [](const juce::File&) { return int64_t{ 1 } << 20; };
    {
        tarnel::DownloadTask task(record, environment);
        tarnel::DownloadTaskTestAccess::extract(task, archive);
    }
    // The download folder holds the record's folder and nothing else; the root no more than the
    // two (an empty archive is no file at all).
    checkTree(folder.getFullPathName().toStdString(), 0);
    if (root.getNumberOfChildFiles(juce::File::findFilesAndDirectories) > 2 ||
        folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories) > 1)
        std::abort();
    root.deleteRecursively();
    return 0;
}
