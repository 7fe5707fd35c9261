#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace qn {

// The handle on the process's crash reporting; every handle shares one state, made by the first.
// No crash-reporting client is bound here yet: the state keeps the weak reference to the crash
// attributes, which a client reads when a crash is caught.
class CrashReporting
{
public:
    CrashReporting(const juce::String& shortName, const juce::String& version,
                   std::weak_ptr<juce::DynamicObject> attributes);
    ~CrashReporting();

    // The attributes of the shared state (null once they are gone).
    std::shared_ptr<juce::DynamicObject> getAttributes() const;

    struct Pimpl;

private:
    std::shared_ptr<Pimpl> pimpl;
};

} // namespace qn
