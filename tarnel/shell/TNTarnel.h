#pragma once

#include "qn/app/QNCrashReporting.h"
#include "qn/app/QNJuceZenkitApp.h"
#include "tarnel/shell/TNSettingsFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <mutex>

namespace qn {
class QuitSignals;
}

namespace tarnel {

class Application;
class MainController;
class MainWindow;

// Filled by start-up; the crash reporter reads it through a weak reference.
extern std::shared_ptr<juce::DynamicObject> crashAttributes;

// The application object JUCE drives: brings up the core library, the log, the settings, the
// main window and the main controller, and takes them down again in the opposite order.
class Tarnel : public juce::JUCEApplication, public qn::JuceZenkitApp
{
public:
    Tarnel();
    ~Tarnel() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    virtual juce::Component* getMainWindow();

    juce::Component* getMainComponent() override;

    static void installMessageThreadCheck();
    // The crash attributes of the first table rows, up to "ramMB", then the GPU's three.
    static void fillSystemAttributes();
    static void fillGpuAttributes();

    // The failure alert's text and its one button.
    static const char* const failureMessage;
    // Shows the alert modally; its "Close" quits at once.
    void runFailurePath();

    MainController* getMainController() const { return mainController.get(); }

private:
    void loadSettings();
    // From the X server's loss, on whichever thread meets it: one ERROR line, then config.xml.
    void saveAfterLosingTheDisplay();

    qn::CrashReporting crashReporter;
    SettingsFile settingsFile;
    std::unique_ptr<Application> settings;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<MainController> mainController;
    // Held while the settings are saved after the display's loss and while shutdown deletes them.
    std::mutex settingsLock;
    std::unique_ptr<qn::QuitSignals> quitSignals;
};

} // namespace tarnel
