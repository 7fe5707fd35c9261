#pragma once

#include <string>

namespace tntest {

// The window manager's close button as an X client sends it: a WM_PROTOCOLS message carrying
// WM_DELETE_WINDOW. A bare Xvfb knows neither atom until a client makes them, and JUCE offers
// to take the message only when they existed as its connection opened: made here, they are there
// for every program started afterwards. Holds its own connection, so the server keeps them.
class CloseRequests
{
public:
    explicit CloseRequests(const std::string& display);
    ~CloseRequests();
    CloseRequests(const CloseRequests&) = delete;
    CloseRequests& operator=(const CloseRequests&) = delete;

    bool ready() const { return connection != nullptr; }
    // Whether the window (its id in decimal, as xdotool prints it) lists WM_DELETE_WINDOW among
    // the protocols it takes.
    bool takesClose(const std::string& window) const;
    // Sends the close message to the window; false when it could not be sent.
    bool requestClose(const std::string& window) const;

private:
    void* connection = nullptr;
    unsigned long protocols = 0;
    unsigned long deleteWindow = 0;
};

} // namespace tntest
