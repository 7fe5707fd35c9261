#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zk {

// Where the display list comes from: the online displays by id, the main one, bounds in the
// global desktop space (points), names and backing scale. The standard source asks the X server
// of DISPLAY through XRandR (no displays without one); tests and hosts install their own.
class DisplayInfoSource
{
public:
    struct Bounds
    {
        double x = 0, y = 0, width = 0, height = 0;
    };

    using Factory = std::function<std::shared_ptr<DisplayInfoSource>()>;

    virtual ~DisplayInfoSource() = default;

    // At most maxCount online displays, in the system's order; false on an error.
    virtual bool getOnlineDisplays(uint32_t maxCount, std::vector<uint32_t>& ids) = 0;
    // 0 when no display is the main one.
    virtual uint32_t getMainDisplay() = 0;
    virtual bool getBounds(uint32_t id, Bounds& bounds) = 0;
    // Empty when the display does not say.
    virtual std::string getProductName(uint32_t id) = 0;
    virtual std::string getModel(uint32_t id) = 0;
    virtual double getScale(uint32_t id) = 0;
    // Exclusive use of a display; false where the platform has no such thing.
    virtual bool captureDisplay(uint32_t id) = 0;
    virtual bool releaseDisplay(uint32_t id) = 0;

    // A new source from the installed factory, else the XRandR source on DISPLAY.
    static std::shared_ptr<DisplayInfoSource> standard();
    // Null restores the XRandR source.
    static void setStandardFactory(Factory factory);
};

// Outputs of an X server through XRandR: every connected output driven by a CRTC is a display
// (id: the output's XID) with the CRTC's bounds, the EDID's product name where the output has
// one, and scale 1.0; the primary output is the main display (the first one when none is
// primary). A server without RandR outputs lists its screens instead. Each query opens its own
// connection, so the source may be used from any thread.
class XRandRDisplayInfoSource : public DisplayInfoSource
{
public:
    // Empty: the DISPLAY environment variable.
    explicit XRandRDisplayInfoSource(std::string displayName = {});

    bool getOnlineDisplays(uint32_t maxCount, std::vector<uint32_t>& ids) override;
    uint32_t getMainDisplay() override;
    bool getBounds(uint32_t id, Bounds& bounds) override;
    std::string getProductName(uint32_t id) override;
    std::string getModel(uint32_t) override { return {}; }
    double getScale(uint32_t) override { return 1.0; }
    bool captureDisplay(uint32_t) override { return false; }
    bool releaseDisplay(uint32_t) override { return false; }

private:
    struct Cache;
    Cache& current();

    std::string displayName;
    // One snapshot per listing; the other questions answer from it.
    std::shared_ptr<Cache> cache;
};

// The monitor name of an EDID block (descriptor tag 0xFC, at most 13 characters, ended by a line
// feed, trailing blanks dropped); empty when the block is not a valid EDID or names no monitor.
std::string parseEDIDProductName(const uint8_t* data, size_t size);

} // namespace zk
