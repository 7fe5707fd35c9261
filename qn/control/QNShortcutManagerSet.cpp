/*
 * Builds the shortcut parts one at a time into the set's owning pointers, drops them again in a
 * fixed order, and finds managers by asking the mapping info. The public constructors delegate to
 * one private constructor, where each part passes through the same build step. The destructor and
 * a failed build share tearDown, which copes with a partly filled set. Lookups do not read the
 * owning pointers of the managers, so they follow whatever is registered at the time of the call.
 */
#include "qn/control/QNShortcutManagerSet.h"

#include "qn/control/QNControlSurface.h"
#include "qn/control/QNOSCOutputShortcutManager.h"
#include "qn/control/QNShortcutManager.h"
#include "qn/control/QNShortcutManagerBroadcaster.h"
#include "qn/control/QNShortcutManagers.h"
#include "qn/control/QNShortcutMappingInfo.h"

#include <atomic>

namespace qn {

namespace {

// One hook for all sets in the process. Each step loads it afresh, so a change made during a build
// takes effect at the next step.
std::atomic<ShortcutManagerSet::StepHook> stepHook{ nullptr };

} // namespace

void ShortcutManagerSet::setStepHook(StepHook hook)
{
    stepHook.store(hook);
}

ShortcutManagerSet::ShortcutManagerSet(MidiController& midiController) : ShortcutManagerSet(midiController, nullptr) {}

ShortcutManagerSet::ShortcutManagerSet(MidiController& midiController, DmxController& dmxController)
    : ShortcutManagerSet(midiController, &dmxController)
{
}

ShortcutManagerSet::ShortcutManagerSet(MidiController& midi, DmxController* dmx)
{
    const auto build = [this](int step, auto& member, auto make) {
        if (StepHook hook = stepHook.load())
            hook(*this, step, true);
        // The member is filled only once make has returned. While a part's constructor runs, its
        // own getter still gives null, and a throw leaves the pointer null for tearDown to skip.
        member = make();
    };
    try
    {
        build(BroadcasterStep, broadcaster, [] { return std::make_unique<ShortcutManagerBroadcaster>(); });
        build(MappingInfoStep, mappingInfo, [&] { return std::make_unique<ShortcutMappingInfo>(broadcaster.get()); });
        build(ControlSurfaceCentreStep, controlSurfaceCentre, [&] { return std::make_unique<ControlSurfaceCentre>(&midi); });
        build(KeyboardManagerStep, keyboardManager, [&] { return std::make_unique<KeyboardShortcutManager>(this); });
        // The MIDI and OSC managers read their output managers from the set, so those come first.
        build(MidiOutputManagerStep, midiOutputManager, [] { return std::make_unique<MidiOutputShortcutManager>(); });
        build(MidiManagerStep, midiManager, [&] { return std::make_unique<MidiShortcutManager>(this); });
        build(OscOutputManagerStep, oscOutputManager, [] { return std::make_unique<OSCOutputShortcutManager>(); });
        build(OscManagerStep, oscManager, [&] { return std::make_unique<OSCShortcutManager>(this); });
        if (dmx)
            build(DmxManagerStep, dmxManager, [&] { return std::make_unique<DMXShortcutManager>(this, *dmx); });
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor threw, so what was built has
        // to be dropped here, with the hook called as usual.
        tearDown();
        throw;
    }
}

ShortcutManagerSet::~ShortcutManagerSet()
{
    tearDown();
}

// Input managers before their output managers, every manager before the mapping info it
// unregisters from, the mapping info before the broadcaster it posts into.
void ShortcutManagerSet::tearDown()
{
    const auto drop = [this](int step, auto& member) {
        // Null means the part was not reached or not wanted, such as the DMX manager without a
        // controller; the hook hears nothing of it.
        if (!member)
            return;
        // The hook must not throw here: the destructor is noexcept, so an exception leaving it
        // would end the program.
        if (StepHook hook = stepHook.load())
            hook(*this, step, false);
        // reset() empties the pointer before the part's destructor runs, so a part asking the set
        // for itself then gets null, while those dropped later can still be reached.
        member.reset();
    };
    drop(OscManagerStep, oscManager);
    drop(OscOutputManagerStep, oscOutputManager);
    drop(DmxManagerStep, dmxManager);
    drop(MidiManagerStep, midiManager);
    drop(MidiOutputManagerStep, midiOutputManager);
    drop(KeyboardManagerStep, keyboardManager);
    drop(ControlSurfaceCentreStep, controlSurfaceCentre);
    drop(MappingInfoStep, mappingInfo);
    drop(BroadcasterStep, broadcaster);
}

ShortcutManager* ShortcutManagerSet::getManager(int type) const
{
    switch (type)
    {
    case 1:
    case 2:
    case 4:
    // The mapping info is null early in a build and late in a teardown, when the hook can still
    // call in.
    case 8: return mappingInfo ? mappingInfo->getManager(type) : nullptr;
    default: return nullptr;
    }
}

std::vector<ShortcutManager*> ShortcutManagerSet::getManagers() const
{
    std::vector<ShortcutManager*> list;
    // The order is not numeric, so it is spelled out. Kinds without a manager are left out rather
    // than listed as null.
    for (int type : { 1, 2, 8, 4 })
        if (ShortcutManager* manager = getManager(type))
            list.push_back(manager);
    return list;
}

ShortcutManager* ShortcutManagerSet::getActiveManager() const
{
    return mappingInfo ? mappingInfo->getActiveManager() : nullptr;
}

int ShortcutManagerSet::getActiveType() const
{
    const ShortcutManager* manager = getActiveManager();
    // 0 stands for no active manager; it is none of the types getManager accepts.
    return manager ? manager->getType() : 0;
}

} // namespace qn
