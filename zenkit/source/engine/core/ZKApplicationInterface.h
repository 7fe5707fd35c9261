#pragma once

#include <string>

namespace zk {

// The host application's description, registered with the library root; its name and version
// stamp every saved document.
class ApplicationInterface
{
public:
    virtual ~ApplicationInterface() = default;

    virtual int getVersionMajor() const = 0;
    virtual int getVersionMinor() const = 0;
    virtual int getVersionMicro() const = 0;
    virtual int getRevision() const = 0;
    virtual int getBuildNumber() const { return 0; }

    virtual bool matchesVersion(int major, int minor, int micro, int revision, bool ignoreMinor, bool ignoreMicro,
                                bool ignoreRevision) const
    {
        return major == getVersionMajor() && (ignoreMinor || minor == getVersionMinor()) &&
               (ignoreMicro || micro == getVersionMicro()) && (ignoreRevision || revision == getRevision());
    }

    virtual std::string getApplicationName() const = 0;
};

} // namespace zk
