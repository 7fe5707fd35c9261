/*
 * Covers parameter widgets with overlays while a mapping mode is on and keeps their shortcut
 * buttons and selection marks current. Containers wait in the controller until a mode starts and
 * then make their overlay, which is indexed by target once it has a parameter. Listener callbacks
 * mostly begin with snapshot(), which sets the last shortcuts and selection aside and reads the
 * new ones; the differences go to the overlays that overlaysFor() finds. The path and subtarget
 * callbacks work from the changes they are handed instead. In the other direction, clicks, menu
 * choices and keys on an overlay act on the mapping info or the active manager.
 */
#include "qn/control/QNParamShortcutComponent.h"

#include "qn/control/QNMultipleShortcutComponent.h"
#include "qn/control/QNOSCOutputShortcutManager.h"
#include "qn/control/QNOutputShortcutManager.h"
#include "qn/control/QNDmxInputMessage.h"
#include "qn/control/QNShortcutManagers.h"
#include "qn/control/QNRawInputMessage.h"
#include "qn/control/QNShortcut.h"
#include "qn/control/QNShortcutManager.h"
#include "qn/control/QNShortcutManagerSet.h"
#include "qn/control/QNShortcutMappingInfo.h"
#include "core/threads/ZKCriticalSection.h"
#include "qn/look/QNDrawing.h"

#include <vector>

namespace qn {

namespace {

// A function-local static is built on first use, so the lock exists even when another static
// initialiser asks for the controller.
zk::CriticalSection& instanceLock()
{
    static zk::CriticalSection lock{ false, "ParamShortcutComponentController.instanceLock" };
    return lock;
}

// Hands out the shared slot itself, not a copy, so the caller must hold instanceLock() while using
// the reference.
std::shared_ptr<ParamShortcutComponentController>& instance()
{
    static std::shared_ptr<ParamShortcutComponentController> shared;
    return shared;
}

// An empty runner is the normal state; showContextMenu() then falls back to JUCE's own menu.
ParamShortcutComponent::MenuRunner& menuRunner()
{
    static ParamShortcutComponent::MenuRunner runner;
    return runner;
}

// The widget's path in one translation type; the canonical text when there is no parameter.
Path pathOf(const zk::ParamBase& param, int translationType, int allowedTypes)
{
    return Path::fromCanonical(param.getPath(), translationType, allowedTypes);
}

} // namespace

// The argument counts only for the call that creates the controller; while one exists, later calls
// get it back with its first mapping info.
std::shared_ptr<ParamShortcutComponentController> ParamShortcutComponentController::getInstance(ShortcutMappingInfo* info)
{
    // The lock covers both the test and the creation, so two callers cannot each make a
    // controller.
    zk::ScopedLock hold(instanceLock());
    if (!instance())
        instance() = std::make_shared<ParamShortcutComponentController>(info);
    return instance();
}

std::shared_ptr<ParamShortcutComponentController> ParamShortcutComponentController::getInstanceIfExists()
{
    zk::ScopedLock hold(instanceLock());
    return instance();
}

void ParamShortcutComponentController::deleteInstance()
{
    // Declared outside the inner block so that the reference is dropped after the lock is
    // released; the controller's destructor then does not run under instanceLock(). Overlays and
    // containers hold references too, so the controller lives on until the last of them lets go.
    std::shared_ptr<ParamShortcutComponentController> released;
    {
        zk::ScopedLock hold(instanceLock());
        released.swap(instance());
    }
}

// The mapping info is kept as a plain pointer and used again in the destructor, so it must outlive
// the controller.
ParamShortcutComponentController::ParamShortcutComponentController(ShortcutMappingInfo* info) : mappingInfo(info)
{
    if (mappingInfo && mappingInfo->getBroadcaster())
        mappingInfo->getBroadcaster()->addListener(this);
}

ParamShortcutComponentController::~ParamShortcutComponentController()
{
    if (mappingInfo && mappingInfo->getBroadcaster())
        mappingInfo->getBroadcaster()->removeListener(this);
    // These hold plain pointers; clearing them deletes no overlay or container.
    overlays.clear();
    containers.clear();
    targetIndex.clear();
}

// Passes false to getTranslationType(), so the target does not shift with whichever context was
// used last. Without a parameter the path is empty and the last flag is false.
ShortcutTarget ParamShortcutComponentController::targetOf(const ParamShortcutComponent& overlay)
{
    if (!overlay.getParam())
        return ShortcutTarget(Path(), overlay.getSubtarget(), false);
    const Path path = pathOf(*overlay.getParam(), overlay.getTranslationType(false), overlay.getAllowedTranslationTypes());
    return ShortcutTarget(path, overlay.getSubtarget(), true);
}

void ParamShortcutComponentController::indexOverlay(ParamShortcutComponent& overlay)
{
    const ShortcutTarget target = targetOf(overlay);
    // The canonical text is the key, so different translations of one parameter share a bucket and
    // matches() decides within it. The entry stores the target as it is now and the overlay's
    // address: a new parameter or the overlay's end needs unindexOverlay() first, and a second
    // call would add a second entry.
    targetIndex.emplace(target.getCanonicalPath().getPath(), std::make_pair(target, &overlay));
}

void ParamShortcutComponentController::unindexOverlay(ParamShortcutComponent& overlay)
{
    // Compares addresses across the whole index, because the key of an older target can no longer
    // be worked out from the overlay. erase() returns the next iterator, which keeps the loop
    // valid.
    for (auto it = targetIndex.begin(); it != targetIndex.end();)
        it = it->second.second == &overlay ? targetIndex.erase(it) : std::next(it);
}

std::set<ParamShortcutComponent*> ParamShortcutComponentController::overlaysFor(const ShortcutTarget& target) const
{
    // A set, so an overlay with several matching entries is reported once.
    std::set<ParamShortcutComponent*> found;
    const auto [first, last] = targetIndex.equal_range(target.getCanonicalPath().getPath());
    for (auto it = first; it != last; ++it)
        if (it->second.first.matches(target))
            found.insert(it->second.second);
    return found;
}

std::set<std::string> ParamShortcutComponentController::collectOverlayPaths() const
{
    std::set<std::string> paths;
    for (auto* overlay : overlays)
        if (overlay->getParam())
            for (const Path& p : Path(overlay->getParam()->getPath(), Path::kCanonical, -1).getAllTranslations(-1))
                paths.insert(p.getPath());
    return paths;
}

// Call it once per callback: a second call would move the current state into the previous one and
// the differences would be lost.
void ParamShortcutComponentController::snapshot()
{
    ShortcutManager* manager = mappingInfo ? mappingInfo->getActiveManager() : nullptr;
    previousMode = mode;
    mode = mappingInfo ? mappingInfo->getMappingMode() : 0;
    previousShortcuts = std::move(shortcuts);
    // A moved-from set has no promised content, so it is cleared before being refilled.
    shortcuts.clear();
    // A manager of type 4 that overrides shortcut output contributes no shortcuts, so the overlays
    // are treated as having none.
    if (manager && !(manager->getType() == 4 && manager->overridesShortcutOutput()))
        for (const auto& s : manager->getShortcuts())
            shortcuts.insert(s);
    shortcutByTarget.clear();
    for (const auto& s : shortcuts)
    {
        const ShortcutTarget target(*s, true);
        const auto [first, last] = shortcutByTarget.equal_range(target.getCanonicalPath().getPath());
        bool present = false;
        for (auto it = first; it != last && !present; ++it)
            present = it->second.first.matches(target);
        // Of several shortcuts with matching targets, the first in set order gets the entry;
        // refreshOverlay() reads this map.
        if (!present)
            shortcutByTarget.emplace(target.getCanonicalPath().getPath(), std::make_pair(target, s));
    }
    previousSelection = std::move(selection);
    selection = mappingInfo ? mappingInfo->getSelection() : ShortcutSet();
}

// Taking a set means an overlay touched by several shortcuts is rebuilt and repainted once.
void ParamShortcutComponentController::refreshButtons(const std::set<ParamShortcutComponent*>& touched)
{
    for (auto* o : touched)
    {
        o->getMultipleShortcutComponent().updateButtons();
        o->repaint();
    }
}

// The argument is ignored; snapshot() reads the mode from the mapping info. The order matters:
// overlays are made first, then indexed, then given their buttons, then shown or hidden, and the
// selection comes last.
void ParamShortcutComponentController::mappingModeChanged(int)
{
    snapshot();
    if (mode != 0)
    {
        // Feedback threads read the parameters the overlays attach to: hold them while the overlays are made.
        OutputShortcutManager::pauseAll();
        // Works on a copy because createShortcutComponent() unregisters its container, which
        // erases it from the set being walked. The count test skips a container that has left the
        // set since the copy was made.
        const std::vector<ParamShortcutComponentContainer*> asked(containers.begin(), containers.end());
        for (auto* container : asked)
            if (containers.count(container) != 0)
                container->makeShortcutComponent();
        OutputShortcutManager::resumeAll();

        // An overlay made above may have indexed itself through setParam(); starting from an empty
        // index keeps it at one entry.
        targetIndex.clear();
        for (auto* o : overlays)
            if (o->getParam())
                indexOverlay(*o);
        for (auto* o : overlays)
            o->getMultipleShortcutComponent().clear();
        // Shortcuts are grouped per overlay first, so setShortcuts() is called once with the full
        // set rather than once per shortcut.
        std::map<ParamShortcutComponent*, ShortcutSet> groups;
        for (const auto& s : shortcuts)
            for (auto* o : overlaysFor(ShortcutTarget(*s, true)))
                groups[o].insert(s);
        for (auto& [o, group] : groups)
            o->getMultipleShortcutComponent().setShortcuts(group);
    }
    else
        targetIndex.clear();

    // Also runs for mode 0, where it hides the overlays and gives their parents back the enabled
    // state they had.
    const std::vector<ParamShortcutComponent*> shown(overlays.begin(), overlays.end());
    for (auto* o : shown)
        o->setMappingMode(mode);

    // setMappingMode() has already updated the buttons, but before these selections were made, so
    // they are updated again here.
    if (mode != 0)
        for (const auto& s : selection)
            for (auto* o : overlaysFor(ShortcutTarget(*s, true)))
            {
                o->selectShortcut(s);
                o->getMultipleShortcutComponent().updateButtons();
                o->repaint();
            }
}

// Works on the difference between the two snapshots: with A and B selected before and B and C now,
// C is selected, A is deselected and the overlays of B are left alone.
void ParamShortcutComponentController::selectAndDeselect(std::set<ParamShortcutComponent*>& touched)
{
    for (const auto& s : selection)
        if (previousSelection.count(s) == 0)
            for (auto* o : overlaysFor(ShortcutTarget(*s, true)))
            {
                o->selectShortcut(s);
                touched.insert(o);
            }
    for (const auto& s : previousSelection)
        if (selection.count(s) == 0)
            for (auto* o : overlaysFor(ShortcutTarget(*s, true)))
            {
                o->deselectShortcut(s);
                touched.insert(o);
            }
}

void ParamShortcutComponentController::update()
{
    snapshot();
    // A changed mode needs the full rebuild in mappingModeChanged(), which does not use the
    // previous sets, so overwriting them in snapshot() loses nothing.
    if (mode != previousMode)
        return;
    std::set<ParamShortcutComponent*> touched;
    selectAndDeselect(touched);
    for (const auto& s : shortcuts)
        if (previousShortcuts.count(s) == 0)
            for (auto* o : overlaysFor(ShortcutTarget(*s, true)))
            {
                o->getMultipleShortcutComponent().addShortcut(s);
                touched.insert(o);
            }

    // Holds its own references, so the removed shortcuts stay alive and the list stays fixed even
    // if a call below leads back into snapshot().
    std::vector<std::shared_ptr<Shortcut>> removed;
    for (const auto& s : previousShortcuts)
        if (shortcuts.count(s) == 0)
            removed.push_back(s);
    if (!removed.empty())
    {
        std::map<ParamShortcutComponent*, ShortcutSet> groups;
        // Becomes false as soon as two removed shortcuts have different input paths. Removing two
        // shortcuts of one parameter path keeps it true and leads to the follow-up below; clearing
        // shortcuts of several parameters just takes their buttons away.
        bool onePath = true;
        const std::string firstPath = removed.front()->getInputPath().getPath();
        for (const auto& s : removed)
        {
            onePath = onePath && s->getInputPath().getPath() == firstPath;
            for (auto* o : overlaysFor(ShortcutTarget(*s, true)))
            {
                groups[o].insert(s);
                touched.insert(o);
            }
        }
        if (!onePath)
        {
            for (auto& [o, group] : groups)
                o->getMultipleShortcutComponent().removeShortcuts(group);
        }
        else if (mappingInfo && mappingInfo->getActiveManager())
        {
            // Taken from the removed shortcut, so a replacement keeps that path's translation type
            // instead of the overlay's own.
            const Path path = removed.front()->getInputPath();
            for (auto& [o, group] : groups)
            {
                auto& view = o->getMultipleShortcutComponent();
                // An overlay whose view reports no removal gets no follow-up, so it neither
                // selects nor creates anything.
                if (!view.removeShortcuts(group))
                    continue;
                // If the overlay still shows shortcuts, the first of them is selected. If it is
                // now empty, the mapping info is asked to create one for the same path.
                if (!view.getShortcuts().empty())
                    mappingInfo->select({ *view.getShortcuts().begin() }, true);
                else if (o->getParam())
                    mappingInfo->createShortcutForActiveMode(path, o->getSubtarget(), true);
            }
        }
    }
    refreshButtons(touched);
}

// A relearned shortcut has neither joined nor left the set, so comparing snapshots would not
// reveal it; its overlays are added to the redraw by hand.
void ParamShortcutComponentController::shortcutsChanged(int, const ShortcutSet& relearned)
{
    snapshot();
    std::set<ParamShortcutComponent*> touched;
    selectAndDeselect(touched);
    for (const auto& s : relearned)
        for (auto* o : overlaysFor(ShortcutTarget(*s, true)))
            touched.insert(o);
    refreshButtons(touched);
}

// Redraws the overlays of the selected shortcuts and no others.
void ParamShortcutComponentController::descriptionsChanged(int)
{
    snapshot();
    std::set<ParamShortcutComponent*> touched;
    for (const auto& s : selection)
        for (auto* o : overlaysFor(ShortcutTarget(*s, true)))
            touched.insert(o);
    refreshButtons(touched);
}

void ParamShortcutComponentController::shortcutPathsChanged(int, const ShortcutPathChanges& changes)
{
    // The shortcut already carries its new path here, so the old target is rebuilt from the old
    // path and the present subtarget.
    std::vector<std::pair<ShortcutTarget, std::shared_ptr<Shortcut>>> moves;
    for (const auto& [oldPath, s] : changes)
        moves.emplace_back(ShortcutTarget(oldPath, s->getSubtarget(), true), s);
    retarget(moves);
}

void ParamShortcutComponentController::shortcutSubtargetsChanged(int, const ShortcutSubtargetChanges& changes)
{
    // The mirror case: the path is the present one and the subtarget is the old one.
    std::vector<std::pair<ShortcutTarget, std::shared_ptr<Shortcut>>> moves;
    for (const auto& [oldSubtarget, s] : changes)
        moves.emplace_back(ShortcutTarget(s->getInputPath(), oldSubtarget, true), s);
    retarget(moves);
}

void ParamShortcutComponentController::retarget(
    const std::vector<std::pair<ShortcutTarget, std::shared_ptr<Shortcut>>>& moves)
{
    // Removal is finished before any button is added. An overlay can match both the old and the
    // new target, and removing afterwards would take away the button it had just received.
    std::set<ParamShortcutComponent*> touched;
    for (const auto& [before, s] : moves)
        for (auto* o : overlaysFor(before))
        {
            o->getMultipleShortcutComponent().removeShortcut(s);
            o->getMultipleShortcutComponent().deselectShortcut(s);
            touched.insert(o);
        }
    // Must sit between the two passes: clearing after the second would also drop the moved
    // shortcuts selected there.
    if (mappingInfo)
        mappingInfo->clearSelection(true);
    for (const auto& [before, s] : moves)
    {
        for (auto* o : overlaysFor(ShortcutTarget(*s, true)))
        {
            o->getMultipleShortcutComponent().addShortcut(s);
            o->getMultipleShortcutComponent().selectShortcut(s);
            touched.insert(o);
        }
        if (mappingInfo)
            mappingInfo->select({ s }, true);
    }
    refreshButtons(touched);
}

// Rebuilds one overlay from the last snapshot without taking a new one, so the differences waiting
// for the next callback stay intact.
void ParamShortcutComponentController::refreshOverlay(ParamShortcutComponent& o)
{
    if (mode == 0)
        return;
    auto& view = o.getMultipleShortcutComponent();
    view.clear();
    const ShortcutTarget k = targetOf(o);
    // Buttons are filled in only if the index holds this overlay under its present target, which
    // is why setParam() calls indexOverlay() first.
    bool indexed = false;
    const auto [first, last] = targetIndex.equal_range(k.getCanonicalPath().getPath());
    for (auto it = first; it != last && !indexed; ++it)
        indexed = it->second.second == &o && it->second.first.matches(k);
    ShortcutSet shown;
    if (indexed)
    {
        const auto [sFirst, sLast] = shortcutByTarget.equal_range(k.getCanonicalPath().getPath());
        // Stops at the first match, so at most one shortcut is placed here.
        for (auto it = sFirst; it != sLast && shown.empty(); ++it)
            if (it->second.first.matches(k))
                shown.insert(it->second.second);
    }
    if (!shown.empty())
        view.setShortcuts(shown);
    for (const auto& s : selection)
        if (shown.count(s) != 0)
            o.selectShortcut(s);
    // Comes last because it updates the buttons and makes the overlay visible once its content is
    // in place.
    o.setMappingMode(mode);
}

// The runner is shared by all overlays; passing an empty one brings back JUCE's menu.
void ParamShortcutComponent::setMenuRunner(MenuRunner runner)
{
    menuRunner() = std::move(runner);
}

ParamShortcutComponent::ParamShortcutComponent(std::shared_ptr<ParamShortcutComponentController> owner, int types,
                                               int translation, int allowedTranslations)
    : controller(std::move(owner)), shortcutTypes(types), translationType(translation),
      allowedTranslationTypes(allowedTranslations)
{
    setAlwaysOnTop(true);
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(true);
    setPaintingIsUnclipped(true);
    multipleShortcutComponent = std::make_unique<MultipleShortcutComponent>(*this);
    // Clicks beside the buttons pass through this child to the overlay's mouseDown(), while the
    // buttons still receive their own.
    multipleShortcutComponent->setInterceptsMouseClicks(false, true);
    addAndMakeVisible(*multipleShortcutComponent, -1);
    // Makes the overlay known to the controller; lookups by target find it only after setParam()
    // has given it a parameter.
    if (controller)
        controller->addOverlay(*this);
    // Changing the size calls resized(), which uses the child component, so this must follow its
    // creation.
    setSize(256, 21);
}

ParamShortcutComponent::~ParamShortcutComponent()
{
    if (isVisible())
        setParam({}, zk::ComponentSubtarget());
    if (controller)
    {
        // The controller keeps plain addresses in both places, so both entries must go before the
        // overlay does. A hidden overlay skipped setParam() above and relies on this call.
        controller->unindexOverlay(*this);
        controller->removeOverlay(*this);
    }
    multipleShortcutComponent.reset();
}

void ParamShortcutComponent::setParam(std::shared_ptr<zk::ParamBase> newParam, const zk::ComponentSubtarget& newSubtarget)
{
    // Each overlay is indexed once: the entry of the previous target goes first.
    if (controller && param)
        controller->unindexOverlay(*this);
    param = std::move(newParam);
    subtarget = newSubtarget;
    // Index first, then refresh, since refreshOverlay() looks the overlay up in the index. A null
    // parameter leaves the overlay registered but out of the index.
    if (controller && param)
    {
        controller->indexOverlay(*this);
        controller->refreshOverlay(*this);
    }
}

// The first value other than -1 wins: the current context if asked for, then the overlay's own
// setting. After that the nearest definer above decides, and 1 is used when there is none. With an
// own setting of 2 and a definer giving 4, the result is 2.
int ParamShortcutComponent::getTranslationType(bool useCurrentContext) const
{
    if (useCurrentContext)
        if (const int current = getCurrentContextTranslationType(); current != -1)
            return current;
    if (translationType != -1)
        return translationType;
    if (auto* definer = findContextDefiner())
        return definer->getTranslationType(-1);
    return 1;
}

int ParamShortcutComponent::getAllowedTranslationTypes() const
{
    if (allowedTranslationTypes != -1)
        return allowedTranslationTypes;
    if (auto* definer = findContextDefiner())
        return definer->getAllowedTranslationTypes(-1);
    // As a bit mask, -1 has all bits set, so nothing is restricted.
    return -1;
}

ShortcutMappingInfo* ParamShortcutComponent::getMappingInfo() const
{
    return controller ? controller->getMappingInfo() : nullptr;
}

// Starts at the parent and returns the nearest match; an overlay not yet attached to a parent gets
// null.
ShortcutContextDefiner* ParamShortcutComponent::findContextDefiner() const
{
    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* definer = dynamic_cast<ShortcutContextDefiner*>(c))
            return definer;
    return nullptr;
}

void ParamShortcutComponent::setBorderInsets(int left, int top, int right, int bottom)
{
    // BorderSize takes top, left, bottom, right, which differs from the order of this method's
    // parameters.
    insets = juce::BorderSize<int>(top, left, bottom, right);
    updatePosition();
}

void ParamShortcutComponent::updatePosition()
{
    // Uses the parent's local bounds because a child's position is relative to its parent: a 100
    // by 40 parent with insets of 2 gives 2, 2, 96, 36.
    if (auto* parent = getParentComponent())
        setBounds(insets.subtractedFrom(parent->getLocalBounds()));
}

// Matches single modes exactly; a combination such as 3 yields the fallback. The four colours
// share alpha 0xB3, about 70 percent, so the widget stays visible underneath.
juce::Colour ParamShortcutComponent::colourForMode(int mode, juce::Colour otherwise)
{
    switch (mode)
    {
    case 1: return juce::Colour(0xB31F71A5u);
    case 2: return juce::Colour(0xB338887Eu);
    case 4: return juce::Colour(0xB37A4854u);
    case 8: return juce::Colour(0xB387633Du);
    default: return otherwise;
    }
}

void ParamShortcutComponent::setMappingMode(int mode)
{
    auto* parent = getParentComponent();
    // A bit test: an overlay with types 6 accepts modes 2 and 4 but not 1, and mode 0 is refused
    // whatever the types are.
    const bool accepted = (mode & shortcutTypes) != 0;
    if (accepted)
    {
        // The parent's state is recorded only when going from hidden to shown, because a shown
        // overlay has already enabled it. For a disabled widget, mode 2 stores false and enables
        // it, a switch to mode 4 keeps the stored false, and mode 0 disables it again. Enabling is
        // needed because JUCE treats children of a disabled component as disabled.
        bool wasEnabled = parentWasEnabled;
        if (!isVisible() && parent != nullptr)
            wasEnabled = parentWasEnabled = parent->isEnabled();
        if (!wasEnabled && parent != nullptr)
            parent->setEnabled(true);
        colour = colourForMode(mode, colour);
    }
    else if (parent != nullptr && isVisible())
        // Only a shown overlay changed its parent: a hidden one leaves a disabled widget disabled.
        parent->setEnabled(parentWasEnabled);
    multipleShortcutComponent->updateButtons();
    // Must stay below the tests above, which read isVisible() as the state before this call.
    setVisible(accepted);
    updatePosition();
    repaint();
}

void ParamShortcutComponent::selectShortcut(const std::shared_ptr<Shortcut>& shortcut)
{
    if (auto* definer = findContextDefiner())
        setCurrentContext(*definer);
    // Later calls to getTranslationType(true) will return this type, so the next mapping follows
    // the shortcut selected here.
    setCurrentContextTranslationType(shortcut->getInputPath().getTranslationType());
    multipleShortcutComponent->selectShortcut(shortcut);
}

void ParamShortcutComponent::deselectShortcut(const std::shared_ptr<Shortcut>& shortcut)
{
    multipleShortcutComponent->deselectShortcut(shortcut);
}

void ParamShortcutComponent::resized()
{
    multipleShortcutComponent->setBounds(getLocalBounds());
}

void ParamShortcutComponent::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour(juce::Colour(0xFF2A2A2Au).withAlpha(0.5f));
    g.drawRoundedRectangle(area, 0.0f, 1.0f);
    // The tint is painted over the frame, so the frame shows through it.
    g.setColour(colour);
    g.fillRoundedRectangle(area, 1.5f);
}

// An equal subtarget gives 1. A selected shortcut of subtarget type 0 marks the two ends of the
// options: with 5 choices, option 0 gives 2, option 4 gives 3 and option 2 gives 0. If several
// shortcuts are selected, a later one can replace the mark of an earlier one.
int ParamShortcutComponent::getSelectionMark() const
{
    int mark = 0;
    for (const auto& s : multipleShortcutComponent->getSelectedShortcuts())
    {
        if (subtarget.equals(s->getSubtarget()))
            mark = 1;
        else if (s->getSubtarget().getType() == 0)
        {
            if (subtarget.getOptionIndex() == 0)
                mark = 2;
            else
                mark = s->getSubtarget().getNumChoices() == subtarget.getOptionIndex() + 1 ? 3 : 0;
        }
    }
    return mark;
}

void ParamShortcutComponent::paintOverChildren(juce::Graphics& g)
{
    const int mark = getSelectionMark();
    if (mark == 0)
        return;
    // Leaves one pixel free on each side, so the mark lies inside the overlay's edge.
    const auto area = getLocalBounds().reduced(1);
    if (mark == 1)
    {
        g.setColour(juce::Colours::white);
        drawHighlightFrame(g, area.getWidth(), area.getHeight(), area.getX(), area.getY(), 2);
        return;
    }
    g.setColour(juce::Colours::white.darker(0.4f));
    if (mark == 2)
        drawHighlightFrameLeft(g, area.getWidth(), area.getHeight(), area.getX(), area.getY(), 2);
    else
        drawHighlightFrameRight(g, area.getWidth(), area.getHeight(), area.getX(), area.getY(), 2);
}

void ParamShortcutComponent::mouseDown(const juce::MouseEvent& event)
{
    // Selects before the menu is built, since prepareMenu() reads the selection.
    selectForMapping();
    if (event.mods.isPopupMenu())
        showContextMenu();
}

// Works out which path this overlay stands for at the moment, then selects a shortcut on it or
// asks for a new one. Without an active manager or a parameter it does nothing.
void ParamShortcutComponent::selectForMapping()
{
    ShortcutMappingInfo* info = controller ? controller->getMappingInfo() : nullptr;
    ShortcutManager* manager = info ? info->getActiveManager() : nullptr;
    if (manager == nullptr || !param)
        return;
    if (auto* definer = findContextDefiner())
        setCurrentContext(*definer);
    const int mode = info->getMappingMode();
    Path target;
    const auto& shown = multipleShortcutComponent->getShortcuts();
    if (!shown.empty())
    {
        // A shortcut already shown decides the path, so the click stays in that shortcut's
        // translation type.
        target = (*shown.begin())->getInputPath();
        setCurrentContextTranslationType(target.getTranslationType());
    }
    else if (mode == 4)
    {
        target = pathOf(*param, 1, getAllowedTranslationTypes());
        setCurrentContextTranslationType(1);
    }
    else
    {
        // Here b follows the current context and c ignores it. The path in b is used only if it
        // leads back to the same canonical path as the one in c; otherwise the target is the path
        // in c.
        const int b = getTranslationType(true);
        const int c = getTranslationType(false);
        const Path pb = pathOf(*param, b, getAllowedTranslationTypes());
        const Path pc = pathOf(*param, c, getAllowedTranslationTypes());
        if (pb.toCanonical().getPath() != pc.toCanonical().getPath())
        {
            setCurrentContextTranslationType(b);
            target = pc;
        }
        else
            target = pb;
    }
    const ShortcutSet selected = info->getSelectedMatching(target, subtarget);
    if (!selected.empty())
        info->setSelection({ *selected.begin() }, true);
    const auto found = manager->findShortcuts(target, zk::Subtarget(subtarget));
    if (found.empty())
        info->createShortcutForActiveMode(target, subtarget, true);
    else
        info->setSelection({ found.front() }, true);
}

// Carries what prepareMenu() gathered over to actOnMenu(), so the choice acts on the same paths
// and shortcuts the menu was built from. The two pointers are not owned.
struct ParamShortcutComponent::MenuContext
{
    ShortcutMappingInfo* info = nullptr;
    ShortcutManager* manager = nullptr;
    std::vector<Path> paths;
    ShortcutSet selected;
    ShortcutSet found;
    juce::PopupMenu menu;
};

// False means no menu is to be shown. After true, the manager is set and paths has at least one
// entry, which actOnMenu() relies on.
bool ParamShortcutComponent::prepareMenu(MenuContext& c)
{
    c.info = controller ? controller->getMappingInfo() : nullptr;
    c.manager = c.info ? c.info->getActiveManager() : nullptr;
    if (c.manager == nullptr || !param)
        return false;
    const int t = getTranslationType(false);
    const int a = getAllowedTranslationTypes();
    c.paths.push_back(pathOf(*param, t, a));
    // The overlay's own type comes first and is skipped in the loop. With t = 1 and a = 5 the
    // paths are those of types 1 and 4; with a = -1 all 32 bits are tried. The unsigned cast keeps
    // the shift to bit 31 well defined.
    for (int bit = 0; bit < 32; ++bit)
    {
        const int h = static_cast<int>(static_cast<uint32_t>(a) & (1u << bit));
        if (h != 0 && h != t)
            c.paths.push_back(pathOf(*param, h, a));
    }
    for (const auto& p : c.paths)
    {
        const ShortcutSet s = c.info->getSelectedMatching(p, subtarget);
        c.selected.insert(s.begin(), s.end());
        for (const auto& f : c.manager->findShortcuts(p, zk::Subtarget(subtarget)))
            c.found.insert(f);
    }
    // With nothing selected on this target, the menu acts on all shortcuts found there.
    if (c.selected.empty())
        c.selected = c.found;
    const size_t n = c.selected.size();
    const juce::String clear = n < 2 ? "Clear Shortcut" : "Clear Shortcuts";
    const bool hasFound = !c.found.empty();
    // Ids 1 to 3 depend on the manager's type, so actOnMenu() must test both; 1000 and 1001 mean
    // the same for all types.
    switch (c.manager->getType())
    {
    case 1:
        // This type has no create item, so without a shortcut there would be nothing to offer.
        if (!hasFound)
            return false;
        c.menu.addItem(1000, clear);
        if (n <= 1)
            c.menu.addItem(1001, "Duplicate Shortcut");
        return true;
    case 2:
        c.menu.addItem(1, "Create Note Shortcut");
        c.menu.addItem(2, "Create Controller Shortcut");
        c.menu.addItem(3, "Create PitchBend Shortcut");
        c.menu.addSeparator();
        if (hasFound)
        {
            c.menu.addItem(1000, clear);
            if (n <= 1)
                c.menu.addItem(1001, "Duplicate Shortcut");
        }
        return true;
    case 4:
    {
        auto* osc = dynamic_cast<OSCShortcutManager*>(c.manager);
        if (osc == nullptr || osc->getOscSendOption() != OSCOutputShortcutManager::kOutputAccordingToPreset)
            return false;
        // Offers either clearing or creating, so an existing output shortcut must be cleared
        // before this menu offers a new one.
        if (hasFound)
            c.menu.addItem(1000, clear);
        else
            c.menu.addItem(1, "Create OSC Output Shortcut");
        return true;
    }
    case 8:
        c.menu.addItem(1, "Create DMX Shortcut");
        c.menu.addSeparator();
        if (hasFound)
        {
            c.menu.addItem(1000, clear);
            if (n >= 2)
                c.menu.addItem(1001, "Duplicate Shortcut");
        }
        return true;
    default:
        return false;
    }
}

juce::PopupMenu ParamShortcutComponent::buildContextMenu()
{
    MenuContext c;
    if (!prepareMenu(c))
        return {};
    return c.menu;
}

void ParamShortcutComponent::showContextMenu()
{
    // An open menu is a modal component; JUCE counts no menus of its own.
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;
    MenuContext c;
    if (!prepareMenu(c))
        return;
    // Stays 0, meaning dismissed, if no runner is set and the build does not permit modal loops.
    int chosen = 0;
    if (menuRunner())
        chosen = menuRunner()(c.menu);
    else
    {
#if JUCE_MODAL_LOOPS_PERMITTED
        chosen = c.menu.show();
#endif
    }
    actOnMenu(c, chosen);
}

void ParamShortcutComponent::actOnMenu(const MenuContext& c, int chosen)
{
    if (chosen == 0)
        return;
    const Path& first = c.paths.front();
    // The counter is in milliseconds; the messages below get seconds.
    const double now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    std::shared_ptr<Shortcut> created;
    const int type = c.manager->getType();
    if (chosen == 1000)
    {
        c.manager->removeShortcuts(c.selected);
        return;
    }
    if (chosen == 1001)
    {
        if (c.selected.empty())
            return;
        // Copies the first selected shortcut and adds it to the collection its own index names; a
        // null copy or collection leaves everything as it was.
        if (auto copy = c.manager->duplicateShortcut(*c.selected.begin()))
            if (auto* collection = c.manager->getCollection(copy->getCollectionIndex()))
                collection->add(copy, true, false);
        return;
    }
    if (type == 2 && chosen >= 1 && chosen <= 3)
    {
        // JUCE counts MIDI channels from 1. The starting inputs are note 60 at full velocity,
        // controller 1 at value 0, and the pitch wheel at 0, its lowest position.
        juce::MidiMessage message = chosen == 1   ? juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(127))
                                    : chosen == 2 ? juce::MidiMessage::controllerEvent(1, 1, 0)
                                                  : juce::MidiMessage::pitchWheel(1, 0);
        message.setTimeStamp(0.0);
        created = c.manager->createAndAddShortcut(first, RawInputMessage(message), zk::Subtarget(subtarget), false);
    }
    else if (type == 4 && chosen == 1)
    {
        // The canonical path serves both as the shortcut's target and as the path in its message.
        const Path canonical = first.toCanonical();
        created = c.manager->createAndAddShortcut(canonical, RawInputMessage(canonical.getPath(), 1.0, now),
                                                  zk::Subtarget(subtarget), true);
    }
    else if (type == 8 && chosen == 1)
    {
        // Finds the channel after the highest one in use; gaps below it are not filled. An 8-bit
        // input on 4 gives 5, a 16-bit input on 7 also takes 8 and gives 9, and no DMX input gives
        // 0.
        int next = 0;
        for (const auto& s : c.manager->getShortcutCollection().getShortcuts())
        {
            const auto& input = s->getRawInput();
            if (input.getKind() != DMX)
                continue;
            const int last = input.getDmxChannel() + (input.isDmx16Bit() ? 1 : 0);
            next = std::max(next, last + 1);
        }
        const DmxInputMessage dmx("", 0, static_cast<uint16_t>(next), 255);
        created = c.manager->createAndAddShortcut(first, RawInputMessage(dmx, now), zk::Subtarget(subtarget), false);
    }
    // Creation may yield null, in which case the selection stays as it is.
    if (created)
        c.info->setSelection({ created }, true);
}

bool ParamShortcutComponent::keyPressed(const juce::KeyPress& key)
{
    // Returning false leaves the key to the parent components.
    if (!param || multipleShortcutComponent->getSelectedShortcuts().empty())
        return false;
    if (key.getKeyCode() != juce::KeyPress::backspaceKey && key.getKeyCode() != juce::KeyPress::deleteKey)
        return false;
    ShortcutMappingInfo* info = controller ? controller->getMappingInfo() : nullptr;
    if (info == nullptr || info->getMappingMode() == 0)
        return false;
    // This is the mapping info's whole selection, which may include shortcuts of other overlays.
    // The local copy stays unchanged while the manager removes them.
    const ShortcutSet selected = info->getSelection();
    if (ShortcutManager* manager = info->getActiveManager(); manager && !selected.empty())
        manager->removeShortcuts(selected);
    return true;
}

// The controller is looked up once, here. A container built before one exists keeps null, so it is
// not registered and its overlay has no controller either.
ParamShortcutComponentContainer::ParamShortcutComponentContainer()
    : controller(ParamShortcutComponentController::getInstanceIfExists())
{
}

ParamShortcutComponentContainer::~ParamShortcutComponentContainer()
{
    // Needs the controller, so it must run before the reference is dropped.
    unregister();
    controller.reset();
}

ParamShortcutComponent* ParamShortcutComponentContainer::createShortcutComponent(int shortcutTypes, int translationType,
                                                                                 int allowedTranslationTypes)
{
    // Once an overlay exists it is returned as it is and the arguments are ignored.
    if (component == nullptr)
    {
        component = new ParamShortcutComponent(controller, shortcutTypes, translationType, allowedTranslationTypes);
        // The controller now reaches the overlay through its own list, so the container need not
        // be asked again at the next mode change.
        unregister();
    }
    return component;
}

void ParamShortcutComponentContainer::registerWithController()
{
    if (!registered && controller)
    {
        controller->addContainer(*this);
        registered = true;
    }
}

void ParamShortcutComponentContainer::unregister()
{
    if (registered && controller)
        controller->removeContainer(*this);
    // Cleared in either case, so a repeated call does nothing more and registerWithController()
    // can add the container again.
    registered = false;
}

} // namespace qn
