#include "tarnel/shell/TNTarnel.h"

#include "tarnel/shell/TNApplication.h"
#include "tarnel/shell/TNFolders.h"
#include "tarnel/shell/TNLookAndFeel.h"
#include "tarnel/shell/TNMainController.h"
#include "tarnel/shell/window/TNMainWindow.h"

#include "qn/app/QNQuitSignals.h"
#include "qn/look/QNKestrovaLookAndFeel.h"
#include "qn/widgets/QNLayout.h"
#include "tarnel/coreext/ZKCoreExtSeams.h"
#include "tarnel/media/stills/QNJuceImageVideoFormat.h"

#include "ZKVideoSourceManager.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKThread.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/fonts/ZKGlyphAtlas.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureFormat.h"
#include "gfx/texture/ZKTextureManager.h"

#include <atomic>
#include <cstdio>

namespace tarnel {

std::shared_ptr<juce::DynamicObject> crashAttributes = std::make_shared<juce::DynamicObject>();

const char* const Tarnel::failureMessage =
    "Application failed to initialize. Make sure your system meets the system requirements, e.g. OpenGL version 4.1";

namespace {

// Every manager except the capture devices.
constexpr uint32_t kConfigurationBits = 0xFFFFFFF7u;

std::atomic<juce::MessageManager*> messageManager{ nullptr };

bool isMessageThread()
{
    if (zk::Thread::getCurrentThreadID() == zk::Thread::getMessageThreadID())
        return true;
    juce::MessageManager* manager = messageManager.load();
    return manager && manager->currentThreadHasLockedMessageManager();
}

} // namespace

Tarnel::Tarnel()
    : qn::JuceZenkitApp(kConfigurationBits),
      crashReporter(Application::getShortName(), Application::getFullVersionString(), crashAttributes)
{
    // The application's build of the core library: in place before the root is set up.
    zk::installCoreExtSeams();
    setImageFormatMaker([] { return new qn::JuceImageVideoFormat(); });
}

Tarnel::~Tarnel()
{
    crashAttributes->clear();
    crashReporter.attributesChanged();
    mainController.reset();
    mainWindow.reset();
    settings.reset();
}

const juce::String Tarnel::getApplicationName()
{
    return Application::getProductName();
}

const juce::String Tarnel::getApplicationVersion()
{
    return Application::getVersionText(false);
}

bool Tarnel::moreThanOneInstanceAllowed()
{
    return true;
}

juce::Component* Tarnel::getMainWindow()
{
    return mainWindow.get();
}

juce::Component* Tarnel::getMainComponent()
{
    return mainWindow.get();
}

void Tarnel::installMessageThreadCheck()
{
    messageManager = juce::MessageManager::getInstance();
    zk::Thread::messageThreadCheck = isMessageThread;
}

void Tarnel::fillSystemAttributes()
{
    juce::DynamicObject& a = *crashAttributes;
    a.setProperty("kestrovaApplication", juce::String(Application::getShortName()));
    a.setProperty("kestrovaVersion", juce::String(Application::getVersionText(false)));
    a.setProperty("kestrovaRevision", juce::String(Application::getRevisionString()));
    a.setProperty("os", juce::SystemStats::getOperatingSystemName());
    a.setProperty("os64Bit", juce::SystemStats::isOperatingSystem64Bit());
    a.setProperty("numCpus", juce::SystemStats::getNumCpus());
    a.setProperty("cpuMhz", juce::SystemStats::getCpuSpeedInMegahertz());
    a.setProperty("cpuVendor", juce::SystemStats::getCpuVendor());
    a.setProperty("ramMB", juce::SystemStats::getMemorySizeInMegabytes());
}

void Tarnel::fillGpuAttributes()
{
    juce::DynamicObject& a = *crashAttributes;
    a.setProperty("gpuVendor", juce::String(zk::GfxInfo::ZK_GL_VENDOR));
    a.setProperty("gpuModel", juce::String(zk::GfxInfo::ZK_GL_RENDERER));
    a.setProperty("gpuOpenglVersion", juce::String(zk::GfxInfo::ZK_GL_VERSION));
}

void Tarnel::loadSettings()
{
    settingsFile.loadSettings(*settings);
}

void Tarnel::initialise(const juce::String& commandLine)
{
    installMessageThreadCheck();
    // A service manager's stop or a logout quits as the window's close button does, so the
    // settings are saved.
    quitSignals = std::make_unique<qn::QuitSignals>([](int) {
        if (juce::JUCEApplicationBase* application = juce::JUCEApplicationBase::getInstance())
            application->systemRequestedQuit();
    });
    // Without an X server there is nothing to show: the core library would come up on EGL with
    // no window and wait for ever.
    if (const std::string why = qn::whyNoXDisplay(); !why.empty())
    {
        Application::createLogger();
        const juce::String line = "Tarnel needs an X display: " + juce::String(why);
        juce::Logger::writeToLog(line);
        std::fprintf(stderr, "%s\n", line.toRawUTF8());
        std::fflush(stderr);
        setApplicationReturnValue(1);
        juce::JUCEApplicationBase::quit();
        return;
    }
    // JUCE opens its display with the first look at the displays, and installs its handler for a
    // lost server, which this one runs before: once the settings exist, they are saved before
    // Xlib ends the process.
    juce::Desktop::getInstance().getDisplays();
    qn::setXServerLostHandler([this] { saveAfterLosingTheDisplay(); });
    fillSystemAttributes();
    crashReporter.attributesChanged();
    // A crashed run's log is copied before the new logger opens and trims it.
    crashReporter.collectAfterCrash(Application::getLogFile());
    Application::createLogger();
    crashReporter.setFileLogging(true);
    juce::Logger::writeToLog("Logging has started.");
    zk::Zenkit::getInstance()->setDefaultColorFormat(zk::Texture::RGBA16I);

    juce::Logger::writeToLog("Initialising JuceZenkitApp.");
    if (!qn::JuceZenkitApp::init(commandLine, true, true))
    {
        runFailurePath();
        return;
    }
    zk::Zenkit* root = zk::Zenkit::getInstance();

    juce::Logger::writeToLog("Creating application instance.");
    settings = std::make_unique<Application>();

    juce::Logger::writeToLog("Setting updater callback");
    settings->setUpdaterCallback([] {
        if (juce::JUCEApplicationBase* application = juce::JUCEApplication::getInstance())
            application->systemRequestedQuit();
    });

    juce::Logger::writeToLog("Setup Source presets directory");
    if (zk::VideoSourceManager* sources = root->getVideoSourceManager())
        sources->init(false);

    fillGpuAttributes();
    crashReporter.attributesChanged();

    juce::Logger::writeToLog("Zenkit: setCurrentApplication");
    root->setCurrentApplication(settings.get());
    juce::Logger::writeToLog("Version: ");
    Application::printVersionInfo(true);
    juce::Logger::writeToLog("Application paths: ");
    printApplicationPaths(true);
    juce::Logger::writeToLog("System information: ");
    Application::printSystemInfo(true);

    loadSettings();

    juce::Logger::writeToLog("Set Atlas folder");
    if (zk::AtlasManager* atlases = root->getAtlasManager())
        atlases->setAtlasFolder(juce::File(getAtlasFolder()).getFullPathName().toStdString());

    juce::Logger::writeToLog("Init default look and feel");
    juce::LookAndFeel::setDefaultLookAndFeel(LookAndFeel::getInstance());

    juce::Logger::writeToLog("Creating main window.");
    mainWindow = std::make_unique<MainWindow>(juce::String(), settings->viewPreferences.showPlaylist);
    qn::centreOnMainDisplay(*mainWindow, 1280, 720);

    juce::Logger::writeToLog("Creating context");
    {
        zk::ScopedLock renderGuard(root->getRenderLock());
        zk::ScopedContextSelector selector(root->getContextManager()->getPrimaryContext());
        if (selector.isContextUsable())
            selector.getContext().getRenderer()->getTextureManager().setCallFinishOnRelease(true);
    }

    juce::Logger::writeToLog("Creating main controller.");
    mainController = std::make_unique<MainController>(*settings, *mainWindow, mainWindow->getMainView());
    mainController->handleCommandLine(commandLine);
}

void Tarnel::saveAfterLosingTheDisplay()
{
    zk::Logger::Instance().Print(zk::ERROR, "The connection to the X server is lost: saving the settings and ending.");
    std::lock_guard<std::mutex> hold(settingsLock);
    if (settings)
        settingsFile.saveSettings(*settings);
}

void Tarnel::runFailurePath()
{
    // Without a display the alert could never show nor be closed: the modal loop would wait for ever.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        juce::Logger::writeToLog("No display to show the failure alert on.");
        setApplicationReturnValue(1);
        juce::JUCEApplicationBase::quit();
        return;
    }
    juce::AlertWindow alert("Tarnel", failureMessage, juce::MessageBoxIconType::WarningIcon);
    alert.addButton("Close", 0);
    alert.runModalLoop();
    // No main controller: nothing to confirm.
    juce::JUCEApplicationBase::quit();
}

void Tarnel::anotherInstanceStarted(const juce::String& commandLine)
{
    juce::Logger::writeToLog("Another instance is already active, opening files in active instance...");
    // While the failure alert shows there is nobody to open them.
    if (mainController)
        mainController->handleCommandLine(commandLine);
}

void Tarnel::systemRequestedQuit()
{
    if (!mainController || mainController->confirmQuit())
        juce::JUCEApplicationBase::quit();
}

void Tarnel::shutdown()
{
    juce::Logger::writeToLog("***");
    juce::Logger::writeToLog("Shutdown sequence started");
    if (settings)
    {
        // The settings file writes "Save preferences".
        if (!settingsFile.saveSettings(*settings))
            juce::Logger::writeToLog("Failed Saving Application settings!");
    }
    if (mainController)
    {
        juce::Logger::writeToLog("Detaching juce context");
        mainController->prepareForShutdown();
    }
    juce::Logger::writeToLog("Deleting controller tree");
    mainController.reset();
    juce::Logger::writeToLog("Deleting view tree");
    mainWindow.reset();
    if (settings)
    {
        juce::Logger::writeToLog("Shutdown JuceZenkitApp");
        qn::JuceZenkitApp::shutdown();
    }
    else if (isCoreSetUp())
    {
        // Set up, but no primary context (the failure path): its threads must not outlive the
        // process's static objects.
        qn::JuceZenkitApp::shutdown();
    }
    juce::Logger::writeToLog("Clean up Application Object");
    qn::setXServerLostHandler(nullptr);
    {
        std::lock_guard<std::mutex> hold(settingsLock);
        settings.reset();
    }
    juce::Logger::writeToLog("Clean up LookAndFeel");
    // JUCE's default goes back to its own before the UI library's look goes; the application's
    // look stays for the rest of the process.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    qn::KestrovaLookAndFeel::deleteInstance();
    juce::Logger::writeToLog("Deleting logger");
    crashReporter.setFileLogging(false);
    Application::deleteLogger();
    quitSignals.reset();
}

} // namespace tarnel
