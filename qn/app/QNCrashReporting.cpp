#include "app/QNCrashReporting.h"

#include <mutex>

namespace qn {

struct CrashReporting::Pimpl
{
    std::weak_ptr<juce::DynamicObject> attributes;
};

namespace {

std::mutex sharedLock;
std::shared_ptr<CrashReporting::Pimpl> shared;

} // namespace

CrashReporting::CrashReporting(const juce::String&, const juce::String&, std::weak_ptr<juce::DynamicObject> attributes)
{
    std::lock_guard<std::mutex> guard(sharedLock);
    // A later handle shares the first state; its reference is not used.
    if (!shared)
    {
        shared = std::make_shared<Pimpl>();
        shared->attributes = std::move(attributes);
    }
    pimpl = shared;
}

CrashReporting::~CrashReporting() = default;

std::shared_ptr<juce::DynamicObject> CrashReporting::getAttributes() const
{
    return pimpl->attributes.lock();
}

} // namespace qn
