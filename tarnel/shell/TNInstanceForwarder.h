#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tarnel {

// One running Tarnel takes the command lines of the next: a later process hands its text over a
// Unix socket and ends before it opens any file, log or window. The socket is outside input: the
// running instance reads at most one bounded frame per connection from a peer of its own user,
// and never logs the text (a footage link carries the web shop's session id).
namespace forwarding {

// A frame: the text's length in 4 bytes, most significant first, then the text's bytes.
constexpr size_t kHeaderBytes = 4;
constexpr size_t kMaxTextBytes = 64 * 1024;
// A peer that has not sent its whole frame by then is dropped.
constexpr int kFrameTimeoutMs = 2000;

// The frame of a text; empty when the text is longer than a frame may be.
std::string encodeFrame(std::string_view text);

// Collects one frame from the bytes as they come.
class FrameReader
{
public:
    enum class State
    {
        needMore,
        complete,
        tooLong,
    };

    // Takes the bytes; once complete or too long, later bytes are ignored.
    State feed(const void* data, size_t size);
    State state() const { return current; }
    // The text of a complete frame (empty before).
    std::string_view text() const;
    // The header's length, once read.
    size_t announced() const { return length; }
    size_t received() const { return buffer.size(); }

private:
    State current = State::needMore;
    unsigned char header[kHeaderBytes] = {};
    size_t headerBytes = 0;
    size_t length = 0;
    std::string buffer;
};

// The text as the running instance hands it on: mended when it is not well-formed UTF-8.
juce::String textOf(std::string_view bytes, bool* mended = nullptr);

} // namespace forwarding

// The program's arguments with each one that names an existing file or folder relative to
// `workingDirectory` made absolute: the command line's file list drops relative paths, since a
// forwarded text comes from a process with another working directory.
juce::StringArray withAbsolutePaths(const juce::StringArray& arguments, const juce::File& workingDirectory);

// The text a later process forwards: its arguments (without the program's name), paths made
// absolute, joined as JUCE joins them for the first instance, an argument with a blank quoted.
juce::String forwardedCommandLine(const juce::StringArray& arguments, const juce::File& workingDirectory);

// Whether `folder` is a real folder (no link) of this user with mode 0700.
bool isPrivateFolder(const std::string& folder);

// Where the instances of this user meet: "tarnel.socket" in $XDG_RUNTIME_DIR, or, when that is
// unset, in a folder "tarnel-<uid>" of the temporary folder, made with mode 0700 and refused
// unless it is ours with that mode. Empty when there is no fit place.
std::string instanceSocketPath();

enum class ForwardResult
{
    sent,       // a running instance of this user took the text
    noInstance, // nobody listens: this process is the running instance
    failed,     // somebody listens but the text could not go (another user, a broken peer)
};

// Hands the text to the instance listening at `socketPath`, waiting at most the frame timeout
// for it to take the frame.
ForwardResult forwardToRunningInstance(const std::string& socketPath, std::string_view text);

// The running instance's end: a thread accepting one frame per connection, which hands each text
// to the receiver on the JUCE message thread.
class InstanceListener
{
public:
    using Receiver = std::function<void(const juce::String&)>;

    // `allowedUser` is whose peers are heard; others are dropped with a warning.
    explicit InstanceListener(uid_t allowedUser);
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    // Listens at the path, taking the place of a socket nobody answers at any more. Peers may
    // connect from then on; their frames wait until `start`.
    bool listen(const std::string& socketPath);
    bool isListening() const { return listenFd >= 0; }
    // Reads frames on a thread of its own; each text goes to the receiver on the message thread.
    void start(Receiver receiver);
    // Ends the thread, closes and removes the socket; deliveries not yet made are dropped.
    void stop();

private:
    struct Delivery;
    void run();
    void serve(int connection);

    const uid_t allowedUser;
    int listenFd = -1;
    int wakeFds[2] = { -1, -1 };
    std::string path;
    std::thread thread;
    std::shared_ptr<Delivery> delivery;
};

} // namespace tarnel
