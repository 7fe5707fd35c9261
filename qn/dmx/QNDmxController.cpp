#include "dmx/QNDmxController.h"

#include <memory>

namespace qn {

namespace {

std::mutex instanceLock;
std::unique_ptr<DmxController>& instance()
{
    static std::unique_ptr<DmxController> controller;
    return controller;
}

} // namespace

DmxController& DmxController::getInstance()
{
    std::lock_guard<std::mutex> hold(instanceLock);
    if (!instance())
        instance().reset(new DmxController());
    return *instance();
}

DmxController* DmxController::getInstanceWithoutCreating()
{
    std::lock_guard<std::mutex> hold(instanceLock);
    return instance().get();
}

void DmxController::deleteInstance()
{
    std::lock_guard<std::mutex> hold(instanceLock);
    instance().reset();
}

void DmxController::setDMXShortcutManager(DMXShortcutManager* manager)
{
    std::lock_guard<std::mutex> hold(lock);
    shortcutManager = manager;
}

DMXShortcutManager* DmxController::getDMXShortcutManager() const
{
    std::lock_guard<std::mutex> hold(lock);
    return shortcutManager;
}

std::string DmxController::getBindAdapter() const
{
    std::lock_guard<std::mutex> hold(lock);
    return bindAdapter;
}

void DmxController::setBindAdapter(const std::string& name)
{
    std::lock_guard<std::mutex> hold(lock);
    bindAdapter = name;
}

} // namespace qn
