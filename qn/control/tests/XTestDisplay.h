#pragma once

// The test display through XTest, kept apart from JUCE's headers (X11's macros clash with them).

#include <string>

namespace qntest {

class XTestDisplay
{
public:
    // Opens DISPLAY; on failure why() says what is missing.
    XTestDisplay();
    ~XTestDisplay();
    XTestDisplay(const XTestDisplay&) = delete;
    XTestDisplay& operator=(const XTestDisplay&) = delete;

    bool isOpen() const { return display != nullptr; }
    const std::string& why() const { return reason; }

    // Each waits until the server has taken the event.
    void movePointer(int x, int y);
    // By keysym (X11's XK_ values), pressed or released.
    void key(unsigned long keysym, bool pressed);

private:
    void* display = nullptr;
    std::string reason;
};

} // namespace qntest
