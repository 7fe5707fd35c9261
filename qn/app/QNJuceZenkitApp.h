#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zk {
class FontManager;
class VideoFormat;
} // namespace zk

namespace qn {

class JuceAsyncUpdaterBridge;
class JuceTimerBridge;
class OutputDeviceManager;

// The core log's print hook: the finished line behind "[", the ISO 8601 time and "]", to JUCE's
// logger.
void logToJuce(const char* line);

// Lets go of an OpenGL context current on the message thread: through the core library when it
// made one current here, else through JUCE. Runs before every message task and delivery.
void deactivateMessageThreadContext();

// The application base: the one place that creates, sets up, pumps (every 17 ms on the message
// thread) and takes down the core library root.
class JuceZenkitApp : public juce::KeyListener, private juce::Timer
{
public:
    explicit JuceZenkitApp(uint32_t configurationBits);
    ~JuceZenkitApp() override;

    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    bool keyStateChanged(bool isKeyDown, juce::Component* origin) override;
    virtual juce::Component* getMainComponent() = 0;
    virtual void runMessageTasks();

    // Switches, core library set-up (GLX contexts when there is an X display), the bridges, fonts
    // and the pump. False when the core library cannot be set up, or when it comes up without a
    // primary context (no OpenGL 4.1): nothing can draw then.
    bool init(const juce::String& commandLine, bool initialiseRenderer, bool registerImageFormat);
    void shutdown();
    // Whether init set the core library up (and shutdown has not taken it down yet).
    bool isCoreSetUp() const { return coreSetUp; }

    // The folders fonts are enumerated from, in order: the user's ($XDG_DATA_HOME/fonts, else
    // ~/.local/share/fonts, and ~/.fonts), then /usr/share/fonts and /usr/local/share/fonts.
    static std::vector<juce::File> getDefaultFontFolders();
    void setFontFolders(std::vector<juce::File> folders) { fontFolders = std::move(folders); }
    // Arial, else Verdana, else DejaVu Sans ("Default fonts not available" without any of them).
    static void chooseDefaultFont(zk::FontManager& fonts);
    // "--debug-gl" and "--crash-on-gl-error" as whole arguments, and "--no-texture-reuse"
    // anywhere in the text, set the core library's switches; none is cleared again.
    static void applySwitches(const juce::String& commandLine);

    // The output devices and the registry of their kinds, the virtual device's kind registered:
    // from construction until shutdown (null afterwards).
    OutputDeviceManager* getOutputDeviceManager() const { return outputDeviceManager.get(); }

    // What init's image-format step registers when it is asked to: the program's JUCE still
    // format lives above this library, so the program hands its maker in before init.
    using ImageFormatMaker = std::function<zk::VideoFormat*()>;
    void setImageFormatMaker(ImageFormatMaker maker) { imageFormatMaker = std::move(maker); }

    static JuceZenkitApp* instance;

private:
    void timerCallback() override;

    std::unique_ptr<OutputDeviceManager> outputDeviceManager;
    ImageFormatMaker imageFormatMaker;

    std::vector<juce::File> fontFolders = getDefaultFontFolders();
    bool coreSetUp = false;
    std::shared_ptr<JuceAsyncUpdaterBridge> asyncScheduler;
    std::shared_ptr<JuceTimerBridge> timers;
};

} // namespace qn
