// A footage download as the browser runs it, against the tools a user would reach for, in one
// run: 1 GiB from the loopback footage server through the download task's transfer beside curl
// on the same answer (rate and CPU per GB), and an archive of 8 entries of 128 MiB extracted by
// the task's archive jobs beside 8 `unzip -q` side by side, one entry each.
//
// The goals: at least 0.8 of curl's rate at no more than 1.5 times its CPU, and at least 0.8 of
// the unzips' rate. Printed as "transfer/curl <ratio>" and "extract/unzip <ratio>". The task
// writes its file into the download folder, so the ratios take curl writing the same answer
// into a file there; `curl -o /dev/null` is printed beside them, the disk's cost left out.
#include "BenchArgs.h"

#include "tarnel/browser/TNDownloadTask.h"
#include "tarnel/browser/TNFootageWebApi.h"

#include "core/tasks/ZKTask.h"
#include "testing/ZKTestProcess.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Task = tarnel::DownloadTask;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Writes a zip of count entries of size bytes each (deflated text-like data) with python3.
const char* const archiveMaker = R"PY(
import sys, zipfile
out, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
words = [b"cloud", b"rain", b"wind", b"sky", b"grey", b"light", b"storm", b"blue"]
block = bytearray()
i = 0
while len(block) < (1 << 20):
    block += words[(i * 7 + i // 13) % 8] + bytes([48 + i % 10]) + b" "
    i += 1
block = bytes(block[: 1 << 20])
with zipfile.ZipFile(out, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for n in range(count):
        with z.open("clips/clip%d.mov" % n, "w", force_zip64=False) as f:
            for k in range(size >> 20):
                f.write(block[k % 1000:] + block[: k % 1000])
)PY";

struct Server
{
    std::unique_ptr<zk::testing::ChildProcess> process;
    int port = 0;
};

Server startServer(const juce::File& folder, const juce::File& archive, long long bytes)
{
    const juce::File plan = folder.getChildFile("plan.json");
    plan.replaceWithText(juce::String(R"({"/shop/download.php?ffo_id=7&ffi_id=11": {"redirect": "/files/big.bin"},)") +
                         R"("/shop/download.php?ffo_id=7&ffi_id=12": {"redirect": "/files/clips.zip"},)" +
                         R"("/files/big.bin": {"zeros": )" + juce::String(bytes) + "}," +
                         R"("/files/clips.zip": {"body_file": ")" + archive.getFullPathName() + "\"}}");
    Server server;
    server.process = std::make_unique<zk::testing::ChildProcess>(
        zk::testing::Argv{ "python3", ZK_FOOTAGE_SERVER, "--plan", plan.getFullPathName().toStdString(), "--log",
                           folder.getChildFile("requests.log").getFullPathName().toStdString(), "--deadline", "3600",
                           "--max-requests", "1000" },
        std::vector<std::string>{ "http_proxy=", "https_proxy=", "HTTP_PROXY=", "HTTPS_PROXY=", "ALL_PROXY=" },
        zk::testing::Output::Capture);
    const std::string line = server.process->readLine(60s);
    if (line.rfind("PORT ", 0) == 0)
        server.port = std::atoi(line.c_str() + 5);
    return server;
}

// A record whose one file is the shop's file id.
tarnel::FootageData record(const juce::File& folder, int fileId)
{
    tarnel::FootageData r;
    r.sessionId = "bench";
    r.name = "Bench";
    tarnel::FootageData::FileOption option;
    option.id = 7;
    option.formatShort = "HD";
    tarnel::FootageData::Encoding encoding;
    encoding.name = "MOV";
    encoding.fileIds.add(fileId);
    option.encodings.add(encoding);
    r.fileOptions.add(option);
    r.useDefaultFolder = false;
    r.customFolder = folder.getFullPathName();
    return r;
}

struct Run
{
    double transferSeconds = 0; // from the start to the first archive opened
    double extractSeconds = 0;  // from there to the end
    Task::State end = Task::Pending;
    bool reachedArchive = false;
};

Run download(const juce::File& folder, int fileId)
{
    Run run;
    Task task(record(folder, fileId));
    std::atomic<double> unzipping{ 0.0 };
    zk::Observer<Run> observer(&run);
    observer.when(task.state.valueChanged).call([&](Task::State s) {
        if (s == Task::Unzipping && unzipping.load() == 0.0)
            unzipping.store(now());
    });
    const double start = now();
    task.run();
    for (;;)
    {
        const Task::State s = task.getState();
        if (s == Task::Done || s == Task::Error || s == Task::NoSpaceLeft || s == Task::NotAuthorised)
            break;
        std::this_thread::sleep_for(1ms);
    }
    const double end = now();
    task.stop();
    run.end = task.getState();
    // A run that never reached its archive measured nothing: its times stay at 0 (a failure).
    run.reachedArchive = unzipping.load() > 0.0;
    run.transferSeconds = run.reachedArchive ? unzipping.load() - start : 0.0;
    run.extractSeconds = run.reachedArchive ? end - unzipping.load() : 0.0;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    long long transferBytes = 1LL << 30;
    int entries = 8;
    long long entryBytes = 128LL << 20;
    std::string where;
    zk::bench::Args args(argc, argv, "[--transfer-mib N] [--entries N] [--entry-mib N] [--folder PATH]");
    while (args.next())
        if (args.is("--transfer-mib"))
            transferBytes = args.integer(1, 16384) << 20;
        else if (args.is("--entries"))
            entries = int(args.integer(1, 64));
        else if (args.is("--entry-mib"))
            entryBytes = args.integer(1, 1024) << 20;
        else if (args.is("--folder"))
            where = args.text();
        else
            args.unknown();

    // The body and every archive job at once.
    zk::TaskManager::Instance(static_cast<uint8_t>(std::min(entries + 2, 64)));
    // The files go where the user's downloads would: a folder of the given one, the temporary
    // folder by default.
    const juce::File root = where.empty() ? juce::File::createTempFile("bench-download")
                                          : juce::File(where).getNonexistentChildFile("bench-download", "");
    root.createDirectory();
    const juce::File scratch = root.getChildFile("scratch");
    const juce::File downloads = root.getChildFile("Downloads");
    scratch.createDirectory();
    downloads.createDirectory();

    const juce::File archive = scratch.getChildFile("clips.zip");
    const juce::File maker = scratch.getChildFile("make.py");
    maker.replaceWithText(archiveMaker);
    if (!zk::testing::succeeds({ "python3", maker.getFullPathName().toStdString(), archive.getFullPathName().toStdString(),
                                 std::to_string(entries), std::to_string(entryBytes) }))
    {
        std::fprintf(stderr, "python3 cannot write the archive\n");
        root.deleteRecursively();
        return 1;
    }
    Server server = startServer(scratch, archive, transferBytes);
    if (server.port <= 0)
    {
        std::fprintf(stderr, "the loopback server did not start\n");
        root.deleteRecursively();
        return 1;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port);
    tarnel::setFootageEndpoints({ base + "/api", base + "/api", base + "/gfx/", base + "/shop/download.php" });
    const double gib = double(transferBytes) / double(1 << 30);
    const double mb = double(transferBytes) / 1e6;

    // curl first, on the same answer.
    const double curlCpu0 = cpuSeconds(RUSAGE_CHILDREN);
    const double curlStart = now();
    const bool curlOk = zk::testing::succeeds({ "curl", "-s", "-f", "-o", "/dev/null", base + "/files/big.bin" });
    const double curlSeconds = now() - curlStart;
    const double curlCpu = cpuSeconds(RUSAGE_CHILDREN) - curlCpu0;

    // And into a file of the download folder: what writing the file itself costs here.
    const juce::File curlFile = downloads.getChildFile("curl.bin");
    const double fileCpu0 = cpuSeconds(RUSAGE_CHILDREN);
    const double fileStart = now();
    const bool fileOk =
        zk::testing::succeeds({ "curl", "-s", "-f", "-o", curlFile.getFullPathName().toStdString(), base + "/files/big.bin" });
    const double fileSeconds = now() - fileStart;
    const double fileCpu = cpuSeconds(RUSAGE_CHILDREN) - fileCpu0;
    curlFile.deleteFile();

    const double ownCpu0 = cpuSeconds(RUSAGE_SELF);
    const Run transfer = download(downloads, 11);
    const double ownCpu = cpuSeconds(RUSAGE_SELF) - ownCpu0;
    // The zeros are no archive: the task ends in Error and keeps the file, whole.
    const juce::File big = downloads.getChildFile("big.bin");
    const bool transferOk = transfer.reachedArchive && big.getSize() == static_cast<int64_t>(transferBytes);
    big.deleteFile();

    // The task writes the file into its folder, as curl -o there does: that is the like-for-like
    // peer of the ratios; curl into /dev/null shows what the disk costs on top.
    std::printf("transfer: %.0f MB/s, %.2f s CPU per GB%s\n", transferOk ? mb / transfer.transferSeconds : 0.0,
                ownCpu / gib, transferOk ? "" : " (FAILED: no whole file)");
    std::printf("curl into a file there: %.0f MB/s, %.2f s CPU per GB%s\n", mb / fileSeconds, fileCpu / gib,
                fileOk ? "" : ", FAILED");
    std::printf("curl -o /dev/null: %.0f MB/s, %.2f s CPU per GB%s\n", mb / curlSeconds, curlCpu / gib,
                curlOk ? "" : ", FAILED");
    std::printf("transfer/curl %.2f\n", transferOk ? fileSeconds / transfer.transferSeconds : 0.0);
    std::printf("transfer CPU/curl CPU %.2f\n", fileCpu > 0 ? ownCpu / fileCpu : 0.0);
    std::printf("transfer/curl -o /dev/null %.2f (CPU %.2f)\n", transferOk ? curlSeconds / transfer.transferSeconds : 0.0,
                curlCpu > 0 ? ownCpu / curlCpu : 0.0);

    // unzip, one process an entry, side by side.
    std::vector<zk::testing::Argv> unzips;
    for (int i = 0; i < entries; ++i)
        unzips.push_back({ "unzip", "-q", "-o", "-d", scratch.getChildFile("unzip" + juce::String(i)).getFullPathName().toStdString(),
                           archive.getFullPathName().toStdString(), "clips/clip" + std::to_string(i) + ".mov" });
    const double unzipStart = now();
    const bool unzipOk = zk::testing::allSucceed(unzips);
    const double unzipSeconds = now() - unzipStart;
    for (int i = 0; i < entries; ++i)
        scratch.getChildFile("unzip" + juce::String(i)).deleteRecursively();

    const Run extract = download(downloads, 12);
    const double extractedMb = double(entries) * double(entryBytes) / 1e6;
    std::printf("extract: %.0f MB/s, state %d (unzip: %.0f MB/s%s)\n", extractedMb / extract.extractSeconds,
                static_cast<int>(extract.end), extractedMb / unzipSeconds, unzipOk ? "" : ", FAILED");
    std::printf("extract/unzip %.2f\n", unzipSeconds / extract.extractSeconds);

    server.process->signal(SIGKILL);
    server.process->waitFor(30s);
    root.deleteRecursively();
    return curlOk && fileOk && unzipOk && transferOk && transfer.end == Task::Error && extract.end == Task::Done ? 0 : 1;
}
