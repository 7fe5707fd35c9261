#include "control/QNShortcutManagerSet.h"

#include "control/QNControlSurface.h"
#include "control/QNOSCOutputShortcutManager.h"
#include "control/QNShortcutManager.h"
#include "control/QNShortcutManagerBroadcaster.h"
#include "control/QNShortcutMappingInfo.h"

namespace qn {

ShortcutManagerSet::ShortcutManagerSet() : ShortcutManagerSet(nullptr) {}

ShortcutManagerSet::ShortcutManagerSet(MidiController* midiController)
    : broadcaster(std::make_unique<ShortcutManagerBroadcaster>()),
      mappingInfo(std::make_unique<ShortcutMappingInfo>(broadcaster.get())),
      controlSurfaceCentre(midiController ? std::make_unique<ControlSurfaceCentre>(midiController) : nullptr),
      midiOutputManager(std::make_unique<MidiOutputShortcutManager>()),
      oscOutputManager(std::make_unique<OSCOutputShortcutManager>())
{
}

// The mapping info goes before the broadcaster it posts into.
ShortcutManagerSet::~ShortcutManagerSet()
{
    oscOutputManager.reset();
    midiOutputManager.reset();
    controlSurfaceCentre.reset();
    mappingInfo.reset();
    broadcaster.reset();
}

ShortcutManager* ShortcutManagerSet::getManager(int type) const
{
    switch (type)
    {
    case 1:
    case 2:
    case 4:
    case 8: return mappingInfo->getManager(type);
    default: return nullptr;
    }
}

std::vector<ShortcutManager*> ShortcutManagerSet::getManagers() const
{
    std::vector<ShortcutManager*> list;
    for (int type : { 1, 2, 8, 4 })
        if (ShortcutManager* manager = getManager(type))
            list.push_back(manager);
    return list;
}

ShortcutManager* ShortcutManagerSet::getActiveManager() const
{
    return mappingInfo->getActiveManager();
}

int ShortcutManagerSet::getActiveType() const
{
    const ShortcutManager* manager = getActiveManager();
    return manager ? manager->getType() : 0;
}

} // namespace qn
