/*
 * Checks zk::saveFileContent by its result, the bytes left in the target, the log lines and the
 * names left in the folder. The save takes its system calls from an object, so a test can fail one
 * chosen step while the other calls still act on real files in a temporary folder. A normal save
 * goes open temporary, write, fsync, close, rename; the tests pin this order, the cleanup after a
 * failure and the fallback that writes the target in place. Cases that need a killed process or an
 * ordinary user run the save in a forked child, and the parent judges it by its exit status and
 * the files it leaves.
 */
#include "core/files/ZKFileSave.h"
#include "IoTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using zk::SaveSystemCalls;

// The standard calls, recording each and failing the one asked for with the error asked for.
struct ScriptedCalls : SaveSystemCalls
{
    // Opening the target in place and unlinking have no value here: they always go to the real
    // calls.
    enum Step
    {
        None,
        OpenTemporary,
        Write,
        Fsync,
        Close,
        Rename,
    };

    // Set before the save, together with the error; one object can fail a single step.
    Step failing = None;
    // Left in errno by fail(). InPlaceFailuresAreLoggedAsSuch relies on this default for its
    // "Input/output error" texts.
    int error = EIO;
    std::vector<std::string> calls;

    int open(const char* path, int flags, mode_t mode) override
    {
        // O_CREAT tells the two opens apart: the temporary file has to be made, while the in-place
        // fallback opens a target that is already there.
        const bool temporary = (flags & O_CREAT) != 0;
        calls.push_back(temporary ? "open temporary" : "open target");
        if (temporary && failing == OpenTemporary)
            return fail();
        return SaveSystemCalls::open(path, flags, mode);
    }
    ssize_t write(int fd, const void* data, size_t size) override
    {
        calls.push_back("write");
        // A first short write, then the failure: the save must not stop at the first call.
        if (failing == Write && writes++ > 0)
            return fail();
        // The cap of 7 bytes applies while Write is the failing step. The first call then takes 7
        // bytes of the content, and the call for the rest finds writes at 1 and fails.
        return SaveSystemCalls::write(fd, data, failing == Write ? std::min<size_t>(size, 7) : size);
    }
    int fsync(int fd) override
    {
        calls.push_back("fsync");
        return failing == Fsync ? fail() : SaveSystemCalls::fsync(fd);
    }
    int close(int fd) override
    {
        calls.push_back("close");
        // The real close runs even when a failure is scripted, so the descriptor is not leaked. It
        // also runs before fail(), so it cannot overwrite the errno set there.
        const int result = SaveSystemCalls::close(fd);
        return failing == Close ? fail() : result;
    }
    int rename(const char* from, const char* to) override
    {
        calls.push_back("rename");
        // A failed rename is not carried out, which leaves the target as it was and the temporary
        // file for the save to unlink.
        return failing == Rename ? fail() : SaveSystemCalls::rename(from, to);
    }
    int unlink(const char* path) override
    {
        calls.push_back("unlink");
        // Passed on for real, because the tests look into the folder afterwards to see that the
        // temporary file is gone.
        return SaveSystemCalls::unlink(path);
    }

    // Fails in the way of the system calls, with -1 and errno, so the save's log line names the
    // chosen error.
    int fail()
    {
        errno = error;
        return -1;
    }
    // Counts while Write is the failing step; otherwise the && in write() stops before the
    // increment.
    int writes = 0;
};

class FileSaveTest : public zktest::TempDirTest
{
protected:
    // Names of all direct entries of the test folder, folders included. They are sorted because a
    // directory scan promises no order, so tests may compare them or pick one by index.
    std::vector<std::string> entries() const
    {
        std::vector<zk::File> found;
        zk::File(dir).scanForChildFiles(found, false, true);
        std::vector<std::string> names;
        for (const zk::File& f : found)
            names.push_back(f.getFileName());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FileSaveTest, EveryStepIsCheckedAndEveryFailureLogged)
{
    const std::string old = "old content\n";
    const std::string fresh = "<?xml version=\"1.0\"?>\n<new content=\"longer than the old one\"/>\n";
    struct Row
    {
        const char* name;
        ScriptedCalls::Step failing;
        int error;
        bool saved;
        std::vector<std::string> calls;
        std::vector<std::string> log; // {path} stands for the target's path
    };
    // Ends the messages of failures that come after the temporary file was opened: up to the
    // rename the target has not been touched.
    const std::string none = "; nothing was changed.";
    // Each row gives the full call order. A failed close is not tried again: one "close", then
    // "unlink". When no temporary file could be opened there is nothing to unlink. The errno of
    // that open decides what follows: ENOSPC ends the save, while EACCES leads to writing the
    // existing target in place.
    const Row rows[] = {
        { "no failure", ScriptedCalls::None, 0, true, { "open temporary", "write", "fsync", "close", "rename" }, {} },
        { "a write fails after a short one", ScriptedCalls::Write, EIO, false,
          { "open temporary", "write", "write", "close", "unlink" },
          { "  ERROR: save: Failed to save '{path}': writing failed (Input/output error)" + none } },
        { "the flush to disk fails", ScriptedCalls::Fsync, EIO, false,
          { "open temporary", "write", "fsync", "close", "unlink" },
          { "  ERROR: save: Failed to save '{path}': flushing to disk failed (Input/output error)" + none } },
        { "the close fails", ScriptedCalls::Close, EIO, false,
          { "open temporary", "write", "fsync", "close", "unlink" },
          { "  ERROR: save: Failed to save '{path}': closing failed (Input/output error)" + none } },
        { "the rename fails", ScriptedCalls::Rename, EXDEV, false,
          { "open temporary", "write", "fsync", "close", "rename", "unlink" },
          { "  ERROR: save: Failed to save '{path}': putting it in place failed (Invalid cross-device link)" + none } },
        { "no room for a temporary file", ScriptedCalls::OpenTemporary, ENOSPC, false, { "open temporary" },
          { "  ERROR: save: Cannot save '{path}': no temporary file can be made in its folder (No space left on "
            "device)." } },
        { "the folder takes no new file: in place", ScriptedCalls::OpenTemporary, EACCES, true,
          { "open temporary", "open target", "write", "fsync", "close" },
          { "WARNING: save: No temporary file can be made next to '{path}' (Permission denied); saving it in "
            "place, which is not atomic." } },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string target = path("state.xml");
        // Written anew for each row, since a row that saves leaves the fresh content behind.
        writeFile(target, old);
        ScriptedCalls calls;
        calls.failing = row.failing;
        calls.error = row.error;
        zktest::LogCapture log;
        EXPECT_EQ(zk::saveFileContent(zk::File(target), fresh, "save", calls), row.saved);
        EXPECT_EQ(readFile(target), row.saved ? fresh : old);
        EXPECT_EQ(calls.calls, row.calls);
        std::vector<std::string> expected;
        // The 6 is the length of "{path}". Every expected line must contain the mark, or find()
        // returns npos and replace() throws.
        for (std::string line : row.log)
            expected.push_back(line.replace(line.find("{path}"), 6, target));
        EXPECT_EQ(log.lines(), expected);
        EXPECT_EQ(entries(), std::vector<std::string>{ "state.xml" }); // no temporary file left
    }
}

// Once the target itself is being written there is no old copy to fall back on, so these messages
// warn of an incomplete file instead of saying that nothing was changed.
TEST_F(FileSaveTest, InPlaceFailuresAreLoggedAsSuch)
{
    struct Row
    {
        const char* name;
        ScriptedCalls::Step failing;
        const char* error;
    };
    const Row rows[] = {
        { "flush", ScriptedCalls::Fsync, "flushing to disk failed (Input/output error); the file may be incomplete." },
        { "close", ScriptedCalls::Close, "closing failed (Input/output error); the file may be incomplete." },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string target = path("state.xml");
        writeFile(target, "old");
        // The folder refuses the temporary file; then the chosen step fails.
        struct InPlace : ScriptedCalls
        {
            // ScriptedCalls fails one step per save, and these rows need two failures. This
            // override refuses the temporary file by itself and leaves `failing` free for the
            // later step.
            int open(const char* p, int flags, mode_t mode) override
            {
                if (flags & O_CREAT)
                {
                    calls.push_back("open temporary");
                    errno = EACCES;
                    return -1;
                }
                return ScriptedCalls::open(p, flags, mode);
            }
        } calls;
        calls.failing = row.failing;
        zktest::LogCapture log;
        EXPECT_FALSE(zk::saveFileContent(zk::File(target), "new", "save", calls));
        ASSERT_EQ(log.lines().size(), 2u);
        EXPECT_EQ(log.lines()[1], "  ERROR: save: Failed to save '" + target + "' in place: " + row.error);
    }
}

// A save killed mid-write leaves its temporary file; the next save of that target removes it,
// and other files that only look alike stay.
TEST_F(FileSaveTest, LeftoversOfKilledSavesAreRemovedByTheNextSave)
{
    const std::string target = path("state.xml");
    writeFile(target, "old");
    // The save has to die by SIGKILL, so it runs in a child and the test process lives on to look
    // at what is left.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        struct KilledMidWrite : SaveSystemCalls
        {
            ssize_t write(int fd, const void* data, size_t) override
            {
                // Five bytes of "new content" reach the file, which is why the leftover is later
                // read as "new c".
                [[maybe_unused]] const ssize_t n = ::write(fd, data, 5);
                ::raise(SIGKILL);
                return -1;
            }
        } calls;
        zk::saveFileContent(zk::File(target), "new content", "save", calls);
        ::_exit(0);
    }
    int status = 0;
    // Waiting also reaps the child. Its pid then no longer belongs to a process, which the next
    // save needs to take the file for a leftover.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Fails as well if the save never reached write(), because the child then ends through
    // _exit(0).
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string dead = std::to_string(child);
    std::vector<std::string> before = entries();
    ASSERT_EQ(before.size(), 2u);
    // "state.xml" is a prefix of the temporary name and so sorts before it; index 1 is the
    // leftover.
    const std::string killedSave = before[1];
    ASSERT_EQ(killedSave.rfind("state.xml.tmp" + dead + "_", 0), 0u) << killedSave;
    EXPECT_EQ(readFile(path(killedSave)), "new c");

    struct Row
    {
        const char* name;
        std::string entry;
        bool isFolder;
        bool removed;
    };
    const std::string self = std::to_string(::getpid());
    // Temporary names are the target's name, ".tmp", a pid, "_" and a number. Each row that stays
    // breaks one condition for removal: the pid must not belong to another running process, the
    // target and the whole name must match, the pid must be a number, and the entry must be a
    // file. A file with this process's own pid goes too if no save is writing it.
    const Row rows[] = {
        { "left by this process, not being written", "state.xml.tmp" + self + "_999999", false, true },
        { "a process that runs (pid 1)", "state.xml.tmp1_0", false, false },
        { "another target", "other.xml.tmp" + dead + "_0", false, false },
        { "a longer name", "state.xml.tmp" + dead + "_0.bak", false, false },
        { "no pid", "state.xml.tmpx_1", false, false },
        { "a folder", "state.xml.tmp" + dead + "_7", true, false },
    };
    for (const Row& row : rows)
    {
        if (row.isFolder)
            ASSERT_EQ(::mkdir(path(row.entry).c_str(), 0777), 0);
        else
            writeFile(path(row.entry), "x");
    }
    zktest::LogCapture log;
    // No calls object is passed, so this save and its cleanup use the default system calls.
    ASSERT_TRUE(zk::saveFileContent(zk::File(target), "saved", "save"));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(readFile(target), "saved");
    EXPECT_FALSE(zk::File(path(killedSave)).exists());
    for (const Row& row : rows)
        EXPECT_EQ(zk::File(path(row.entry)).exists(), !row.removed) << row.name;
}

TEST_F(FileSaveTest, ConcurrentSavesOfOneTargetDoNotTakeEachOthersFiles)
{
    // Each save removes leftovers of its target first: it must leave the temporary files that
    // other threads are writing alone.
    const std::string target = path("state.xml");
    // The log is the only place a failed save says why (which step, which error), and a save
    // that fell back to writing in place only warns.
    zktest::LogCapture log;
    std::atomic<int> failures{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Thread t writes 100 + t copies of the letter 'a' + t, so thread 2 writes 102 times
            // 'c'. Length and letter both name the writer.
            for (int i = 0; i < 50; ++i)
                if (!zk::saveFileContent(zk::File(target), std::string(100 + t, 'a' + t), "save"))
                    ++failures;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
    // Exactly one thread's content, whole.
    const std::string content = readFile(target);
    ASSERT_GE(content.size(), 100u);
    // A first character below 'a' wraps to a huge size_t, so the next assertion catches it too.
    const size_t thread = static_cast<size_t>(content[0] - 'a');
    ASSERT_LT(thread, 4u) << content;
    // Bytes mixed from two saves would differ from this in length or in some letter.
    EXPECT_EQ(content, std::string(100 + thread, content[0]));
    EXPECT_EQ(entries(), std::vector<std::string>{ "state.xml" });
}

// Real permissions, in a child process that runs as an ordinary user (root may write anything).
TEST_F(FileSaveTest, FolderAndFilePermissions)
{
    // The child's user must be able to pass through the test folder to reach the row's folder.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
    struct Row
    {
        const char* name;
        mode_t folderMode;
        bool fileExists;
        mode_t fileMode;
        bool saved;
        // The start of the one expected line, with '%' for the target's path; nullptr means that
        // nothing may be logged.
        const char* logged;
    };
    // In the third row the folder's permissions would allow a rename over the read-only file,
    // since rename does not ask for write permission on the file it replaces. The save has to
    // refuse by itself and leave the old content.
    const Row rows[] = {
        { "read-only folder, writable file: in place", 0555, true, 0644, true,
          "WARNING: save: No temporary file can be made next to '" },
        { "read-only folder, new file", 0555, false, 0, false,
          "  ERROR: save: Cannot save '%': no temporary file can be made in its folder (Permission denied)." },
        { "writable folder, read-only file", 0755, true, 0444, false,
          "  ERROR: save: Cannot save '%': it may not be written (Permission denied)." },
        { "writable folder and file", 0755, true, 0644, true, nullptr },
    };
    int index = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string folder = path("folder" + std::to_string(index++));
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string target = folder + "/state.xml";
        if (row.fileExists)
        {
            writeFile(target, "old content that is longer than the new");
            // A group of -1 leaves the group unchanged.
            ASSERT_EQ(::chown(target.c_str(), user, static_cast<gid_t>(-1)), 0);
            ASSERT_EQ(::chmod(target.c_str(), row.fileMode), 0);
        }
        ASSERT_EQ(::chown(folder.c_str(), user, static_cast<gid_t>(-1)), 0);
        // Comes last: in a folder of mode 0555 an ordinary user could no longer create the target
        // above.
        ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
        std::string expectedLine = row.logged ? row.logged : "";
        if (expectedLine.find('%') != std::string::npos)
            expectedLine.replace(expectedLine.find('%'), 1, target);
        // Giving up root cannot be undone, so a child does it and the parent keeps the rights to
        // set up the next row.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // The group goes first, because after setuid the process may no longer change it. Exit
            // status 100 has bits 1 and 2 clear, so a failed switch fails the log check in the
            // parent.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(100);
            // The child's memory is its own, so it judges the log itself and reports through the
            // exit status: bit 1 for saved, bit 2 for the log as expected. Status 2 is a refusal
            // that was logged correctly.
            zktest::LogCapture log;
            const bool saved = zk::saveFileContent(zk::File(target), "new", "save");
            const auto lines = log.lines();
            const bool logOk = row.logged ? lines.size() == 1 && lines[0].rfind(expectedLine, 0) == 0 : lines.empty();
            ::_exit((saved ? 1 : 0) | (logOk ? 2 : 0));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status) & 1, row.saved ? 1 : 0);
        EXPECT_EQ(WEXITSTATUS(status) & 2, 2) << "log line: " << (row.logged ? expectedLine : "none");
        if (row.fileExists)
        {
            EXPECT_EQ(readFile(target), row.saved ? "new" : "old content that is longer than the new");
        }
        ::chmod(folder.c_str(), 0755);
        std::vector<zk::File> left;
        zk::File(folder).scanForChildFiles(left, false, true);
        // The target is the one entry allowed; a forgotten temporary file would raise the count.
        // After the refused save of a new file the folder must be empty.
        EXPECT_EQ(left.size(), row.fileExists || row.saved ? 1u : 0u);
    }
}

} // namespace
