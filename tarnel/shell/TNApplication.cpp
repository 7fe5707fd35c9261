/*
 * Holds the application's settings tree and answers for its name and version. The preference
 * groups are all built on one root path, and saving and loading the application visits each group
 * in turn. Loading ends by applying the service settings to the updater, so they must have been
 * read by then. The version texts and numbers all derive from one set of constants, so a release
 * changes them in one place.
 */
#include "tarnel/shell/TNApplication.h"

#include "tarnel/shell/TNFolders.h"
#include "tarnel/shell/TNProductName.h"

#include <cstdint>

namespace tarnel {

namespace {

// The version record, in its order: major, minor, micro, shared major, revision, id.
constexpr int32_t versionMajor = 2;
constexpr int32_t versionMinor = 1;
constexpr int32_t versionMicro = 8;
constexpr int32_t sharedMajorVersion = 6;
constexpr int32_t revision = 8700;
// Appears only in the version listing; none of the composed version strings includes it.
constexpr int32_t versionId = 0;

// Shared by the application and its four preference groups, so the groups stay under the same root
// when it changes.
const std::string applicationPath = "/application";

// Logging is only a side effect: the lines are returned whether or not log is set.
juce::StringArray finish(juce::StringArray lines, bool log)
{
    if (log)
        for (const juce::String& line : lines)
            juce::Logger::writeToLog(line);
    return lines;
}

} // namespace

namespace preferences {

View::View(const std::string& parentPath) : zk::ParamContainer("ViewPreferences", false)
{
    setStorage(STORAGE_ALWAYS_UNMARKED);
    setPathByParent(parentPath, getName());
    showFileInfo = addParamBool("Show File Info", false, true);
    showTimeRemaining = addParamBool("Show Time Remaining", false, true);
    showPlaylist = addParamBool("Show Playlist", true, true);
    fullscreen = addParamBool("Fullscreen", false, true);
    // Fullscreen is excluded from saving, so a session that ends in fullscreen leaves no trace of
    // it in the settings.
    fullscreen->setStorage(STORAGE_NEVER);
    showConversionControls = addParamBool("Show Conversion Controls", true, true);
}

View::~View()
{
    // The parameters are released in reverse order of creation, before the base class destructor
    // runs. They are shared pointers, so a parameter still held elsewhere lives on.
    showConversionControls.reset();
    fullscreen.reset();
    showPlaylist.reset();
    showTimeRemaining.reset();
    showFileInfo.reset();
}

} // namespace preferences

// The groups receive the path constant directly because the application's own path is set only in
// the body, after they are built. The updater's name and version come from static functions, which
// need no finished object; it gets "Tarnel" and "2.1.8.8700".
Application::Application()
    : zk::XmlCapable("Application", ""),
      conversionPreferences(applicationPath),
      viewPreferences(applicationPath),
      videoPlayerPreferences(applicationPath),
      servicePreferences(applicationPath),
      updater(getShortName(), getFullVersionString(), "")
{
    setPath(applicationPath, false);
}

Application::~Application() = default;

zk::XmlNode* Application::writeStateDerived(zk::XmlPool& pool, bool force)
{
    zk::XmlNode* element = createElement(pool);
    // The casts give the list a single element type, as the groups are of different classes. This
    // order decides the order of the children in the document and is independent of the order in
    // which the members are declared.
    for (zk::XmlCapable* container : { static_cast<zk::XmlCapable*>(&viewPreferences),
                                       static_cast<zk::XmlCapable*>(&videoPlayerPreferences),
                                       static_cast<zk::XmlCapable*>(&conversionPreferences),
                                       static_cast<zk::XmlCapable*>(&servicePreferences) })
        if (zk::XmlNode* child = container->writeState(pool, force))
            element->append_node(child);
    return element;
}

void Application::readStateDerived(const zk::XmlNode* node)
{
    zk::XmlCapable::findAndRead(node, viewPreferences);
    zk::XmlCapable::findAndRead(node, videoPlayerPreferences);
    zk::XmlCapable::findAndRead(node, conversionPreferences);
    zk::XmlCapable::findAndRead(node, servicePreferences);
    // This has to follow the reads: applied earlier, the updater would get the service settings
    // held before this document was loaded.
    servicePreferences.apply(updater);
}

int Application::getVersionMajor() const
{
    return versionMajor;
}

int Application::getVersionMinor() const
{
    return versionMinor;
}

int Application::getVersionMicro() const
{
    return versionMicro;
}

int Application::getRevision() const
{
    return revision;
}

// Numbered separately from the application's own major version: 6 here against 2.
int Application::getSharedMajorVersion() const
{
    return sharedMajorVersion;
}

// The interface gets the full product name, not the short name that the updater is given.
std::string Application::getApplicationName() const
{
    return getProductName();
}

std::string Application::getProductName()
{
    return kProductName;
}

std::string Application::getShortName()
{
    // A literal independent of kProductName, so changing the product name leaves the name given to
    // the updater as it is.
    return "Tarnel";
}

std::string Application::getFullVersionString()
{
    // The numbers are joined without padding, so these strings do not sort by version as text:
    // "2.1.10" would come before "2.1.8".
    return std::to_string(versionMajor) + "." + std::to_string(versionMinor) + "." + std::to_string(versionMicro) +
           "." + std::to_string(revision);
}

std::string Application::getVersionText(bool withRevision)
{
    std::string text = std::to_string(versionMajor) + "." + std::to_string(versionMinor) + "." +
                       std::to_string(versionMicro) + " ";
    if (withRevision)
        text += std::to_string(revision);
    return text;
}

std::string Application::getRevisionString()
{
    return "rev" + std::to_string(revision);
}

juce::String Application::getFactoryPresetsFolder()
{
    // Starts from the executable's folder, so the working directory has no influence. Only the
    // path is composed; whether the folder exists is not checked.
    return juce::File(getExecutableFolder()).getChildFile("default").getChildFile("Presets").getFullPathName();
}

juce::StringArray Application::printVersionInfo(bool log)
{
    juce::StringArray lines;
    lines.add("Major Version: " + juce::String(versionMajor));
    lines.add("Minor Version: " + juce::String(versionMinor));
    lines.add("Micro Version: " + juce::String(versionMicro));
    lines.add("Revision: " + juce::String(revision));
    lines.add("Id: " + juce::String(versionId));
    lines.add("Revision string: " + juce::String(getRevisionString()));
    lines.add("Shared Major Version: " + juce::String(sharedMajorVersion));
    lines.add("Version string with revision: " + juce::String(getVersionText(true)));
    lines.add("Version string without revision: " + juce::String(getVersionText(false)));
    return finish(lines, log);
}

juce::StringArray Application::printSystemInfo(bool log)
{
    juce::StringArray lines;
    lines.add("Operating system: " + juce::SystemStats::getOperatingSystemName());
    // The explicit String is needed because both the label and the chosen answer are plain
    // character pointers, which cannot be added.
    lines.add(juce::String("OS 64 bit: ") + (juce::SystemStats::isOperatingSystem64Bit() ? "Yes" : "No"));
    lines.add("CPU vendor: " + juce::SystemStats::getCpuVendor());
    lines.add("CPU speed: " + juce::String(juce::SystemStats::getCpuSpeedInMegahertz()) + "MHz");
    lines.add("Number of CPUs: " + juce::String(juce::SystemStats::getNumCpus()));
    lines.add("Memory size: " + juce::String(juce::SystemStats::getMemorySizeInMegabytes()) + "MB");
    return finish(lines, log);
}

void Application::checkForUpdates()
{
    updater.checkForUpdates();
}

void Application::setUpdaterCallback(std::function<void()> callback)
{
    // The callback is moved into the updater as its quit callback, and the application keeps no
    // copy.
    updater.setQuitCallback(std::move(callback));
}

} // namespace tarnel
