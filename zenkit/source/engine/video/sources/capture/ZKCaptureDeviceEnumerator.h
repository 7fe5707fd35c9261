#pragma once

#include "core/signals/ZKBroadcaster.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zk {

class CaptureDevice;

class CaptureDeviceEnumeratorListener
{
public:
    virtual ~CaptureDeviceEnumeratorListener() = default;
    virtual void onCaptureDeviceAdded() = 0;
    virtual void onCaptureDeviceRemoved() = 0;
};

// Keeps the devices of one kind up to date. Tells its listeners (with CallType::standard, on
// whatever thread learned of it) when a device came or went; the capture-device manager then
// asks for the new list.
class CaptureDeviceEnumerator : public Broadcaster<CaptureDeviceEnumeratorListener, 64, 64>
{
public:
    explicit CaptureDeviceEnumerator(std::string name) : name(std::move(name)) {}
    virtual ~CaptureDeviceEnumerator() = default;

    const std::string& getName() const { return name; }

    // Brings the list to the devices present now (keeping the pointers of devices still there);
    // true when it changed.
    virtual bool updateDeviceList(std::vector<std::shared_ptr<CaptureDevice>>& devices) = 0;

    // Display names made unique among devices that share one: the first keeps the name, later
    // ones get " 2", " 3", ...; a freed number is given out again. Not locked: the enumerator
    // calls it under its own lock.
    template <typename Handle>
    class UniqueDeviceNames
    {
    public:
        std::string getUniqueNameForDevice(const Handle& handle, const std::string& displayName)
        {
            auto found = names.find(displayName);
            if (found == names.end())
            {
                names.emplace(displayName, std::vector<std::pair<Handle, uint64_t>>{ { handle, 0 } });
                return displayName;
            }
            auto& list = found->second;
            uint64_t index = 0;
            const auto held = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.first == handle; });
            if (held != list.end())
                index = held->second;
            else
            {
                while (std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.second == index; }))
                    ++index;
                list.emplace_back(handle, index);
            }
            return index == 0 ? displayName : displayName + " " + std::to_string(index + 1);
        }

        // Frees the handle's number; false when no name holds the handle.
        bool clearNameForDevice(const Handle& handle)
        {
            for (auto it = names.begin(); it != names.end(); ++it)
            {
                auto& list = it->second;
                const auto held =
                    std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.first == handle; });
                if (held == list.end())
                    continue;
                list.erase(held);
                if (list.empty())
                    names.erase(it);
                return true;
            }
            return false;
        }

    private:
        std::map<std::string, std::vector<std::pair<Handle, uint64_t>>> names;
    };

private:
    std::string name;
};

} // namespace zk
