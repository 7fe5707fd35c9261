/*
 * Pins how zk::File treats paths as text and how it acts on a real folder. The FileNames tests
 * mostly use paths that need not exist, so their answers come from the characters alone; the
 * FileSystemTest cases build files, folders, links and pipes in a temporary folder, where what is
 * on disk decides. Reads, scans and unique names are checked by result and by what is left behind,
 * including lists that must keep their earlier entries. The last test uses a helper thread so that
 * a read that blocks ends in a failure and not in a hang.
 */
#include "core/files/ZKFile.h"
#include "core/files/ZKInputStreamFile.h"
#include "core/files/ZKOutputStreamFile.h"
#include "core/xml/ZKXmlUtils.h"
#include "IoTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zk::File;

// "/" is the only separator: a backslash stays a character of the name.
TEST(FileNames, BackslashIsPartOfTheName)
{
    EXPECT_EQ(File("a\\b/c").getFullPath(), "a\\b/c");
    EXPECT_EQ(File("dir/we\\ird.txt").getFileName(), "we\\ird.txt");
    // The parent ends at the "/", not at the backslash further right.
    EXPECT_EQ(File("dir/we\\ird.txt").getParentDirectory().getFullPath(), "dir");
    EXPECT_EQ(File("dir/we\\ird.txt").getExtension(), "txt");
    // A null pointer is accepted and gives the empty path.
    EXPECT_EQ(File(static_cast<const char*>(nullptr)).getFullPath(), "");
}

// One path and the four answers expected from its text.
struct NameCase
{
    const char* path;
    const char* fileName;
    const char* extension;
    const char* withoutExtension;
    const char* parent;
};

TEST(FileNames, TextOperations)
{
    // The name is what follows the last "/", and the parent is what precedes it. "/a/b/" therefore
    // has an empty name and the parent "/a/b", "/a" has an empty parent, and a path without "/" is
    // its own parent. The extension follows the last dot of the name: "archive.tar.gz" splits into
    // "archive.tar" and "gz", and ".hidden" is all extension with nothing before it.
    const NameCase cases[] = {
        { "/a/b/", "", "", "", "/a/b" },
        { "/a/b.txt", "b.txt", "txt", "b", "/a" },
        { "b.txt", "b.txt", "txt", "b", "b.txt" },
        { "/a/B.TXT", "B.TXT", "txt", "B", "/a" },
        { "/a/archive.tar.gz", "archive.tar.gz", "gz", "archive.tar", "/a" },
        { "/a/readme", "readme", "", "", "/a" },
        { "/a/file.", "file.", "", "file", "/a" },
        { "/a/.hidden", ".hidden", "hidden", "", "/a" },
        { "/a", "a", "", "", "" },
        { "a", "a", "", "", "a" },
    };
    for (const NameCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        const File f(c.path);
        EXPECT_EQ(f.getFileName(), c.fileName);
        EXPECT_EQ(f.getExtension(), c.extension);
        EXPECT_EQ(f.getFilenameWithoutExtension(), c.withoutExtension);
        EXPECT_EQ(f.getParentDirectory().getFullPath(), c.parent);
    }
}

TEST(FileNames, DirectoryAndChildOfPathsThatDoNotExist)
{
    // With nothing on disk to ask, the text decides: a name with an extension counts as a file,
    // one without as a folder.
    const char* missing = "/nonexistent-zk-dir";
    // The folder of a file keeps its trailing "/", while a path taken for a folder comes back
    // unchanged, as the next check shows.
    EXPECT_EQ(File(std::string(missing) + "/b/c.txt").getDirectory().getFullPath(), std::string(missing) + "/b/");
    EXPECT_EQ(File(std::string(missing) + "/b/c").getDirectory().getFullPath(), std::string(missing) + "/b/c");
    EXPECT_EQ(File(std::string(missing) + "/b").getChildFile("x").getFullPath(), std::string(missing) + "/b/x");
    // The child of a file path lands beside the file, in the file's folder.
    EXPECT_EQ(File(std::string(missing) + "/b/c.txt").getChildFile("x").getFullPath(),
              std::string(missing) + "/b/x");
    // A separator is added where one is missing, so the root does not give "//x".
    EXPECT_EQ(File("/").getChildFile("x").getFullPath(), "/x");
    EXPECT_EQ(File("a").getChildFile("x").getFullPath(), "a/x");
    // Without a "/" there is no folder part, and the result is empty, unlike getParentDirectory(),
    // which returns the path itself.
    EXPECT_EQ(File("c.txt").getDirectory().getFullPath(), "");
}

TEST(FileNames, ChildNamesCannotClimbOutOfTheFolder)
{
    zktest::LogCapture log;
    const File folder("/srv/presets");
    // A ".." component is refused wherever it stands, even in "sub/..", which would not leave the
    // folder. The refusal is an empty path and a warning.
    for (const char* name : { "../secret", "..", "a/../../b", "sub/..", "./../x" })
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(folder.getChildFile(name).getFullPath(), "");
    }
    EXPECT_TRUE(log.containsText("WARNING: getChildFile: Refusing name '../secret'"));
    // Names that only look similar stay inside.
    EXPECT_EQ(folder.getChildFile("..preset").getFullPath(), "/srv/presets/..preset");
    // The backslash is no separator, so "..\x" is a single ordinary name.
    EXPECT_EQ(folder.getChildFile("..\\x").getFullPath(), "/srv/presets/..\\x");
    EXPECT_EQ(folder.getChildFile("a..b/c").getFullPath(), "/srv/presets/a..b/c");
    // A trailing "/" in the child's name is kept.
    EXPECT_EQ(folder.getChildFile("textureDebugger/").getFullPath(), "/srv/presets/textureDebugger/");
}

class FileSystemTest : public zktest::TempDirTest
{
};

TEST_F(FileSystemTest, ExistenceTests)
{
    writeFile(path("f"), "x");
    ::mkdir(path("d").c_str(), 0777);
    EXPECT_TRUE(File(path("f")).existsAsFile());
    EXPECT_FALSE(File(path("f")).existsAsDirectory());
    EXPECT_TRUE(File(path("d")).existsAsDirectory());
    EXPECT_FALSE(File(path("d")).existsAsFile());
    EXPECT_FALSE(File(path("none")).exists());
    // The empty path of a default File does not count as existing.
    EXPECT_FALSE(File().exists());
    EXPECT_TRUE(File::doesFileOrDirectoryExist(path("d")));
}

// An existing file without an extension is a file, not a folder.
TEST_F(FileSystemTest, ExtensionlessFileIsNotAFolder)
{
    writeFile(path("Makefile"), "all:");
    const File makefile(path("Makefile"));
    // For an existing path the disk decides, not the missing extension. The same kind of name is
    // taken for a folder in DirectoryAndChildOfPathsThatDoNotExist, where nothing exists.
    EXPECT_EQ(makefile.getDirectory().getFullPath(), dir + "/");
    EXPECT_EQ(makefile.getChildFile("x").getFullPath(), dir + "/x");
    EXPECT_FALSE(makefile.createDirectory()); // the folder exists; nothing is made from the file
    EXPECT_TRUE(makefile.existsAsFile());
    // A folder with a dot in its name stays a folder.
    ::mkdir(path("clips.v2").c_str(), 0777);
    EXPECT_EQ(File(path("clips.v2")).getDirectory().getFullPath(), path("clips.v2"));
}

TEST_F(FileSystemTest, MakeUniqueCreatesExclusively)
{
    writeFile(path("clip1.mov"), "");
    writeFile(path("clip2.mov"), "");
    // Numbers are tried upwards from 1; clip1 and clip2 are taken, so this gives clip3. The file
    // is created by the call itself, so a later call cannot be given the same name.
    const File first = File::makeUniqueNewFileInDirectory(File(dir), "clip", ".mov");
    EXPECT_EQ(first.getFullPath(), path("clip3.mov"));
    EXPECT_TRUE(first.existsAsFile()); // reserved on return
    // A directory of the next name is not free.
    ::mkdir(path("clip4.mov").c_str(), 0777);
    // clip3 is held by the first call and clip4 by a folder, so the next free number is 5.
    EXPECT_EQ(File::makeUniqueNewFileInDirectory(File(dir), "clip", ".mov").getFullPath(), path("clip5.mov"));
    // Without a folder nothing can be made.
    EXPECT_EQ(File::makeUniqueNewFileInDirectory(File(path("missing/")), "clip", ".mov").getFullPath(), "");
}

TEST_F(FileSystemTest, ScanListsHiddenEntriesButNotDSStore)
{
    writeFile(path(".DS_Store"), "");
    writeFile(path("a.txt"), "");
    ::mkdir(path(".git").c_str(), 0777);
    std::vector<File> all;
    // The two flags ask for no descent into subfolders and for folders in the list.
    EXPECT_TRUE(File(dir).scanForChildFiles(all, false, true));
    std::vector<std::string> names;
    for (const File& f : all)
        names.push_back(f.getFileName());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{ ".git", "a.txt" }));

    // Starts with one entry to show that results are added behind what the list already holds.
    std::vector<File> filesOnly{ File("kept") };
    EXPECT_TRUE(File::getFilesInDirectory(File(dir + "/"), filesOnly, true));
    // "kept" and a.txt: the folder .git is left out here, and so is .DS_Store. The slash added to
    // the folder's path is not doubled in the result.
    ASSERT_EQ(filesOnly.size(), 2u);
    EXPECT_EQ(filesOnly[0].getFullPath(), "kept");
    EXPECT_EQ(filesOnly[1].getFullPath(), path("a.txt"));
}

TEST_F(FileSystemTest, ScanOfAFileWarnsAndKeepsTheList)
{
    zktest::LogCapture log;
    writeFile(path("a.txt"), "");
    // The entry put in beforehand must survive a scan that fails.
    std::vector<File> list{ File("x") };
    EXPECT_FALSE(File(path("a.txt")).scanForChildFiles(list, true, true));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(log.containsText("WARNING: scanForChildFiles: Could not scan for child files, '" + path("a.txt") +
                             "' does not exist as directory."));
}

TEST_F(FileSystemTest, RecursiveScanIsDepthFirst)
{
    ::mkdir(path("sub").c_str(), 0777);
    writeFile(path("sub/inner.txt"), "");
    std::vector<File> list;
    EXPECT_TRUE(File(dir).scanForChildFiles(list, true, true));
    ASSERT_EQ(list.size(), 2u);
    // A folder comes before its own content, so the order can be compared here without sorting.
    EXPECT_EQ(list[0].getFullPath(), path("sub"));
    EXPECT_EQ(list[1].getFullPath(), path("sub/inner.txt"));
}

// Links back up the tree must not make a recursive scan run forever.
TEST_F(FileSystemTest, RecursiveScanSurvivesSymlinkCycles)
{
    ::mkdir(path("a").c_str(), 0777);
    ::mkdir(path("a/b").c_str(), 0777);
    writeFile(path("a/b/f.txt"), "");
    // "up" leads back to the test folder and "self" to "a", so f.txt could be reached by endlessly
    // many paths, such as a/self/b/f.txt.
    ASSERT_EQ(::symlink(dir.c_str(), path("a/b/up").c_str()), 0);
    ASSERT_EQ(::symlink(path("a").c_str(), path("a/self").c_str()), 0);
    std::vector<File> list;
    EXPECT_TRUE(File(dir).scanForChildFiles(list, true, false));
    // Found once, under the path without links. Folders are not asked for, so neither they nor the
    // links to them are listed.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].getFullPath(), path("a/b/f.txt"));
}

// Links are followed: one to a folder is a folder (scanned), one to a file or to nothing a file.
TEST_F(FileSystemTest, RecursiveScanFollowsLinks)
{
    ::mkdir(path("root").c_str(), 0777);
    ::mkdir(path("outside").c_str(), 0777);
    writeFile(path("outside/o.txt"), "");
    ASSERT_EQ(::symlink(path("outside").c_str(), path("root/toFolder").c_str()), 0);
    ASSERT_EQ(::symlink(path("outside/o.txt").c_str(), path("root/toFile").c_str()), 0);
    ASSERT_EQ(::symlink(path("missing").c_str(), path("root/broken").c_str()), 0);
    std::vector<File> list;
    EXPECT_TRUE(File(path("root")).scanForChildFiles(list, true, true));
    std::vector<std::string> names;
    for (const File& f : list)
        names.push_back(f.getFullPath());
    std::sort(names.begin(), names.end());
    // What lies behind a linked folder is listed under the link's path, not under "outside". The
    // link to nothing is listed as well and does not end the scan.
    EXPECT_EQ(names, (std::vector<std::string>{ path("root/broken"), path("root/toFile"), path("root/toFolder"),
                                                path("root/toFolder/o.txt") }));
}

TEST_F(FileSystemTest, CreateDirectoryWithParents)
{
    // Missing parents are made on the way. True means that the last folder was made by this call.
    EXPECT_TRUE(File(path("x/y/z")).createDirectory());
    EXPECT_TRUE(File(path("x/y/z")).existsAsDirectory());
    EXPECT_FALSE(File(path("x/y/z")).createDirectory()); // already there
    // A file path makes the folder it will live in (made as the missing parent, so the last
    // step finds it present and answers false).
    EXPECT_FALSE(File(path("p/q/state.xml")).createDirectory());
    EXPECT_TRUE(File(path("p/q")).existsAsDirectory());
    EXPECT_FALSE(File(path("p/q/state.xml")).exists());
    // An empty path names nothing to make.
    EXPECT_FALSE(File().createDirectory());
}

TEST_F(FileSystemTest, FileContentAndStreams)
{
    // The length is given because a string built from the literal alone would end at the zero
    // byte.
    writeFile(path("z.bin"), std::string("a\0b", 3));
    // toString() ends at the first zero byte, although the file holds 3 bytes, as its size shows.
    // Binary content therefore does not survive it.
    EXPECT_EQ(File(path("z.bin")).toString(), "a");
    EXPECT_EQ(File(path("z.bin")).getFileSize(), 3u);
    // A missing file reads like an empty one, with "" and size 0; the caller has to ask exists()
    // to tell them apart.
    EXPECT_EQ(File(path("none")).toString(), "");
    EXPECT_EQ(File(path("none")).getFileSize(), 0u);
    // With these flags a missing file is not created: no stream is returned.
    EXPECT_EQ(File(path("none")).createOutputStream(true, false), nullptr);
    EXPECT_EQ(File(path("none")).createInputStream(true), nullptr);

    EXPECT_TRUE(File(path("c.txt")).create());
    EXPECT_TRUE(File(path("c.txt")).existsAsFile());
    EXPECT_TRUE(File(path("c.txt")).deleteFile());
    // The second delete finds nothing and answers false.
    EXPECT_FALSE(File(path("c.txt")).deleteFile());

    std::ofstream os = File(path("s.txt")).createStandardOutputStream(false);
    ASSERT_TRUE(os.good());
    os << "line";
    // Closing flushes the buffered text, so the file is complete when it is read back.
    os.close();
    EXPECT_EQ(readFile(path("s.txt")), "line");
}

// Real entries whose names hold backslashes are found, read and listed under those names.
TEST_F(FileSystemTest, NamesWithBackslashesAreFoundReadAndListed)
{
    // The backslash stands at the start, in the middle, at the end and twice in one name, and once
    // in a folder's name.
    const struct
    {
        const char* name;
        bool folder;
    } entries[] = {
        { "we\\ird.txt", false },
        { "\\lead", false },
        { "trail\\", false },
        { "a\\b\\c.mov", false },
        { "sub\\dir", true },
    };
    for (const auto& e : entries)
    {
        SCOPED_TRACE(e.name);
        if (e.folder)
            ASSERT_TRUE(File(path(e.name)).createDirectory());
        else
            writeFile(path(e.name), std::string("content of ") + e.name);
        const File f(path(e.name));
        EXPECT_EQ(f.getFullPath(), path(e.name));
        EXPECT_EQ(f.getFileName(), e.name);
        EXPECT_EQ(f.exists(), true);
        EXPECT_EQ(f.existsAsFile(), !e.folder);
        EXPECT_EQ(f.existsAsDirectory(), e.folder);
        if (!e.folder)
        {
            EXPECT_EQ(f.toString(), std::string("content of ") + e.name);
            EXPECT_EQ(f.getFileSize(), std::string("content of ").size() + std::strlen(e.name));
            // createInputStream() returns a raw pointer that the caller must delete; the
            // unique_ptr does so.
            std::unique_ptr<zk::InputStreamFile> in(f.createInputStream(true));
            EXPECT_NE(in, nullptr);
        }
    }
    // Nothing was made under a name with the backslash turned into a separator.
    EXPECT_FALSE(File(path("we")).exists());
    EXPECT_FALSE(File(path("sub")).exists());

    std::vector<File> listed;
    EXPECT_TRUE(File(dir).scanForChildFiles(listed, false, true));
    std::vector<std::string> names;
    for (const File& f : listed)
    {
        names.push_back(f.getFileName());
        // A path that comes out of a scan must lead back to the same entry.
        EXPECT_TRUE(f.exists()) << f.getFullPath();
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const auto& e : entries)
        expected.push_back(e.name);
    std::sort(expected.begin(), expected.end());
    // Both lists are sorted first, since the scan's order is not fixed.
    EXPECT_EQ(names, expected);
}

TEST_F(FileSystemTest, DeleteFilesInDirectory)
{
    writeFile(path("a"), "");
    ::mkdir(path("empty").c_str(), 0777);
    // With true, files go and subfolders stay; with false, as in the second call, the empty
    // subfolder goes too.
    File::deleteFilesInDirectory(File(dir), true);
    EXPECT_FALSE(File(path("a")).exists());
    EXPECT_TRUE(File(path("empty")).exists());
    File::deleteFilesInDirectory(File(dir), false);
    EXPECT_FALSE(File(path("empty")).exists());
}

TEST(FileStreams, ReadAndWriteTheLine)
{
    // Reading takes the whole line, with its space and backslash, and stops before "next".
    std::istringstream is("/clips/we\\ird a.mov\nnext");
    File f;
    is >> f;
    EXPECT_EQ(f.getFullPath(), "/clips/we\\ird a.mov");
    std::ostringstream os;
    os << f;
    EXPECT_EQ(os.str(), "/clips/we\\ird a.mov");
    std::istringstream empty("");
    empty >> f;
    EXPECT_TRUE(empty.fail());
    // A failed read also clears the File, so the path from the earlier read does not linger.
    EXPECT_EQ(f.getFullPath(), "");
}

TEST(FileNames, HiddenAndAbsolute)
{
    // Hidden means that the name starts with a dot; an empty path is not hidden.
    EXPECT_TRUE(File("/a/.git").isHidden());
    EXPECT_FALSE(File("/a/git").isHidden());
    EXPECT_FALSE(File().isHidden());
    EXPECT_EQ(File::getAbsolutePath("/x/y"), "/x/y");
    // Plain joining works because the current directory ends with "/", which
    // CurrentDirectoryEndsWithSeparator checks.
    EXPECT_EQ(File::getAbsolutePath("y"), File::getCurrentDirectory().getFullPath() + "y");
}

TEST(FileStreams, CurrentDirectoryEndsWithSeparator)
{
    const std::string cwd = File::getCurrentDirectory().getFullPath();
    // back() is undefined on an empty string, so the test must stop here in that case.
    ASSERT_FALSE(cwd.empty());
    EXPECT_EQ(cwd.back(), '/');
}

// A named pipe among the files (a preset folder, a state file's place) must not hang a reader
// waiting for a writer: every read through a stream refuses it at once.
TEST_F(FileSystemTest, NamedPipesAreNotReadAsFiles)
{
    const std::string pipe = path("pipe.xml");
    // Opening a pipe for reading normally blocks until some process opens it for writing, and here
    // nobody does.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const File file(pipe);
    struct Reader
    {
        const char* what;
        // True if the call came back with nothing: a null pointer, an empty text or size 0.
        std::function<bool()> refused;
    };
    const Reader readers[] = {
        { "createInputStream", [&] { return std::unique_ptr<zk::InputStreamFile>(file.createInputStream(true)) == nullptr; } },
        { "toString", [&] { return file.toString().empty(); } },
        { "getFileSize", [&] { return file.getFileSize() == 0; } },
        { "loadXmlFromFile", [&] { return zk::XmlUtils::loadXmlFromFile(file, false) == nullptr; } },
    };
    for (const Reader& reader : readers)
    {
        SCOPED_TRACE(reader.what);
        // Should the reader block, a writer that comes and goes releases it, so the test ends; a
        // writer can only open the pipe while a reader holds it.
        std::atomic<bool> done{ false };
        // Set by the helper thread when it got the pipe open for writing, which proves that a
        // reader was waiting.
        std::atomic<bool> rescued{ false };
        std::thread rescue([&] {
            // A reader that refuses at once sets `done` long before these two seconds end, and the
            // helper notices within about 10 ms. Past that time the reader is taken to be blocked.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!done && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            while (!done)
            {
                // With O_NONBLOCK this open fails at once when nobody reads the pipe, so the
                // helper cannot get stuck itself. It tries again until `done` is set.
                const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                {
                    rescued = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        EXPECT_TRUE(reader.refused());
        done = true;
        // The thread must be joined before its object is destroyed, and before `rescued` is
        // judged, so that a late rescue still counts.
        rescue.join();
        EXPECT_FALSE(rescued) << "the reader waited for a writer";
    }
    // Nor is a directory a stream of bytes.
    EXPECT_EQ(std::unique_ptr<zk::InputStreamFile>(File(dir).createInputStream(false)), nullptr);
    zktest::LogCapture log;
    EXPECT_EQ(zk::XmlUtils::loadXmlFromFile(File(dir), false), nullptr);
}

} // namespace
