#pragma once

#include "tarnel/conversion/TNConversionPreferences.h"
#include "qn/media/QNVideoPlayerPreferences.h"
#include "qn/update/QNServicePreferences.h"
#include "qn/update/QNSoftwareUpdater.h"

#include "core/ZKApplicationInterface.h"
#include "core/xml/ZKXmlCapable.h"
#include "params/parameters/ZKParamContainer.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

namespace tarnel {

namespace preferences {

// The main window's and the menus' switches. The container is always written; "Fullscreen"
// never is, the others when they differ from their defaults.
class View : public zk::ParamContainer
{
public:
    explicit View(const std::string& parentPath);
    ~View() override;

    std::shared_ptr<zk::Param<bool>> showFileInfo;
    std::shared_ptr<zk::Param<bool>> showTimeRemaining;
    std::shared_ptr<zk::Param<bool>> showPlaylist;
    std::shared_ptr<zk::Param<bool>> fullscreen;
    std::shared_ptr<zk::Param<bool>> showConversionControls;
};

} // namespace preferences

// The application's settings document (config.xml) and its identity: names and version, which
// every document the core library writes carries.
class Application : public zk::XmlCapable, public zk::ApplicationInterface
{
public:
    Application();
    ~Application() override;

    // zk::XmlCapable: the three containers, view, video player, conversion, then the services'
    // addresses once one is set; reading hands those to the updater and the crash reporting.
    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    void readStateDerived(const zk::XmlNode* node) override;

    // zk::ApplicationInterface.
    int getVersionMajor() const override;
    int getVersionMinor() const override;
    int getVersionMicro() const override;
    int getRevision() const override;
    std::string getApplicationName() const override;

    std::string getFullName() const { return getProductName(); }
    std::string getName() const { return getShortName(); }
    std::string getVersionString(bool withRevision) const { return getVersionText(withRevision); }
    int getSharedMajorVersion() const;
    bool isVersion(int major, int minor, int micro, int revision, bool anyMinor, bool anyMicro,
                   bool anyRevision) const
    {
        return matchesVersion(major, minor, micro, revision, anyMinor, anyMicro, anyRevision);
    }

    static std::string getProductName();
    static std::string getShortName();
    // "2.1.8.8700".
    static std::string getFullVersionString();
    // "2.1.8 8700", or "2.1.8 " (the blank stays) without the revision.
    static std::string getVersionText(bool withRevision);
    // "rev8700".
    static std::string getRevisionString();
    static juce::String getFactoryPresetsFolder();

    // The lines, built in order and written to the JUCE logger when log is set.
    static juce::StringArray printVersionInfo(bool log);
    static juce::StringArray printSystemInfo(bool log);

    // The log file: "Kestrova Tarnel log.txt" in "Kestrova Tarnel" under JUCE's user application
    // data folder (~/.config here), started with the welcome line and trimmed to its last
    // 128 KB when longer. createLogger installs it as JUCE's logger; deleteLogger removes it.
    static void createLogger();
    static void deleteLogger();
    static juce::File getLogFile();

    void checkForUpdates();
    void setUpdaterCallback(std::function<void()> callback);

    preferences::Conversion conversionPreferences;
    preferences::View viewPreferences;
    qn::VideoPlayerPreferences videoPlayerPreferences;
    qn::ServicePreferences servicePreferences;
    qn::SoftwareUpdater updater;
};

} // namespace tarnel
