#include "qn/update/QNSoftwareUpdater.h"

#include "qn/app/QNWellFormedText.h"
#include "qn/update/QNUpdateFeed.h"

#include "core/ZKLogger.h"
#include "core/threads/ZKThreadHooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qn {

namespace {

std::mutex& baseLock()
{
    static std::mutex lock;
    return lock;
}

std::string& baseAddress()
{
    // No feed until the build or the settings name one: the program contacts no host of its own
    // accord.
    static std::string address;
    return address;
}

void showNotice(const std::string& productName, const std::string& newVersion)
{
    juce::AlertWindow::showMessageBoxAsync(
        juce::MessageBoxIconType::InfoIcon, "Software Update",
        qn::textFromUtf8(productName + " " + newVersion + " is available."));
}

} // namespace

struct SoftwareUpdater::Impl
{
    // Guarded by lock.
    std::string feedAddress;
    std::string productName;
    std::string version;
    std::string subPath;
    std::optional<FeedVersion> running;

    std::mutex lock;
    std::condition_variable idle;
    bool checking = false;
    std::thread worker;
    std::atomic<bool> stop{ false };
    HttpTransfer::Limits limits;
    std::string lastNotified;
    std::function<void(const std::string&)> notice;

    void check(const std::weak_ptr<Impl>& self);
    void finished(const std::weak_ptr<Impl>& self, const std::optional<FeedVersion>& offered);
};

void SoftwareUpdater::Impl::check(const std::weak_ptr<Impl>& self)
{
    HttpTransfer::Limits copy;
    std::string feedAddress;
    {
        std::lock_guard<std::mutex> hold(lock);
        copy = limits;
        feedAddress = this->feedAddress;
    }
    const HttpTransfer::Result result = HttpTransfer::get(feedAddress, copy, &stop);
    std::optional<FeedVersion> offered;
    if (!result.ok)
    {
        if (!stop.load())
            zk::logPrint(zk::ERROR, "SoftwareUpdater: Update check of '%s' failed: %s.", feedAddress.c_str(),
                         result.error.c_str());
    }
    else if (!(offered = readNewestFeedVersion(result.body)))
    {
        zk::logPrint(zk::ERROR, "SoftwareUpdater: Update feed '%s' (%zu bytes) is damaged or names no version.",
                     feedAddress.c_str(), result.body.size());
    }
    finished(self, offered);
}

void SoftwareUpdater::Impl::finished(const std::weak_ptr<Impl>& self, const std::optional<FeedVersion>& offered)
{
    bool notify = false;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (offered && running && *running < *offered && offered->text != lastNotified)
        {
            lastNotified = offered->text;
            notify = true;
        }
    }
    if (notify)
    {
        zk::logPrint(zk::INFO, "SoftwareUpdater: %s %s is available (running %s).", productName.c_str(),
                     offered->text.c_str(), running->text.c_str());
        const std::string version = offered->text;
        juce::MessageManager::callAsync([self, version] {
            if (auto impl = self.lock())
            {
                std::function<void(const std::string&)> handler;
                {
                    std::lock_guard<std::mutex> hold(impl->lock);
                    handler = impl->notice;
                }
                if (handler)
                    handler(version);
                else
                    showNotice(impl->productName, version);
            }
        });
    }
    std::lock_guard<std::mutex> hold(lock);
    checking = false;
    idle.notify_all();
}

void SoftwareUpdater::setUpdateBaseAddress(const std::string& address)
{
    std::lock_guard<std::mutex> hold(baseLock());
    baseAddress() = address;
}

std::string SoftwareUpdater::getUpdateBaseAddress()
{
    std::lock_guard<std::mutex> hold(baseLock());
    return baseAddress();
}

std::string makeUpdateFeedAddress(const std::string& base, const std::string& subPath, const std::string& productName,
                                  const std::string& version)
{
    std::string file = productName;
    for (char& c : file)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    file += "_updates_linux.xml";
    std::string address = base;
    for (const std::string* part : std::initializer_list<const std::string*>{ &subPath, &file })
    {
        const size_t first = part->find_first_not_of('/');
        if (first == std::string::npos)
            continue;
        const size_t last = part->find_last_not_of('/');
        while (!address.empty() && address.back() == '/')
            address.pop_back();
        address += "/" + part->substr(first, last - first + 1);
    }
    address += "?version=";
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : version)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~')
            address += c;
        else
            address += { '%', hex[byte >> 4], hex[byte & 15] };
    }
    return address;
}

SoftwareUpdater::SoftwareUpdater(const std::string& productName, const std::string& version,
                                 const std::string& subPath)
    : impl(std::make_shared<Impl>())
{
    const std::string base = getUpdateBaseAddress();
    if (!base.empty())
        impl->feedAddress = makeUpdateFeedAddress(base, subPath, productName, version);
    impl->productName = productName;
    impl->version = version;
    impl->subPath = subPath;
    impl->running = FeedVersion::parse(version);
    startTimer(500);
}

SoftwareUpdater::~SoftwareUpdater()
{
    stopTimer();
    impl->stop.store(true);
    std::thread worker;
    {
        std::lock_guard<std::mutex> hold(impl->lock);
        worker = std::move(impl->worker);
    }
    if (worker.joinable())
        worker.join();
}

void SoftwareUpdater::timerCallback()
{
    // The first tick comes once the application has finished initialising: it checks, then
    // every 24 hours. Without a JUCE application (tests, tools) only checkForUpdates checks.
    if (getTimerInterval() != checkIntervalMs)
    {
        stopTimer();
        if (juce::JUCEApplicationBase::getInstance() == nullptr)
            return;
        startTimer(checkIntervalMs);
    }
    checkForUpdates();
}

void SoftwareUpdater::checkForUpdates()
{
    std::lock_guard<std::mutex> hold(impl->lock);
    if (impl->checking || impl->stop.load())
        return;
    if (impl->feedAddress.empty())
    {
        zk::logPrint(zk::INFO, "SoftwareUpdater: No update address is set; no check.");
        return;
    }
    impl->checking = true;
    // The previous check's thread has ended (checking was clear); join it before the next.
    if (impl->worker.joinable())
        impl->worker.join();
    std::weak_ptr<Impl> self = impl;
    impl->worker = std::thread([raw = impl.get(), self] {
        const zk::ScopedThreadHooks hooks;
        raw->check(self);
    });
}

void SoftwareUpdater::setQuitCallback(std::function<void()>)
{
}

void SoftwareUpdater::setBaseAddress(const std::string& base)
{
    std::lock_guard<std::mutex> hold(impl->lock);
    impl->feedAddress = base.empty() ? std::string()
                                     : makeUpdateFeedAddress(base, impl->subPath, impl->productName, impl->version);
}

std::string SoftwareUpdater::getFeedAddress() const
{
    std::lock_guard<std::mutex> hold(impl->lock);
    return impl->feedAddress;
}

void SoftwareUpdater::setNoticeHandler(std::function<void(const std::string&)> handler)
{
    std::lock_guard<std::mutex> hold(impl->lock);
    impl->notice = std::move(handler);
}

void SoftwareUpdater::setTransferLimits(const HttpTransfer::Limits& limits)
{
    std::lock_guard<std::mutex> hold(impl->lock);
    impl->limits = limits;
}

bool SoftwareUpdater::waitUntilIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> hold(impl->lock);
    return impl->idle.wait_for(hold, timeout, [this] { return !impl->checking; });
}

} // namespace qn
