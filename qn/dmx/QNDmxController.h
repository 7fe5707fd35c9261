#pragma once

#include <mutex>
#include <string>

namespace qn {

class DMXShortcutManager;

// The process's DMX controller. So far what the DMX shortcut manager needs of it: the instance
// and the manager that registers itself with it. Its interfaces, inputs and outputs come with the
// DMX items.
class DmxController
{
public:
    static DmxController& getInstance();
    static DmxController* getInstanceWithoutCreating();
    static void deleteInstance();

    // Stored as given; the manager's constructor calls it, and its destructor with null.
    void setDMXShortcutManager(DMXShortcutManager* manager);
    DMXShortcutManager* getDMXShortcutManager() const;
    // The name of the listed interface the Art-Net node binds to; empty for none.
    std::string getBindAdapter() const;
    void setBindAdapter(const std::string& name);

private:
    DmxController() = default;

    mutable std::mutex lock;
    DMXShortcutManager* shortcutManager = nullptr;
    std::string bindAdapter;
};

} // namespace qn
