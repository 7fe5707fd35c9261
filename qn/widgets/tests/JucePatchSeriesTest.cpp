// The JUCE patch series mechanism of cmake/ZenkitJuce.cmake, run on a small project in a
// temporary folder with patches made at test time against the packaged juce_core.
#include "qn/widgets/tests/TemporaryFolder.h"

#include <juce_core/juce_core.h>

#include "testing/ZKTestProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR bytes that the CRLF check and the patch context depend on. A file that
// cannot be opened reads as an empty string, so a marker count over a missing copy comes out as 0.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode again, so the "\r\n" built into a patch reaches the disk unchanged. An existing file
// is replaced; the folder must already exist, as the stream creates none.
void writeFile(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The first three lines of a packaged file, CRs kept.
std::vector<std::string> firstLines(const fs::path& file)
{
    std::istringstream in(readFile(file));
    std::vector<std::string> lines;
    std::string line;
    // std::getline drops only the '\n', which is put back here, so a CRLF line comes out ending in
    // "\r\n". A file with fewer than three lines gives a shorter result.
    while (lines.size() < 3 && std::getline(in, line))
        lines.push_back(line + "\n");
    return lines;
}

// A unified diff that adds `added` before the first line of `relative`, three lines of context
// after it (as diff -u makes it against a fresh copy: content lines keep their CRs).
std::string makePatch(const fs::path& modules, const std::string& relative, const std::string& added)
{
    const auto lines = firstLines(modules / relative);
    // The hunk counts are fixed: three old lines, and four new ones made of the added line plus
    // three of context. They hold only if firstLines() found three lines.
    std::string p = "--- a/" + relative + "\n+++ b/" + relative + "\n@@ -1,3 +1,4 @@\n";
    // The added line ends in CRLF like the packaged lines around it.
    p += "+" + added + "\r\n";
    for (const auto& l : lines)
        p += " " + l;
    return p;
}

// Removes the CRs of the context and of the added line alike, so the context no longer equals the
// CRLF text it has to match.
std::string withoutCRs(std::string s)
{
    std::erase(s, '\r');
    return s;
}

struct CMakeRun
{
    int rc = -1;
    std::string output;
};

// Configures in a child process and waits for its output. Calls with the same build folder share
// its CMake cache, so a -D option given once stays set for later calls. An empty `extra` is left
// out, as it would otherwise reach CMake as an empty argument.
CMakeRun configure(const fs::path& source, const fs::path& build, const std::string& extra = {})
{
    zk::testing::Argv args{ ZK_CMAKE_COMMAND, "-S", source.string(), "-B", build.string(), "-G", "Ninja" };
    if (!extra.empty())
        args.push_back(extra);
    const zk::testing::ProcessResult result = zk::testing::run(args, zk::testing::Output::CaptureWithErrors);
    CMakeRun run;
    // A negative status has no output worth quoting, so failure messages get this text instead.
    run.output = result.status < 0 ? std::string("cmake did not start") : result.output;
    run.rc = result.status;
    return run;
}

// Each test gets a root folder with src (the small project), patches (the series) and build (made
// by CMake). run() uses the same three each time, so one configure sees what the one before it
// left.
class JucePatchSeriesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A folder of its own: a name made from the process id is free only while no other
        // process of that id, here or in another run on the machine, uses it.
        const auto folder = qntest::makeTemporaryFolder("zk-juce-patches");
        // If this fails, root is still empty, and TearDown, which runs all the same, then removes
        // nothing.
        ASSERT_TRUE(folder.isDirectory()) << "no temporary folder";
        root = folder.getFullPathName().toStdString();
        fs::create_directories(root / "src");
        fs::create_directories(patches());
        // ZK_SOURCE_DIR is spliced in by the preprocessor, while ${CMAKE_BINARY_DIR} is left for
        // CMake, which makes it root/build. The destination is therefore the folder copy()
        // returns.
        writeFile(root / "src" / "CMakeLists.txt",
                  "cmake_minimum_required(VERSION 3.25)\n"
                  "project(patchseries LANGUAGES C CXX)\n"
                  "include(" ZK_SOURCE_DIR "/cmake/ZenkitJuce.cmake)\n"
                  "zk_juce_patched_modules(DESTINATION ${CMAKE_BINARY_DIR}/juce-patched\n"
                  "  PATCHES " + patches().string() + "\n"
                  "  MODULES juce_core)\n");
    }

    void TearDown() override
    {
        if (!root.empty())
            fs::remove_all(root);
    }

    fs::path patches() const { return root / "patches"; }
    fs::path copy() const { return root / "build" / "juce-patched"; }
    CMakeRun run(const std::string& extra = {}) const { return configure(root / "src", root / "build", extra); }

    fs::path root;
};

// The cases are steps of one story, not independent rows: each works on the patches, build folder
// and copy left by those before it, so their order matters.
TEST_F(JucePatchSeriesTest, AppliesTheSeriesOnceToAFreshCopy)
{
    const char* modulesDir = ZK_JUCE_MODULES_DIR;
    if (!fs::exists(fs::path(modulesDir) / "juce_core" / "juce_core.cpp"))
        GTEST_SKIP() << "no packaged JUCE modules in " << modulesDir;
    const fs::path modules(modulesDir);
    const std::string first = "juce_core/juce_core.cpp", second = "juce_core/juce_core.h";
    // The stripped-CR case means something only if the packaged sources have CRs to lose.
    ASSERT_NE(readFile(modules / first).find("\r\n"), std::string::npos) << "packaged sources use CRLF";

    writeFile(patches() / "0001-first.patch", makePatch(modules, first, "// zk patch one"));
    // Counts occurrences of a marker in a copied file. Exactly 1 shows that a patch went in, and
    // that a remade copy did not get it twice.
    auto count = [&](const std::string& file, const std::string& marker) {
        const auto text = readFile(copy() / file);
        size_t n = 0;
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
            ++n;
        return n;
    };
    const fs::path stamp = copy() / ".zk-stamp";
    const fs::path untouched = copy() / "juce_core" / "juce_core.h";

    const struct
    {
        const char* name;
        // A plain function pointer, so the lambdas can capture nothing and are handed both
        // folders.
        void (*change)(const fs::path& patches, const fs::path& modules);
        bool fails;
        const char* named; // the patch the failure names
        const char* option = ""; // given to this configure
    } cases[] = {
        { "clean run", [](const fs::path&, const fs::path&) {}, false, nullptr },
        { "second run", [](const fs::path&, const fs::path&) {}, false, nullptr },
        { "patch added",
          [](const fs::path& p, const fs::path& m) {
              writeFile(p / "0002-second.patch", makePatch(m, "juce_core/juce_core.h", "// zk patch two"));
          },
          false, nullptr },
        // Another package version: the copy is made again, the stamp holds the version.
        { "package version changed", [](const fs::path&, const fs::path&) {}, false, nullptr,
          "-DZK_JUCE_PACKAGE_VERSION=0.0.0-zk-test" },
        // A hunk whose last context line no longer matches: GNU patch's default fuzz would place
        // it anyway; the series applies exactly.
        { "patch that needs fuzz",
          [](const fs::path& p, const fs::path& m) {
              auto text = makePatch(m, "juce_core/system/juce_StandardHeader.h", "// zk patch fuzzy");
              // Finds the newline before the last context line. Two characters on, past the diff's
              // leading space, "zk" changes the line's content while it still reads as context.
              const size_t last = text.rfind("\n ", text.size() - 2);
              text.insert(last + 2, "zk");
              writeFile(p / "0003-fuzzy.patch", text);
          },
          true, "0003-fuzzy.patch" },
        { "damaged patch",
          [](const fs::path& p, const fs::path& m) {
              // The patch of the previous failing case has to go, or that one would fail first and
              // be the one named.
              fs::remove(p / "0003-fuzzy.patch");
              auto text = makePatch(m, "juce_core/system/juce_StandardHeader.h", "// zk patch three");
              text.replace(text.find("\n /*") + 2, 1, "#");
              writeFile(p / "0003-damaged.patch", text);
          },
          true, "0003-damaged.patch" },
        { "patch with its CRs stripped",
          [](const fs::path& p, const fs::path& m) {
              fs::remove(p / "0003-damaged.patch");
              writeFile(p / "0003-stripped.patch",
                        withoutCRs(makePatch(m, "juce_core/system/juce_StandardHeader.h", "// zk patch three")));
          },
          true, "0003-stripped.patch" },
    };

    fs::file_time_type stampTime, patchedTime, untouchedTime;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.change(patches(), modules);
        // A file no patch or module knows: it survives if the configure keeps the copy and
        // vanishes if the copy is remade. On the first case there is no copy yet to put it in.
        if (fs::exists(copy()))
            writeFile(copy() / "leftover", "from the run before");
        const auto result = run(c.option);
        if (c.fails)
        {
            EXPECT_NE(result.rc, 0) << result.output;
            EXPECT_NE(result.output.find(c.named), std::string::npos) << result.output;
            EXPECT_NE(result.output.find("FAILED"), std::string::npos) << "patch's output is quoted\n"
                                                                        << result.output;
            if (std::string(c.name) == "patch with its CRs stripped")
            {
                EXPECT_NE(result.output.find("different line endings"), std::string::npos) << result.output;
            }
            continue;
        }
        // Fatal, because the later cases build on this one's copy and times.
        ASSERT_EQ(result.rc, 0) << result.output;
        EXPECT_EQ(count(first, "// zk patch one"), 1u);
        if (std::string(c.name) == "second run")
        {
            // With nothing changed since the clean run, the copy, its stamp and both headers and
            // sources must keep the times recorded at the end of that case.
            EXPECT_TRUE(fs::exists(copy() / "leftover")) << "the copy was made again";
            EXPECT_EQ(fs::last_write_time(stamp), stampTime);
            EXPECT_EQ(fs::last_write_time(copy() / first), patchedTime);
            EXPECT_EQ(fs::last_write_time(untouched), untouchedTime);
        }
        else
        {
            EXPECT_FALSE(fs::exists(copy() / "leftover")) << "the copy was not made again";
        }
        if (std::string(c.name) == "patch added")
        {
            EXPECT_EQ(count(second, "// zk patch two"), 1u);
        }
        if (std::string(c.name) == "package version changed")
        {
            EXPECT_NE(result.output.find("JUCE 0.0.0-zk-test modules copied"), std::string::npos) << result.output;
        }
        // Recorded after each successful case; the second run compares against the clean run's
        // values.
        stampTime = fs::last_write_time(stamp);
        patchedTime = fs::last_write_time(copy() / first);
        untouchedTime = fs::last_write_time(untouched);
    }
}

} // namespace
