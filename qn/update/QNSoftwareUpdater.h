#pragma once

#include "qn/update/QNHttpTransfer.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace qn {

// The application's update check. It reads the update feed at start-up, every 24 hours and on
// checkForUpdates, and when the feed's newest version is newer than the running one it only
// tells the user: a log line and a message box. Nothing is downloaded or installed.
//
// Checks run on a thread of their own, one at a time; the notice goes to the message thread.
// A damaged, oversized or slow feed gives one ERROR line and no notice.
class SoftwareUpdater : public juce::Timer
{
public:
    // The base of every feed address that an updater made afterwards starts from; empty (no
    // checks) by default.
    static void setUpdateBaseAddress(const std::string& address);
    static std::string getUpdateBaseAddress();

    SoftwareUpdater(const std::string& productName, const std::string& version, const std::string& subPath);
    ~SoftwareUpdater() override;

    SoftwareUpdater(const SoftwareUpdater&) = delete;
    SoftwareUpdater& operator=(const SoftwareUpdater&) = delete;

    // Starts a check now, unless one is running.
    void checkForUpdates();

    // The application's quit request; kept by no one: nothing here ever quits the application.
    void setQuitCallback(std::function<void()> callback);

    // The feed address from a base read later (the settings document is read after the updater is
    // made); an empty base leaves no feed. A check already running keeps the address it began with.
    void setBaseAddress(const std::string& base);
    std::string getFeedAddress() const;

    // Shown once per newer version; by default a log line and a message box. Called on the
    // message thread.
    void setNoticeHandler(std::function<void(const std::string& newVersion)> handler);
    void setTransferLimits(const HttpTransfer::Limits& limits);
    // True once no check runs (tests and shutdown); false when the time ran out.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

    static constexpr int checkIntervalMs = 24 * 60 * 60 * 1000;

    void timerCallback() override;

    struct Impl;

private:
    std::shared_ptr<Impl> impl;
};

// The feed address: base, sub-path and the file, the product name lowered and
// "_updates_linux.xml", joined by one "/" each whatever slashes the parts bring, then "?version="
// and the version, whose characters outside letters, digits and "-._~" are percent-encoded.
std::string makeUpdateFeedAddress(const std::string& base, const std::string& subPath,
                                  const std::string& productName, const std::string& version);

} // namespace qn
