#include "ZKCaptureDevice.h"

#include "ZKCaptureSession.h"

#include <algorithm>
#include <map>

namespace zk::avl {

namespace {

struct Registry
{
    std::mutex m;
    std::vector<std::shared_ptr<CaptureDevice>> connected;
    std::map<uint64_t, CaptureDevice::ConnectionObserver> observers;
    uint64_t nextToken = 1;
};

Registry& registry()
{
    static Registry* r = new Registry(); // outlives every static device
    return *r;
}

std::vector<CaptureDevice::ConnectionObserver> observersCopy()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.m);
    std::vector<CaptureDevice::ConnectionObserver> out;
    for (const auto& [token, o] : r.observers)
        out.push_back(o);
    return out;
}

} // namespace

CaptureDevice::CaptureDevice(CaptureDeviceDescription description) : description_(std::move(description))
{
    const int sources = int(description_.inputSources.size());
    activeSource_ = description_.activeInputSource >= 0 && description_.activeInputSource < sources
                        ? description_.activeInputSource
                        : -1;
    const int formats = int(description_.formats.size());
    activeFormat_ = description_.activeFormat >= 0 && description_.activeFormat < formats ? description_.activeFormat : 0;
}

CaptureDevice::~CaptureDevice() = default;

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devices()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.m);
    return r.connected;
}

std::shared_ptr<CaptureDevice> CaptureDevice::deviceWithUniqueID(const std::string& uniqueID)
{
    for (auto& d : devices())
        if (d->uniqueID() == uniqueID)
            return d;
    return nullptr;
}

uint64_t CaptureDevice::addConnectionObserver(ConnectionObserver observer)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.m);
    const uint64_t token = r.nextToken++;
    r.observers.emplace(token, std::move(observer));
    return token;
}

void CaptureDevice::removeConnectionObserver(uint64_t token)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.m);
    r.observers.erase(token);
}

bool CaptureDevice::hasMediaType(MediaType type) const
{
    return std::find(description_.mediaTypes.begin(), description_.mediaTypes.end(), type) !=
           description_.mediaTypes.end();
}

bool CaptureDevice::isConnected() const
{
    std::lock_guard<std::mutex> g(m_);
    return connected_;
}

std::optional<InputSource> CaptureDevice::activeInputSource() const
{
    std::lock_guard<std::mutex> g(m_);
    if (activeSource_ < 0)
        return std::nullopt;
    return description_.inputSources[size_t(activeSource_)];
}

std::optional<CaptureFormat> CaptureDevice::activeFormat() const
{
    std::lock_guard<std::mutex> g(m_);
    if (description_.formats.empty())
        return std::nullopt;
    return description_.formats[size_t(activeFormat_)];
}

int CaptureDevice::activeFormatIndex() const
{
    std::lock_guard<std::mutex> g(m_);
    return description_.formats.empty() ? -1 : activeFormat_;
}

bool CaptureDevice::lockForConfiguration(Error* error)
{
    if (auto refusal = configurationLockRefusal())
    {
        setError(error, *refusal);
        return false;
    }
    std::lock_guard<std::mutex> g(m_);
    ++lockDepth_;
    return true;
}

void CaptureDevice::unlockForConfiguration()
{
    std::lock_guard<std::mutex> g(m_);
    if (lockDepth_ > 0)
        --lockDepth_;
}

bool CaptureDevice::isLockedForConfiguration() const
{
    std::lock_guard<std::mutex> g(m_);
    return lockDepth_ > 0;
}

bool CaptureDevice::setActiveInputSource(const InputSource& source)
{
    std::lock_guard<std::mutex> g(m_);
    if (lockDepth_ == 0)
        return false;
    for (size_t i = 0; i < description_.inputSources.size(); ++i)
        if (description_.inputSources[i].inputSourceID == source.inputSourceID)
        {
            activeSource_ = int(i);
            return true;
        }
    return false;
}

bool CaptureDevice::setActiveFormat(size_t formatIndex)
{
    std::lock_guard<std::mutex> g(m_);
    if (lockDepth_ == 0 || formatIndex >= description_.formats.size())
        return false;
    activeFormat_ = int(formatIndex);
    return true;
}

std::optional<Error> CaptureDevice::inputCreationError() const
{
    if (!isConnected())
        return Error::make(Error::DeviceNotConnected, "capture", "device " + uniqueID() + " is not connected");
    return std::nullopt;
}

void CaptureDevice::connect()
{
    {
        std::lock_guard<std::mutex> g(m_);
        if (connected_)
            return;
        connected_ = true;
    }
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> g(r.m);
        r.connected.push_back(shared_from_this());
    }
    auto self = shared_from_this();
    for (auto& o : observersCopy())
        o(self, true);
}

void CaptureDevice::disconnect()
{
    std::vector<std::weak_ptr<CaptureSession>> sessions;
    {
        std::lock_guard<std::mutex> g(m_);
        if (!connected_)
            return;
        connected_ = false;
        sessions.swap(sessions_);
        lockDepth_ = 0;
    }
    // Keep the device alive while observers run, even when the list held the last reference.
    std::shared_ptr<CaptureDevice> self;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> g(r.m);
        auto it = std::find_if(r.connected.begin(), r.connected.end(), [this](const auto& d) { return d.get() == this; });
        if (it != r.connected.end())
        {
            self = *it;
            r.connected.erase(it);
        }
    }
    for (auto& w : sessions)
        if (auto s = w.lock())
            s->deviceDisconnected(*this);
    if (self)
        for (auto& o : observersCopy())
            o(self, false);
}

size_t CaptureDevice::deliver(const SampleBuffer& sample)
{
    std::vector<std::shared_ptr<CaptureSession>> live;
    {
        std::lock_guard<std::mutex> g(m_);
        if (!connected_)
            return 0;
        for (const auto& w : sessions_)
            if (auto s = w.lock())
                live.push_back(std::move(s));
    }
    for (const auto& s : live)
        s->deliver(sample, *this);
    return live.size();
}

void CaptureDevice::attach(const std::shared_ptr<CaptureSession>& session)
{
    std::lock_guard<std::mutex> g(m_);
    sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                   [&](const auto& w) { return w.expired() || w.lock() == session; }),
                    sessions_.end());
    sessions_.push_back(session);
}

void CaptureDevice::detach(const CaptureSession* session)
{
    std::lock_guard<std::mutex> g(m_);
    sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                   [&](const auto& w) {
                                       auto s = w.lock();
                                       return !s || s.get() == session;
                                   }),
                    sessions_.end());
}

} // namespace zk::avl
