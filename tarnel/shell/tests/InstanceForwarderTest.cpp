// The socket one running instance takes the command lines of the next on: its frames, where it
// lives, what a later process sends, and what the running one does with peers that misbehave.

#include "tarnel/shell/TNInstanceForwarder.h"
#include "tarnel/shell/tests/ShellTestSupport.h"

#include "core/tests/LogCapture.h"
#include "qn/app/QNWellFormedText.h"
#include "qn/widgets/tests/JuceLoop.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tarnel::forwarding::FrameReader;

// Tests how a later process hands its command line to the running one over a Unix domain socket.
// The frame tests feed the reader, the encoder and the text decoder straight from tables. The
// InstanceSocket tests use real sockets in a folder of their own, where a listener goes through
// listen, start and stop, and they run the message loop while waiting because texts are delivered
// on the message thread. header writes the length that opens a frame, four bytes with the highest
// first, so 5 becomes 0, 0, 0, 5; it also lets the tests announce lengths that do not match what
// follows.
std::string header(uint32_t length)
{
    return { char(length >> 24), char(length >> 16), char(length >> 8), char(length) };
}

TEST(InstanceFrames, AFrameIsReadWholeInAnyChunksAndNothingLongerThan64KbIsTaken)
{
    const std::string big(64 * 1024, 'a');
    const struct
    {
        const char* name;
        std::string bytes;
        size_t chunk; // bytes per feed
        FrameReader::State state;
        std::string text;
    } cases[] = {
        { "a text at once", header(5) + "hello", 100, FrameReader::State::complete, "hello" },
        { "byte by byte", header(5) + "hello", 1, FrameReader::State::complete, "hello" },
        { "an empty text", header(0), 4, FrameReader::State::complete, "" },
        { "bytes after the frame are not its own", header(2) + "hiTHERE", 3, FrameReader::State::complete, "hi" },
        { "64 KB exactly", header(64 * 1024) + big, 7000, FrameReader::State::complete, big },
        { "a header of 64 KB and one", header(64 * 1024 + 1) + big + "a", 9, FrameReader::State::tooLong, "" },
        { "a header of 4 GB", header(0xFFFFFFFFu), 4, FrameReader::State::tooLong, "" },
        { "short of its header", header(5).substr(0, 3), 1, FrameReader::State::needMore, "" },
        { "short of its text", header(5) + "hel", 2, FrameReader::State::needMore, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameReader reader;
        // The last chunk is cut to what is left: the 7 bytes of "short of its text" go in as 2, 2,
        // 2 and 1. Feeding carries on after the reader has finished or refused, so its state has
        // to hold: "hiTHERE" completes after 6 bytes, and two more feeds must change nothing.
        for (size_t at = 0; at < c.bytes.size(); at += c.chunk)
            reader.feed(c.bytes.data() + at, std::min(c.chunk, c.bytes.size() - at));
        EXPECT_EQ(reader.state(), c.state);
        EXPECT_EQ(std::string(reader.text()), c.text);
        // Holds for the refused frames too, where the loop goes on feeding a text of 64 KB and one
        // byte after its header.
        EXPECT_LE(reader.received(), tarnel::forwarding::kMaxTextBytes);
    }
    // What the sending end makes reads back, and it makes nothing too long to be read.
    EXPECT_EQ(tarnel::forwarding::encodeFrame("hello"), header(5) + "hello");
    EXPECT_EQ(tarnel::forwarding::encodeFrame(big), header(64 * 1024) + big);
    // An empty string is a clear refusal, since a real frame has at least the four bytes of its
    // header.
    EXPECT_EQ(tarnel::forwarding::encodeFrame(big + "a"), "");
}

TEST(InstanceFrames, ATextThatIsNotWellFormedUtf8IsMendedAndSaysSo)
{
    // The number of replacement characters matters. Each byte of the overlong slash gets one,
    // because C0 can never start a sequence, while E2 82 is one valid beginning cut short and gets
    // a single one.
    const struct
    {
        const char* name;
        // The NUL case passes its length of 8 explicitly, because a string built from the bare
        // literal would stop at the NUL and never test it.
        std::string bytes;
        bool mended;
        juce::String text;
    } cases[] = {
        { "plain", "/tmp/a b.mov", false, "/tmp/a b.mov" },
        { "well-formed beyond ASCII", "/tmp/\xc3\xa9t\xc3\xa9.mov", false, juce::String::fromUTF8("/tmp/\xc3\xa9t\xc3\xa9.mov") },
        { "a stray continuation byte", "/tmp/\x80x.mov", true, juce::String::fromUTF8("/tmp/\xef\xbf\xbdx.mov") },
        { "an overlong slash", "/tmp/\xc0\xafx", true, juce::String::fromUTF8("/tmp/\xef\xbf\xbd\xef\xbf\xbdx") },
        { "a cut sequence at the end", "/tmp/\xe2\x82", true, juce::String::fromUTF8("/tmp/\xef\xbf\xbd") },
        { "a NUL ends the text", std::string("/tmp/a\0b", 8), false, "/tmp/a" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected value, so a textOf that never writes the flag
        // fails.
        bool mended = !c.mended;
        const juce::String text = tarnel::forwarding::textOf(c.bytes, &mended);
        EXPECT_EQ(mended, c.mended);
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(qn::isWellFormedText(text));
    }
}

// Gives each test a fresh private folder and a socket path inside it. Nothing exists at that path
// until a test binds there, and the folder is deleted with whatever is left in it.
class InstanceSocket : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = tntest::makeTemporaryFolder("tarnel-socket");
        // Set explicitly, so the mode does not depend on the umask of the process that runs the
        // tests.
        ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0700), 0);
        path = folder.getChildFile("tarnel.socket").getFullPathName().toStdString();
        // The raw peers below copy it into a socket address.
        ASSERT_LT(path.size(), sizeof(sockaddr_un::sun_path)) << path;
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
    std::string path;
};

TEST_F(InstanceSocket, ItLivesInTheRuntimeFolderOrInAPrivateFolderOfTheTemporaryOne)
{
    const std::string uid = std::to_string(::getuid());
    {
        // In a block of its own, so that this override ends before the next one removes the
        // variable.
        tntest::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.getFullPathName().toStdString());
        EXPECT_EQ(tarnel::instanceSocketPath(), path);
    }
    tntest::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    const juce::File temporary = folder.getChildFile("tmp");
    ASSERT_TRUE(temporary.createDirectory().wasOk());
    // Points the temporary folder into the fixture's, so that the test never touches the real one,
    // which other processes share.
    tntest::ScopedEnv tmp("TMPDIR", temporary.getFullPathName().toStdString());
    const juce::File own = temporary.getChildFile("tarnel-" + uid);
    const std::string expected = own.getChildFile("tarnel.socket").getFullPathName().toStdString();

    // Made when missing, with mode 0700.
    EXPECT_EQ(tarnel::instanceSocketPath(), expected);
    struct stat status{};
    // lstat looks at the entry itself, where stat would follow a link and report on its target.
    ASSERT_EQ(::lstat(own.getFullPathName().toRawUTF8(), &status), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the mode has
    // to be exactly 0700.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    // The second call finds the folder already there and has to accept it as its own.
    EXPECT_EQ(tarnel::instanceSocketPath(), expected);

    // Refused when others could reach in, or when it is a link to a folder that would pass.
    ASSERT_EQ(::chmod(own.getFullPathName().toRawUTF8(), 0755), 0);
    EXPECT_EQ(tarnel::instanceSocketPath(), "");
    ASSERT_TRUE(own.deleteRecursively());
    const juce::File elsewhere = folder.getChildFile("elsewhere");
    ASSERT_TRUE(elsewhere.createDirectory().wasOk());
    ASSERT_EQ(::chmod(elsewhere.getFullPathName().toRawUTF8(), 0700), 0);
    // The target has the right owner and mode, so only a check that does not follow the link can
    // refuse it.
    ASSERT_EQ(::symlink(elsewhere.getFullPathName().toRawUTF8(), own.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ(tarnel::instanceSocketPath(), "");
    // A plain file in its place is no folder.
    ASSERT_TRUE(own.deleteFile());
    ASSERT_TRUE(own.replaceWithText("x"));
    EXPECT_EQ(tarnel::instanceSocketPath(), "");
}

TEST_F(InstanceSocket, ALaterProcessSendsItsArgumentsWithRelativePathsMadeAbsolute)
{
    ASSERT_TRUE(folder.getChildFile("clip.mov").replaceWithText("x"));
    ASSERT_TRUE(folder.getChildFile("a clip.mov").replaceWithText("x"));
    ASSERT_TRUE(folder.getChildFile("sub").createDirectory().wasOk());
    // Expected texts are built from the real folder. The unquoted ones hold only while its path
    // has no blank, since a path with a blank gets quotes.
    const juce::String at = folder.getFullPathName();
    // An argument changes only if it names something that exists in the folder: "clip.mov" gets
    // the folder in front, while "missing.mov", "--width" and "640" name nothing there and pass
    // through as they are.
    const struct
    {
        const char* name;
        juce::StringArray arguments;
        juce::String text;
    } cases[] = {
        { "nothing", {}, "" },
        { "a relative file", { "clip.mov" }, at + "/clip.mov" },
        { "a relative folder", { "sub" }, at + "/sub" },
        { "a relative file with a blank is quoted", { "a clip.mov" }, "\"" + at + "/a clip.mov\"" },
        { "a name that is no file stays", { "missing.mov" }, "missing.mov" },
        { "an absolute path stays", { "/nowhere/x.mov" }, "/nowhere/x.mov" },
        { "options and their values", { "--convertTest", "--path", "clip.mov", "--width", "640" },
          "--convertTest --path " + at + "/clip.mov --width 640" },
        { "a link stays", { "kestrova:download?f_id=1&php_sessid=abc" }, "kestrova:download?f_id=1&php_sessid=abc" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The folder is passed in as the base for relative names, so the test need not change the
        // working directory of its process.
        EXPECT_EQ(tarnel::forwardedCommandLine(c.arguments, folder), c.text);
    }
}

// A raw peer of the socket, to send what no well-behaved process sends.
class RawPeer
{
public:
    explicit RawPeer(const std::string& path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies no terminating NUL; the zeroed address supplies it, and SetUp has made sure that
        // there is room.
        std::memcpy(address.sun_path, path.data(), path.size());
        // The outcome is kept for the test to assert on, because a fatal gtest assertion cannot be
        // used in a constructor.
        connected = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawPeer() { close(); }
    bool send(const std::string& bytes)
    {
        // Without MSG_NOSIGNAL, writing to a connection the listener has already dropped would
        // raise SIGPIPE and end the whole test program.
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        // Makes close repeatable: a test may close the peer twice before the destructor does so
        // again. A second ::close on the old number could hit a descriptor that another thread has
        // just been given.
        fd = -1;
    }
    bool connected = false;

private:
    int fd = -1;
};

struct Received
{
    std::vector<juce::String> texts;
    // Drops to false on the first text that arrives on another thread and stays false.
    bool onMessageThread = true;
};

TEST_F(InstanceSocket, PeersThatMisbehaveAreDroppedWithOneWarningAndTheInstanceCarriesOn)
{
    const std::string secret = "php_sessid=SECRET42";
    const std::string good = "kestrova:download?f_id=7&" + secret;
    // Tells two failures apart that send the same bytes, 200 announced and 19 sent: closing ends
    // the stream and makes the frame short, keeping it open makes it stalled.
    enum class Ending
    {
        close,
        keepOpen,
    };
    const struct
    {
        const char* name;
        bool foreign;    // the listener hears another user only
        std::string bytes;
        Ending ending;
        // Empty when nothing may arrive. Delivery and warning are independent: the malformed text
        // is mended and delivered, and warned about as well.
        std::optional<juce::String> delivered;
        const char* warning; // a part of the one warning, or none
    } cases[] = {
        { "a whole frame", false, tarnel::forwarding::encodeFrame(good), Ending::close, juce::String(good), nullptr },
        { "an oversized frame", false, header(64 * 1024 + 1) + secret, Ending::keepOpen, std::nullopt, "longer than 64 KB" },
        { "a short frame", false, header(200) + secret, Ending::close, std::nullopt, "short" },
        { "a stalled frame", false, header(200) + secret, Ending::keepOpen, std::nullopt, "stalled" },
        { "malformed UTF-8", false, tarnel::forwarding::encodeFrame("/tmp/\xff" + secret), Ending::close,
          juce::String::fromUTF8(("/tmp/\xef\xbf\xbd" + secret).c_str()), "not well-formed UTF-8" },
        { "a peer of another user", true, tarnel::forwarding::encodeFrame(good), Ending::close, std::nullopt,
          "another user" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zktest::LogCapture log;
        // Any uid but the test's own makes the test's connection a foreign one, so no second
        // account is needed.
        tarnel::InstanceListener listener(c.foreign ? ::getuid() + 1 : ::getuid());
        // Listening comes first and puts the socket in place; start then begins handing over
        // texts.
        ASSERT_TRUE(listener.listen(path));
        Received received;
        listener.start([&](const juce::String& text) {
            received.texts.push_back(text);
            received.onMessageThread = received.onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        });

        RawPeer peer(path);
        ASSERT_TRUE(peer.connected);
        // The result is left unchecked, because the listener may drop a foreign peer before its
        // bytes are written.
        peer.send(c.bytes);
        if (c.ending == Ending::close)
            peer.close();
        if (c.warning)
        {
            // The stalled case needs the wait: its peer neither sends more nor closes, so only the
            // listener's own time limit can end it.
            EXPECT_TRUE(qntest::runLoopUntil([&] { return log.containsText(c.warning); }, 30s)) << c.warning;
        }
        if (c.delivered)
        {
            EXPECT_TRUE(qntest::runLoopUntil([&] { return !received.texts.empty(); }, 30s));
            ASSERT_EQ(received.texts.size(), 1u);
            EXPECT_EQ(received.texts[0], *c.delivered);
        }
        // For the peers kept open this comes after the warning was seen, which shows that the
        // listener did not need their close to give up on them.
        peer.close();

        // Still there for the next peer, which a foreign-only listener drops as well.
        if (!c.foreign)
        {
            // Counted from here, because the case itself may already have delivered a text.
            const size_t before = received.texts.size();
            EXPECT_EQ(tarnel::forwardToRunningInstance(path, "/tmp/next.mov"), tarnel::ForwardResult::sent);
            EXPECT_TRUE(qntest::runLoopUntil([&] { return received.texts.size() == before + 1; }, 30s));
            // The expectation above does not stop the test, and back() on an empty vector is
            // undefined.
            if (received.texts.size() == before + 1)
            {
                EXPECT_EQ(received.texts.back(), "/tmp/next.mov");
            }
        }
        // Lets deliveries still in the queue run first, so that a late text is counted by the
        // checks below.
        ASSERT_TRUE(qntest::flushMessages());
        EXPECT_TRUE(received.onMessageThread);
        if (c.foreign)
        {
            EXPECT_TRUE(received.texts.empty());
        }

        // Counts the log lines marked as warnings, and makes sure that no line gives away what was
        // forwarded, neither the session value nor the next file's name.
        int warnings = 0;
        for (const std::string& line : log.lines())
        {
            EXPECT_EQ(line.find("SECRET42"), std::string::npos) << line;
            EXPECT_EQ(line.find("next.mov"), std::string::npos) << line;
            warnings += line.find("WARNING") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(warnings, c.warning ? 1 : 0);
        listener.stop();
        // The socket file has to go with the listener, as the next case listens on the same path.
        EXPECT_FALSE(juce::File(path).exists());
    }
}

TEST_F(InstanceSocket, WithNobodyListeningTheProcessIsTheInstanceAndTakesTheLeftSocketsPlace)
{
    EXPECT_EQ(tarnel::forwardToRunningInstance(path, "x"), tarnel::ForwardResult::noInstance);

    // A socket left by an instance that ended without removing it: nobody answers there.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        // bind creates the file, and closing the descriptor does not remove it. That leaves just
        // what an instance leaves when it ends abruptly.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    ASSERT_TRUE(juce::File(path).exists());
    // A refused connection has to count the same as a missing file, or a leftover socket would
    // keep every later process from starting as the instance.
    EXPECT_EQ(tarnel::forwardToRunningInstance(path, "x"), tarnel::ForwardResult::noInstance);

    tarnel::InstanceListener first(::getuid());
    ASSERT_TRUE(first.listen(path));
    // A second listener never takes the place of one that answers, nor a plain file's.
    tarnel::InstanceListener second(::getuid());
    EXPECT_FALSE(second.listen(path));
    const juce::File plain = folder.getChildFile("plain");
    ASSERT_TRUE(plain.replaceWithText("x"));
    // Nobody answers at a plain file either, so silence alone is no licence to replace what is
    // there: it has to be a socket.
    EXPECT_FALSE(second.listen(plain.getFullPathName().toStdString()));
    EXPECT_TRUE(plain.existsAsFile());

    // Frames wait for the thread: what came before start is delivered after it.
    EXPECT_EQ(tarnel::forwardToRunningInstance(path, "early"), tarnel::ForwardResult::sent);
    std::vector<juce::String> texts;
    first.start([&](const juce::String& text) { texts.push_back(text); });
    EXPECT_TRUE(qntest::runLoopUntil([&] { return texts.size() == 1; }, 30s));
    EXPECT_EQ(texts, std::vector<juce::String>{ "early" });

    // Nothing too long leaves the sending end.
    EXPECT_EQ(tarnel::forwardToRunningInstance(path, std::string(64 * 1024 + 1, 'a')), tarnel::ForwardResult::failed);
    first.stop();
    EXPECT_EQ(tarnel::forwardToRunningInstance(path, "x"), tarnel::ForwardResult::noInstance);
}

// An instance that accepts nothing while its backlog is full: the next process is told at once,
// never left waiting for a connect that the instance may never accept.
TEST_F(InstanceSocket, AFullBacklogFailsTheForwardAtOnce)
{
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    // Fill the backlog with connections nobody accepts.
    std::vector<int> waiting;
    // How many connections fit beside a backlog of 0 is up to the kernel, so the loop tries until
    // one is refused.
    for (int i = 0; i < 8; ++i)
    {
        // Non-blocking, so that a full backlog shows as an error at once and does not hang the
        // test itself.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        const bool queued = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        waiting.push_back(fd);
        if (!queued)
            break;
    }
    ASSERT_NE(::connect(waiting.back(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0)
        << "the backlog never filled";

    std::promise<tarnel::ForwardResult> result;
    std::future<tarnel::ForwardResult> answered = result.get_future();
    // The forward runs on a thread of its own so that the test can put a limit on it; called
    // directly, a blocked connect would hang the test.
    std::thread sender([&] { result.set_value(tarnel::forwardToRunningInstance(path, "x")); });
    const bool returned = answered.wait_for(30s) == std::future_status::ready;
    // A sender still waiting is freed by the listener's end, so the test ends either way.
    ::close(listener);
    // Joined before the result is read and before the locals it captured by reference go away.
    sender.join();
    EXPECT_TRUE(returned) << "the forward waited on a full backlog";
    EXPECT_EQ(answered.get(), tarnel::ForwardResult::failed);
    for (int fd : waiting)
        ::close(fd);
}

} // namespace
