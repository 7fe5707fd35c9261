#pragma once

// The system's requests to end the program (SIGTERM from a service manager or a logout, SIGHUP
// when the terminal goes) reach the message thread as calls of one function, so the program's
// normal quit and shutdown run instead of the default action that ends it at once. The handler
// only writes the signal's number into a pipe; the pipe's reading end is watched by JUCE's event
// loop, which calls the function on the message thread.
//
// One object at a time in the process; construct and destroy it on the message thread. The
// destructor gives the signals back their earlier handlers.

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <signal.h>

namespace qn {

class QuitSignals
{
public:
    using Handler = std::function<void(int signalNumber)>;

    explicit QuitSignals(Handler handler, std::initializer_list<int> signals = { SIGTERM, SIGHUP });
    ~QuitSignals();

    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the pipe could not be made: the signals then keep their earlier handlers.
    bool isInstalled() const { return readEnd >= 0; }

private:
    void drain();

    Handler handler;
    int readEnd = -1;
    int writeEnd = -1;
    std::vector<std::pair<int, struct sigaction>> previous;
};

// Why the program cannot show a window here: DISPLAY unset or empty, or no X server answering
// at it. Empty when a connection to the display opens.
std::string whyNoXDisplay();

// Runs `onLost` once, on whichever thread meets it, when the connection to the X server breaks,
// before JUCE's own handler and the end Xlib makes of the process; null removes it. Install it
// after JUCE has opened its display, so JUCE's handler is the one it passes on to.
void setXServerLostHandler(std::function<void()> onLost);

} // namespace qn
