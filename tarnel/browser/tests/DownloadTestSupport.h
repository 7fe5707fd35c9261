/*
 * Gives download tests their inputs and their means of observing: archives built by an embedded
 * Python script from a list of entries, a comparable picture of a folder tree, a locked log of a
 * task's signals and a wait that keeps the message loop running. A test points the endpoints at
 * its local server, builds a record, attaches a Recorder to the task and calls waitForEnd before
 * it judges the results. The record and the expected request targets share fixed ids, option 7 and
 * files from 11 upwards, so they must change together.
 */
#pragma once

#include "tarnel/browser/TNDownloadTask.h"
#include "tarnel/browser/TNFootageWebApi.h"
#include "tarnel/browser/tests/FootageServerSupport.h"

#include "core/tasks/ZKTask.h"
#include "testing/ZKTestProcess.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace downloadtest {

// Writes a zip archive with python3's zipfile from a JSON list of entries: {"name", "text" |
// "size" (that many bytes of a pattern) | "symlink" (the link's target), "deflate", "declared"
// (the uncompressed size the headers state instead), "corrupt" (compressed data made invalid)}.
inline const char* const zipMaker = R"PY(
import json, struct, sys, zipfile
out, entries = sys.argv[1], json.load(open(sys.argv[2], encoding="utf-8"))
with zipfile.ZipFile(out, "w") as z:
    for e in entries:
        info = zipfile.ZipInfo(e["name"])
        info.compress_type = zipfile.ZIP_DEFLATED if e.get("deflate") or e.get("corrupt") else zipfile.ZIP_STORED
        if "symlink" in e:
            info.create_system = 3
            info.external_attr = 0o120777 << 16
            data = e["symlink"].encode()
        elif "size" in e:
            data = bytes((i * 7 + len(e["name"])) % 251 for i in range(e["size"]))
        else:
            data = e.get("text", "").encode()
        z.writestr(info, data)
b = bytearray(open(out, "rb").read())
p = struct.unpack_from("<I", b, b.rfind(b"PK\x05\x06") + 16)[0]
for e in entries:
    comp = struct.unpack_from("<I", b, p + 20)[0]
    nlen, xlen, clen = struct.unpack_from("<HHH", b, p + 28)
    local = struct.unpack_from("<I", b, p + 42)[0]
    if "declared" in e:
        struct.pack_into("<I", b, p + 24, e["declared"])
        struct.pack_into("<I", b, local + 22, e["declared"])
    if e.get("corrupt"):
        ln, lx = struct.unpack_from("<HH", b, local + 26)
        start = local + 30 + ln + lx
        b[start:start + comp] = b"\xff" * comp
    p += 46 + nlen + xlen + clen
open(out, "wb").write(b)
)PY";

// One member of an archive. Its content is one of three kinds, and makeZip picks the first that is
// set: a size, then a link target, then the text.
struct Entry
{
    // Not explicit, so a brace list such as { "a.txt", "hello" } makes an entry inside a vector.
    // Text and size stand side by side: { "big.bin", {}, 100 } has 100 pattern bytes.
    Entry(std::string entryName, std::string entryText = {}, int entrySize = -1, std::string linkTarget = {},
          bool deflated = false, int declaredSize = -1, bool corrupted = false)
        : name(std::move(entryName)), text(std::move(entryText)), size(entrySize), symlink(std::move(linkTarget)),
          deflate(deflated), declared(declaredSize), corrupt(corrupted)
    {
    }

    std::string name;
    std::string text;
    // 0 is a real size, an empty file, so -1 stands for "use the link or the text".
    int size = -1;
    std::string symlink;
    bool deflate = false;
    // Again -1 means unset: the headers then keep the true size, while 0 would be written into
    // them.
    int declared = -1;
    bool corrupt = false;
};

// The archive, or an empty file when python3 cannot make it.
inline juce::File makeZip(const juce::File& file, const std::vector<Entry>& entries)
{
    juce::Array<juce::var> list;
    for (const Entry& e : entries)
    {
        // DynamicObject is reference counted; the var made at the end of the loop takes it over,
        // so nothing here deletes it.
        auto* o = new juce::DynamicObject();
        o->setProperty("name", juce::String::fromUTF8(e.name.c_str()));
        if (e.size >= 0)
            o->setProperty("size", e.size);
        else if (!e.symlink.empty())
            o->setProperty("symlink", juce::String(e.symlink));
        else
            o->setProperty("text", juce::String(e.text));
        if (e.deflate)
            o->setProperty("deflate", true);
        if (e.declared >= 0)
            o->setProperty("declared", e.declared);
        if (e.corrupt)
            o->setProperty("corrupt", true);
        list.add(juce::var(o));
    }
    // The script and its listing go beside the archive under names not yet taken, and both are
    // removed before returning, so a later snapshot of the folder does not contain them.
    const juce::File folder = file.getParentDirectory();
    const juce::File script = folder.getNonexistentChildFile("make_zip", ".py");
    const juce::File listing = folder.getNonexistentChildFile("zip_entries", ".json");
    script.replaceWithText(zipMaker);
    listing.replaceWithText(juce::JSON::toString(juce::var(list)));
    // The script reads its arguments by position: the archive to write first, the listing second.
    const auto result = zk::testing::run({ "python3", script.getFullPathName().toStdString(), file.getFullPathName().toStdString(),
                                           listing.getFullPathName().toStdString() },
                                         zk::testing::Output::CaptureWithErrors);
    script.deleteFile();
    listing.deleteFile();
    // An ASSERT cannot stand in a function that returns a value, so a failure is recorded here and
    // the caller has to check the empty file itself.
    EXPECT_TRUE(result.ok()) << result.output;
    return result.ok() ? file : juce::File();
}

// What unzip 6.0 lists of an archive (names only); empty when it cannot read it.
inline std::vector<std::string> unzipList(const juce::File& zip)
{
    // -Z1 prints one name a line and nothing else, so the lines are the names, in the order of the
    // archive's directory.
    const auto result = zk::testing::run({ "unzip", "-Z1", zip.getFullPathName().toStdString() });
    std::vector<std::string> names;
    if (!result.ok())
        return names;
    juce::StringArray lines;
    lines.addLines(juce::String::fromUTF8(result.output.c_str()));
    for (const auto& line : lines)
        if (line.isNotEmpty())
            names.push_back(line.toStdString());
    return names;
}

// Every path under a folder with its kind and contents ("L" + target for a link, "D" a folder,
// "F" + the bytes for a file), never following a link.
inline std::map<std::string, std::string> snapshot(const juce::File& root)
{
    std::map<std::string, std::string> out;
    // A work list instead of recursion. The root is an entry too and keys are full paths, so two
    // snapshots compare equal for the same root, not for copies in different places.
    std::vector<std::string> pending{ root.getFullPathName().toStdString() };
    while (!pending.empty())
    {
        const std::string path = pending.back();
        pending.pop_back();
        struct stat info;
        // lstat describes a link itself, so a link to a folder is noted and not entered, and a
        // loop of links cannot trap the walk. A path that has vanished is left out.
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISLNK(info.st_mode))
        {
            char target[4096];
            // readlink writes no terminator, so the string is cut to the returned length; on
            // failure the entry is a bare "L".
            const ssize_t n = ::readlink(path.c_str(), target, sizeof(target));
            out[path] = "L" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        }
        else if (S_ISDIR(info.st_mode))
        {
            out[path] = "D";
            if (DIR* dir = ::opendir(path.c_str()))
            {
                // "." and ".." are skipped because following them would keep the walk going round
                // for good.
                while (const dirent* child = ::readdir(dir))
                    if (std::string(child->d_name) != "." && std::string(child->d_name) != "..")
                        pending.push_back(path + "/" + child->d_name);
                ::closedir(dir);
            }
        }
        else
        {
            juce::MemoryBlock bytes;
            juce::File(path).loadFileAsData(bytes);
            const std::string content(static_cast<const char*>(bytes.getData()), bytes.getSize());
            // The contents are held as length and hash, as in "F5:<hash>" for five bytes.
            // std::hash promises equal results within one run of the program, so compare snapshots
            // inside a process and do not store them.
            out[path] = "F" + std::to_string(content.size()) + ":" + std::to_string(std::hash<std::string>{}(content));
        }
    }
    return out;
}

// Everything a task reports, in order, from whatever thread it reports on.
class Recorder
{
public:
    // The slots capture this and append under the lock, so they may run on the reporting thread
    // while the test reads through take().
    explicit Recorder(tarnel::DownloadTask& task)
    {
        observer.when(task.state.valueChanged).call([this](tarnel::DownloadTask::State s) { add(states, s); });
        observer.when(task.progress.valueChanged).call([this](float p) { add(progress, p); });
        observer.when(task.statusText.valueChanged).call([this](juce::String t) { add(statusTexts, t); });
        observer.when(task.transferText.valueChanged).call([this](juce::String t) { add(transferTexts, t); });
        observer.when(task.fileStatus).call([this](juce::String key, tarnel::DownloadTask::FileStatus s) {
            add(files, std::make_pair(key, s));
        });
    }

    // Copies under the lock. While the task can still report, read the lists through this; a
    // direct read could meet a vector that is being reallocated.
    template <typename T>
    std::vector<T> take(const std::vector<T>& list)
    {
        std::lock_guard<std::mutex> guard(lock);
        return list;
    }

    std::mutex lock;
    // Order is kept within a list, not between lists: nothing here tells whether a progress value
    // came before a status text.
    std::vector<tarnel::DownloadTask::State> states;
    std::vector<float> progress;
    std::vector<juce::String> statusTexts;
    std::vector<juce::String> transferTexts;
    std::vector<std::pair<juce::String, tarnel::DownloadTask::FileStatus>> files;

private:
    // T is deduced from both arguments, so the value must have exactly the list's element type;
    // hence the make_pair of key and status.
    template <typename T>
    void add(std::vector<T>& list, T value)
    {
        std::lock_guard<std::mutex> guard(lock);
        list.push_back(std::move(value));
    }

    // Declared last, so it is destroyed first, while the lock and the lists its slots use still
    // exist.
    zk::Observer<Recorder> observer{ this };
};

// The states a task ends in. An end state missing here would make waitForEnd run to its deadline
// and return false.
inline bool isFinal(tarnel::DownloadTask::State s)
{
    using T = tarnel::DownloadTask;
    return s == T::Done || s == T::NotAuthorised || s == T::NoSpaceLeft || s == T::Error;
}

// Waits for the task's end, generously; polls its state, which any thread may read.
inline bool waitForEnd(const tarnel::DownloadTask& task, std::chrono::seconds deadline = std::chrono::seconds(90))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!isFinal(task.getState()))
    {
        // The state is looked at before the clock, so a task that has already ended gives true
        // even with a deadline of zero.
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // Dispatches messages for 5 ms a round, where a plain sleep would hold back whatever is
        // posted to the message thread. Call it from that thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

// The task's plain waits (the retry countdown) return at once: its texts are recorded as they
// come, so nothing needs the seconds to pass.
inline tarnel::DownloadTask::Environment quickEnvironment()
{
    tarnel::DownloadTask::Environment environment;
    environment.sleep = [](std::chrono::milliseconds) {};
    // This limit still passes in real time. Against waitForEnd's default of 90 s, 5 s leaves room
    // for several stalled attempts in one test.
    environment.stallTimeout = std::chrono::seconds(5);
    return environment;
}

// The endpoints are set through a free function and outlast the server, so a test that calls this
// should reset them with setFootageEndpoints({}) when it ends.
inline void pointShopAt(const footagetest::FootageServer& server)
{
    const std::string base = server.base();
    tarnel::setFootageEndpoints({ base + "/api.php?endpoint=footage", base + "/api.php?endpoint=filenames",
                                  base + "/gfx/footage/", base + "/shop/download.php" });
}

// A record of option 7 with its files under ids 11, 12, ...; "Clouds_MOV_HD" its download name.
inline tarnel::FootageData makeRecord(const juce::File& folder, int files)
{
    tarnel::FootageData record;
    record.sessionId = "s3ss10n";
    record.footageId = 5;
    record.name = "Clouds";
    tarnel::FootageData::FileOption option;
    option.id = 7;
    option.formatShort = "HD";
    tarnel::FootageData::Encoding encoding;
    encoding.name = "MOV";
    for (int i = 0; i < files; ++i)
    {
        // Ids and names run in parallel by index: two files give ids 11 and 12 with the names
        // "clip0" and "clip1".
        encoding.fileIds.add(11 + i);
        record.fileNames.add("clip" + juce::String(i));
    }
    // The arrays store copies, so the encoding must be complete before it joins the option, and
    // the option before it joins the record.
    option.encodings.add(encoding);
    record.fileOptions.add(option);
    record.useDefaultFolder = false;
    record.customFolder = folder.getFullPathName();
    return record;
}

// The path and query expected for a file of makeRecord: index 2 gives ffi_id=13.
inline std::string shopTarget(int fileIndex)
{
    return "/shop/download.php?ffo_id=7&ffi_id=" + std::to_string(11 + fileIndex);
}

inline juce::var redirect(const std::string& to)
{
    return footagetest::answer({ { "redirect", juce::String(to) } });
}

// Passes the file's path, not its bytes, so the file has to exist until the server has sent it.
inline juce::var fileAnswer(const juce::File& file)
{
    return footagetest::answer({ { "body_file", file.getFullPathName() } });
}

inline juce::var sequence(std::vector<juce::var> steps)
{
    juce::Array<juce::var> list;
    for (auto& s : steps)
        list.add(s);
    return footagetest::answer({ { "sequence", juce::var(list) } });
}

} // namespace downloadtest
