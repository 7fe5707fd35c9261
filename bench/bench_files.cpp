// Recursive directory scans: zk::File::scanForChildFiles over a wide tree of folders and over a
// flat folder of files, beside std::filesystem's recursive iterator on the same tree in the same
// run (best of several rounds, the tree warm in the page cache).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "core/files/ZKFile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Returns the shortest of the rounds in seconds; all that f does is timed, including the freeing
// of its own vectors. With rounds at 0 it would return the start value.
template <typename F>
double bestOf(int rounds, F&& f)
{
    double best = 1e30;
    for (int i = 0; i < rounds; ++i)
    {
        const auto start = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

struct Tree
{
    const char* name;
    int folders;      // first-level folders
    int subfolders;   // folders in each of them
    int filesPerLeaf; // files in each folder of the second level
    int flatFiles;    // files in the top folder
};

// The callers use a different prefix for each kind of entry (f, d, e, g), so files and folders in
// the same parent cannot clash: 'd' and 7 give "d7".
std::string entryName(char prefix, int i)
{
    std::string name(1, prefix);
    name += std::to_string(i);
    return name;
}

void build(const fs::path& root, const Tree& tree)
{
    fs::create_directories(root);
    // The temporary stream creates an empty file and closes it at once, so thousands of files do
    // not pile up open descriptors.
    for (int i = 0; i < tree.flatFiles; ++i)
        std::ofstream(root / entryName('f', i));
    for (int i = 0; i < tree.folders; ++i)
    {
        const fs::path a = root / entryName('d', i);
        fs::create_directory(a);
        for (int j = 0; j < tree.subfolders; ++j)
        {
            const fs::path b = a / entryName('e', j);
            fs::create_directory(b);
            for (int k = 0; k < tree.filesPerLeaf; ++k)
                std::ofstream(b / entryName('g', k));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    // With the first-level folders counted, the scans should find 40,200, 20,000 and 50,100
    // entries; the last is 100 + 10,000 + 40,000.
    const Tree trees[] = {
        { "40,000 folders (200 x 200)", 200, 200, 0, 0 },
        { "20,000 files in one folder", 0, 0, 0, 20000 },
        { "10,000 folders with 4 files each", 100, 100, 4, 0 },
    };
    char pattern[] = "/tmp/zkbench-files-XXXXXX";
    if (!::mkdtemp(pattern))
    {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path base = pattern;
    std::printf("%-36s %10s %12s %12s %8s\n", "tree", "entries", "zk ms", "std ms", "zk/std");
    int index = 0;
    for (const Tree& tree : trees)
    {
        // Each tree gets its own numbered folder, so a scan does not run into the trees built
        // before it.
        const fs::path root = base / std::to_string(index++);
        build(root, tree);
        size_t ours = 0, theirs = 0;
        // The vector is made inside the timed call, here and in the peer's, so both pay for its
        // growth and release and start each round empty.
        const double zk = bestOf(3, [&] {
            std::vector<zk::File> found;
            zk::File(root.string()).scanForChildFiles(found, true, true);
            ours = found.size();
        });
        const double peer = bestOf(3, [&] {
            std::vector<fs::path> found;
            for (const auto& entry : fs::recursive_directory_iterator(root))
                found.push_back(entry.path());
            theirs = found.size();
        });
        // The ratio is a ratio of times, so below 1 means that zk is faster: 30 ms against 20 ms
        // prints 1.50. Differing entry counts mean that the two scans did not do the same work.
        std::printf("%-36s %10zu %12.1f %12.1f %8.2f%s\n", tree.name, ours, zk * 1000, peer * 1000, zk / peer,
                    ours == theirs ? "" : "  (entry counts differ)");
    }
    std::printf("Both take entry types from the directory; zk also stats each folder once (to scan it once per call "
                "when links lead back to it) and builds a normalised path per entry.\n");
    // With the error_code overload a failed clean-up does not throw, and the program still exits
    // with 0.
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}
