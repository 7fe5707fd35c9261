/*
 * Brings the core library up in steps, pumps it from a JUCE timer and takes it down again. The
 * constructor sets the process-wide hooks and creates the core root; init installs the
 * asynchronous scheduler, sets the root up, adds the renderer, path parser, timer bridge and
 * fonts, and starts the pump last. An init that fails returns at once and leaves the steps already
 * done in place. shutdown stops the pump before anything else and lets the timer bridge go after
 * the root.
 */
#include "qn/app/QNJuceZenkitApp.h"

#include "qn/app/QNJuceAsyncUpdaterBridge.h"
#include "qn/app/QNJuceTimerBridge.h"
#include "qn/app/QNPathParser.h"
#include "qn/app/QNWellFormedText.h"
#include "qn/app/QNXdgFolders.h"
#include "qn/dmx/QNDalgridCollection.h"
#include "qn/dmx/QNDmxController.h"
#include "qn/dmx/QNFixtureLibrary.h"
#include "qn/output/QNOutputDeviceManager.h"
#include "qn/shell/QNVirtualOutputDevice.h"
#include "qn/widgets/QNAsyncUpdatableImpl.h"

#include "tarnel/coreext/ZKParamUnsigned.h"

#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "core/files/ZKFile.h"
#include "core/signals/ZKAsyncUpdatable.h"
#include "core/threads/ZKThread.h"
#include "gfx/fonts/ZKFontManager.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/texture/ZKTextureAllocator.h"
#include "video/formats/ZKVideoFormatManager.h"

#include <cstdlib>
#include <exception>
#include <utility>

namespace qn {

// The application constructed last; a destructor clears it only when it still points to its own
// object.
JuceZenkitApp* JuceZenkitApp::instance = nullptr;

void logToJuce(const char* line)
{
    // A line "ready" comes out in the form "[2024-03-05T09:07:03.045+01:00]ready", with no blank
    // after the bracket.
    juce::Logger::writeToLog("[" + juce::Time::getCurrentTime().toISO8601(true) + "]" + textFromUtf8(line));
}

JuceZenkitApp::JuceZenkitApp(uint32_t configurationBits)
{
    instance = this;
    // Both hooks are set before the root is created, so nothing that starts with it runs without
    // them.
    zk::AsyncUpdatableImpl::creationFunc = createAsyncUpdatableImpl;
    asyncUpdatePreCallback = deactivateMessageThreadContext;
    // Presets read from here on may carry the application's own parameter kinds.
    zk::registerUnsignedParamNodes();
    zk::Zenkit::create(configurationBits);
    zk::Logger::SetPrintHook(logToJuce);
    // The constructing thread becomes the core's message thread, so the application has to be
    // constructed on JUCE's message thread, where the pump's timer ticks.
    zk::Thread::setMessageThreadID(zk::Thread::getCurrentThreadID());
    // The manager is given the root's render lock: the root must exist by now, and shutdown drops
    // the manager before it deletes the root.
    outputDeviceManager = std::make_unique<OutputDeviceManager>(zk::Zenkit::getInstance()->getRenderLock());
    VirtualOutputDevice::registerType(*outputDeviceManager);
}

JuceZenkitApp::~JuceZenkitApp()
{
    zk::Logger::SetPrintHook(nullptr);
    // Already null when shutdown has run.
    outputDeviceManager.reset();
    if (instance == this)
        instance = nullptr;
}

bool JuceZenkitApp::keyPressed(const juce::KeyPress&, juce::Component*)
{
    // False lets JUCE offer the key to the next handler.
    return false;
}

bool JuceZenkitApp::keyStateChanged(bool, juce::Component*)
{
    return false;
}

void JuceZenkitApp::runMessageTasks()
{
    deactivateMessageThreadContext();
    // A tick that finds no root does nothing, rather than creating a new one.
    if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating())
        root->executeMessageTask();
}

void JuceZenkitApp::timerCallback()
{
    runMessageTasks();
}

std::vector<juce::File> JuceZenkitApp::getDefaultFontFolders()
{
    const juce::File home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    return { xdgDataHome().getChildFile("fonts"), home.getChildFile(".fonts"), juce::File("/usr/share/fonts"),
             juce::File("/usr/local/share/fonts") };
}

void JuceZenkitApp::chooseDefaultFont(zk::FontManager& fonts)
{
    // Arial and Verdana as elsewhere; DejaVu Sans is the system font here, whose regular face is
    // named "Book".
    const std::pair<const char*, const char*> choices[] = {
        { "Arial", "Regular" }, { "Verdana", "Regular" }, { "DejaVu Sans", "Regular" }, { "DejaVu Sans", "Book" }
    };
    // Family and style must both match, and the first match wins. With only DejaVu Sans "Book"
    // installed, three lookups fail and the fourth sets the default; with no match the default
    // stays as it was.
    for (const auto& [family, style] : choices)
        if (fonts.findDescription(family, style))
        {
            fonts.setDefaultFont(family, style);
            return;
        }
    zk::Logger::Instance().Print(zk::INFO, "Default fonts not available");
}

void JuceZenkitApp::applySwitches(const juce::String& commandLine)
{
    // The two GL switches are whole arguments: a file named "/x/--debug-gl.mov" switches nothing.
    const juce::StringArray arguments = juce::StringArray::fromTokens(commandLine, true);
    auto given = [&](const char* name) {
        // Tokens keep their quotes, so each is unquoted before the comparison, and a quoted switch
        // counts too.
        for (juce::String argument : arguments)
            if (argument.unquoted() == name)
                return true;
        return false;
    };
    if (given("--debug-gl"))
        zk::Context::DEBUG_CONTEXT_ENABLED = true;
    if (given("--crash-on-gl-error"))
        zk::Context::CRASH_ON_GL_ERROR = true;
    if (commandLine.contains("--no-texture-reuse"))
        zk::TextureAllocator::TEXTURE_REUSE_DISABLED = true;
}

bool JuceZenkitApp::init(const juce::String& commandLine, bool initialiseRenderer, bool registerImageFormat)
{
    zk::Logger::Instance().Print(zk::INFO, "Initialise ZenKit");
    applySwitches(commandLine);

    // Installed before setup, so that work queued during the set-up finds a scheduler.
    asyncScheduler = JuceAsyncUpdaterBridge::install();

    zk::Zenkit* root = zk::Zenkit::getInstance();
    if (!root->setup())
        return false;
    // Set before the renderer step: when init fails for want of a primary context, isCoreSetUp()
    // is true, which tells that failure from one in setup().
    coreSetUp = true;
    if (initialiseRenderer)
    {
        // JUCE's windows draw with GLX, and only contexts of one kind share objects.
        if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isNotEmpty())
            zk::Context::setPlatform(zk::Context::Platform::GLX);
        // The platform has to be chosen before this call, after which the primary context is
        // expected to exist.
        root->init(nullptr);
        // Without a primary context (no OpenGL 4.1) nothing can draw: the caller's failure path.
        zk::ContextManager* contexts = root->getContextManager();
        if (!contexts || !contexts->getPrimaryContext())
            return false;
    }

    zk::Logger::Instance().Print(zk::INFO, "Install default PathParser");
    // setDefault takes ownership and deletes the parser it replaces, so a repeated init leaks
    // none.
    PathParser::setDefault(new PathParser());

    // Running core timers made during the steps above start to tick from here on.
    timers = JuceTimerBridge::install();

    // The maker is tested because calling an empty std::function throws.
    if ((root->getConfiguration() & 0x80u) && registerImageFormat && imageFormatMaker)
        if (zk::VideoFormatManager* formats = root->getVideoFormatManager())
            formats->registerFormat(imageFormatMaker(), false, false);

    zk::Logger::Instance().Print(zk::INFO, "Enumerate fonts");
    if (zk::FontManager* fonts = root->getFontManager())
        for (const juce::File& folder : fontFolders)
        {
            // Font folders here keep their fonts in sub-folders (truetype/dejavu); each folder is
            // one guard, so a failing one leaves the rest.
            if (!folder.isDirectory())
                continue;
            // The recursive search returns only what lies below the folder, so the folder itself
            // goes in first.
            juce::Array<juce::File> folders{ folder };
            folders.addArray(folder.findChildFiles(juce::File::findDirectories, true));
            for (const juce::File& each : folders)
                try
                {
                    fonts->enumerateFonts(zk::File(each.getFullPathName().toStdString()));
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog(juce::String("Exception thrown while enumerating fonts: ") + e.what());
                }
        }
    zk::Logger::Instance().Print(zk::INFO, "Find default fonts");
    // Has to follow the enumeration, which supplies the descriptions searched here.
    if (zk::FontManager* fonts = root->getFontManager())
        chooseDefaultFont(*fonts);

    // About 59 ticks a second (1000 / 17).
    startTimer(17);
    return true;
}

void JuceZenkitApp::shutdown()
{
    coreSetUp = false;
    // No tick may run message tasks on parts that are being taken down below.
    stopTimer();
    // The DMX world before the core, the Dalgrids and their instances first; each goes only
    // when it was made.
    DalgridCollection::deleteInstance();
    DmxController::deleteInstance();
    FixtureLibrary::deleteInstance();
    outputDeviceManager.reset();
    zk::Logger::Instance().Print(zk::INFO, "Release ZenKit");
    if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating())
        root->release();
    // The global reference goes first, then our own; whichever owner is last, the bridge's deleter
    // cancels a pending drain.
    zk::AsyncScheduler::asyncScheduler.store(nullptr);
    asyncScheduler.reset();
    zk::Logger::Instance().Print(zk::INFO, "Shutdown ZenKit");
    if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating())
        root->shutdown();
    zk::Zenkit::deleteInstance();
    // Left until the root is gone, so timers that end with it can still report their removal to
    // the bridge.
    zk::OverrideableTimer::Collection::install(nullptr);
    timers.reset();
}

} // namespace qn
