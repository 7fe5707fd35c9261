/*
 * Answers display queries from a plain list that a test fills in and may change between calls. The
 * per-display queries look the id up in that list afresh, and an unknown id gives false, an empty
 * string or a scale of 1.0.
 */
#pragma once

// Displays a test describes, in place of the X server's.

#include "gfx/ZKDisplayInfoSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zktest {

class FakeDisplayInfoSource : public zk::DisplayInfoSource
{
public:
    struct Display
    {
        uint32_t id = 0;
        Bounds bounds;
        double scale = 1.0;
        std::string productName;
        std::string model;
    };

    std::vector<Display> displays;
    uint32_t mainId = 0;
    bool failListing = false;
    // Counts failed calls too, because the increment comes before the failure check.
    int listings = 0;

    bool getOnlineDisplays(uint32_t maxCount, std::vector<uint32_t>& ids) override
    {
        ++listings;
        // Emptied first, so a failed listing leaves no ids from an earlier call.
        ids.clear();
        if (failListing)
            return false;
        for (const Display& d : displays)
            if (ids.size() < maxCount)
                ids.push_back(d.id);
        return true;
    }
    uint32_t getMainDisplay() override { return mainId; }
    bool getBounds(uint32_t id, Bounds& bounds) override
    {
        const Display* d = find(id);
        if (d)
            bounds = d->bounds;
        return d != nullptr;
    }
    std::string getProductName(uint32_t id) override { return find(id) ? find(id)->productName : std::string(); }
    std::string getModel(uint32_t id) override { return find(id) ? find(id)->model : std::string(); }
    double getScale(uint32_t id) override { return find(id) ? find(id)->scale : 1.0; }
    bool captureDisplay(uint32_t) override { return false; }
    bool releaseDisplay(uint32_t) override { return false; }

private:
    const Display* find(uint32_t id) const
    {
        // With duplicate ids the first entry wins.
        for (const Display& d : displays)
            if (d.id == id)
                return &d;
        return nullptr;
    }
};

} // namespace zktest
