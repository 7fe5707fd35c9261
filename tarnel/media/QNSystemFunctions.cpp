/*
 * Reads a firmware text file, starts a helper process, sets an X11 window hint and wraps JUCE
 * streams and readers. The functions stand alone and share no state; the one call between them is
 * the scheme check that runs before a handler is registered. Failure shows as an empty string,
 * false, null or a plain return.
 */
#include "tarnel/media/QNSystemFunctions.h"

#include "tarnel/media/formats/QNAVAssetAudioFormat.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace qn {

const char* const kDesktopEntry = "tarnel.desktop";

std::string getHardwareModel(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    // A firmware string is short; a longer file is not what this path should hold.
    std::string text(256, '\0');
    // A file shorter than 256 bytes leaves the stream in a failed state, which is the normal case
    // here. gcount still holds the number of bytes read, so the text is cut to that and the state
    // is not tested again.
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    // The cast matters: isspace is undefined for a negative char. Zero bytes count as space, so
    // padding at either end goes too.
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '\0'; };
    while (!text.empty() && space(text.back()))
        text.pop_back();
    size_t first = 0;
    while (first < text.size() && space(text[first]))
        ++first;
    return text.substr(first);
}

bool isValidURLScheme(const std::string& scheme)
{
    // isalpha and isalnum follow the locale, so bytes from 0x80 up are refused before they are
    // asked. "web+x" passes, "1abc" fails on its first character.
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    if (scheme.empty() || !ascii(scheme[0]) || !std::isalpha(static_cast<unsigned char>(scheme[0])))
        return false;
    for (char c : scheme)
        if (!ascii(c) || !(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
            return false;
    return true;
}

bool setAsDefaultHandlerForURLScheme(const std::string& scheme)
{
    if (!isValidURLScheme(scheme))
        return false;
    // The argument array wants writable char pointers, hence local strings, which must live until
    // the spawn call returns.
    std::string program = "xdg-mime", verb = "default", entry = kDesktopEntry, type = "x-scheme-handler/" + scheme;
    std::vector<char*> argv = { program.data(), verb.data(), entry.data(), type.data(), nullptr };
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // Blocks the calling thread until the child ends. A signal can interrupt the wait, so EINTR
    // tries again; leaving early would keep a zombie process.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void requestUserAttention()
{
    if (!juce::MessageManager::getInstanceWithoutCreating())
        return;
    juce::TopLevelWindow* window = juce::TopLevelWindow::getActiveTopLevelWindow();
    if (!window && juce::TopLevelWindow::getNumTopLevelWindows() > 0)
        window = juce::TopLevelWindow::getTopLevelWindow(0);
    juce::ComponentPeer* peer = window ? window->getPeer() : nullptr;
    if (!peer || !peer->getNativeHandle())
        return;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    const auto handle = ::Window(reinterpret_cast<uintptr_t>(peer->getNativeHandle()));
    // XSetWMHints replaces the whole property, so the window's present hints are read first and
    // the urgency bit is added to them. A window without hints gives null, and a zeroed structure
    // takes their place.
    XWMHints* hints = XGetWMHints(display, handle);
    XWMHints fresh{};
    XWMHints* use = hints ? hints : &fresh;
    use->flags |= XUrgencyHint;
    XSetWMHints(display, handle, use);
    if (hints)
        XFree(hints);
    XFlush(display);
    XCloseDisplay(display);
}

std::unique_ptr<juce::MemoryInputStream> createTextInputStream(const juce::String& text)
{
    return std::make_unique<juce::MemoryInputStream>(text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, false);
}

std::unique_ptr<AVAssetAudioReader> createAVAssetReaderForURL(const juce::String& url)
{
    auto reader = std::make_unique<AVAssetAudioReader>(juce::URL(url));
    if (!reader->isOpened())
        return nullptr;
    return reader;
}

} // namespace qn
