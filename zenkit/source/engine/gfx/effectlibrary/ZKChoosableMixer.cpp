/*
 * Lets a user pick a blend mixer from the registered render-pass kinds and holds the one instance
 * made from that choice. A change of the choice is noticed through the poller and turned into a
 * mixer by resolveMixer, either at once on the render thread or in the next update. Choice value 0
 * means no mixer, 1 means a random one, and other values are hashed ids of kinds. When a kind is
 * unregistered or its saved settings find no matching mixer, the settings wait as a pending node
 * for a later mixer. One lock guards mixer, pending node and pool; methods that hold it call
 * others that take it again, so it must be re-entrant.
 */
#include "gfx/effectlibrary/ZKChoosableMixer.h"

#include "core/text/ZKHash.h"
#include "core/threads/ZKThread.h"
#include "core/ZKZenkit.h"
#include "gfx/ZKGfxObjectManager.h"
#include "params/parameters/ZKParamView.h"
#include "params/xml/ZKXmlTools.h"
#include "ZKMixer.h"

#include <cstdlib>


namespace zk {

// Any bit of 5 in the required capabilities turns transition mode on: 4 or 1 does, 2 alone does
// not. In that mode the list has no entry for value 0.
ChoosableMixer::ChoosableMixer(const std::string& name, bool random, MixerCaps requiredCapabilities)
    : XmlCapable("ChoosableMixer", name),
      manager(Zenkit::getInstanceWithoutCreating() ? Zenkit::getInstanceWithoutCreating()->getRenderPassManager()
                                                   : nullptr),
      requiredCaps(requiredCapabilities),
      params(std::make_shared<ParamContainer>("Params", true)),
      choice(std::make_shared<Choice>("Blend Mode", 0ull, 0ull)), transitionMode((requiredCapabilities & 5u) != 0),
      allowRandom(random)
{
    choice->enableAnimation(false);
    repopulateMixerChoice();
    choice->setValue(0ull, ValueChangeInfo(ChangeType_Silent));
    params->addParam(choice, false);
    poller.setObject(choice);

    ParamView view(style::ControlType(2));
    if (allowRandom)
    {
        std::vector<uint32_t> mixers, randoms;
        for (size_t i = 0; i < choice->getNumChoices(); ++i)
            (choice->getNameOfChoice(i) == "Random" ? randoms : mixers).push_back(uint32_t(i));
        view = view.with<style::show_disabled_options>(false);
        view.setChoiceSeparatedSections({ mixers, randoms });
    }
    view = view.with<style::text_option_not_available>("Missing")
               .with<style::unavailable_color>(Color(1.0f, 0.0f, 0.0f, 195.0f / 255.0f));
    params->setViewForParam(std::static_pointer_cast<ParamBase>(choice), view, false);
    // Taken after the choice has its initial value and view, since clear returns to this state.
    params->pushCurrentStateAsDefault();
    if (manager)
        manager->addListener(*this, false);
}

ChoosableMixer::~ChoosableMixer()
{
    if (manager)
        manager->removeListener(*this);
}

void ChoosableMixer::repopulateMixerChoice()
{
    std::string noMixerName;
    bool noMixerEnabled = true;
    // The name and enabled flag given by setupNoMixerOption live only in this entry, so they are
    // saved before the list is cleared and put back below.
    for (const Choice::Choice& entry : choice->getChoices())
        if (entry.value == 0)
        {
            noMixerName = entry.getName();
            noMixerEnabled = entry.enabled;
            break;
        }
    choice->clearChoices();
    if (manager)
        manager->populateChoiceWithExtensions(*choice, [this](const RenderPassExtension& extension) {
            // One shared capability bit is enough for a kind to be listed; it need not have all
            // the required ones.
            return extension.getCategory() == RENDER_PASS_CATEGORY_MIXER &&
                   (uint32_t(extension.getMixerCaps()) & requiredCaps) != 0;
        });
    if (!transitionMode)
    {
        choice->insertChoice(0, noMixerName, 0ull, noMixerEnabled, true);
        // An entry made without a name takes its node name; this one stays unnamed until set up.
        choice->getChoiceByIndex(0)->setName(noMixerName, false);
    }
    if (allowRandom)
    {
        // Clamped for an empty list, where the only valid position is 0.
        const size_t at = std::min<size_t>(1, choice->getNumChoices());
        choice->insertChoice(at, "Random", 1ull, true, true);
        choice->getChoiceByIndex(at)->shortName = "RND";
    }
    choice->stateChanged(ChangeInfo(StateChange_Choices, -1.0));
}

void ChoosableMixer::setupNoMixerOption(const std::string& name, bool enabled, bool showDisabledOptions)
{
    // The index is negative in transition mode, which has no such entry; then only the view is
    // changed.
    const int64_t index = choice->getChoiceIndexByValue(0ull);
    if (index >= 0)
    {
        Choice::Choice* entry = choice->getChoiceByIndex(size_t(index));
        entry->setName(name, false);
        entry->enabled = enabled;
    }
    if (ParamView* view = getMixerChoiceParamView())
        params->setViewForParam(std::static_pointer_cast<ParamBase>(choice),
                                view->with<style::show_disabled_options>(showDisabledOptions), false);
}

// Falls back to the entry named "Add" when the wanted one is unknown, and leaves the choice alone
// if that is absent too. On other threads than the render thread only the value changes here, and
// the mixer follows in update.
void ChoosableMixer::selectByValueOrAdd(const Choice::Choice* entry)
{
    if (!entry)
        entry = choice->getChoiceByName("Add");
    if (!entry)
        return;
    choice->setValue(entry->value, ValueChangeInfo());
    resolveIfOnRenderThread();
}

void ChoosableMixer::chooseMixer(const std::string& name)
{
    selectByValueOrAdd(choice->getChoiceByName(name));
}

void ChoosableMixer::chooseMixerByExtensionId(const std::string& uniqueId)
{
    // Kinds are listed under the hash of their unique id, so the id is hashed the same way to find
    // its entry.
    const int64_t index = choice->getChoiceIndexByValue(hashFromString(uniqueId));
    selectByValueOrAdd(index >= 0 ? choice->getChoiceByIndex(size_t(index)) : nullptr);
}

void ChoosableMixer::resolveIfOnRenderThread()
{
    if (!Thread::isThisRenderThread())
        return;
    ScopedLock lock(locked.lock);
    if (poller.hasChanged())
        resolveMixer();
}

// An unknown name changes nothing. The name is kept besides the choice's default value because
// clear selects by it again after restoring the parameters.
void ChoosableMixer::setDefaultMixer(const std::string& name)
{
    const Choice::Choice* entry = choice->getChoiceByName(name);
    if (!entry)
        return;
    choice->setDefaultValue(entry->value);
    defaultMixerName = name;
}

void ChoosableMixer::clear()
{
    params->toDefaultState();
    if (!defaultMixerName.empty())
        chooseMixer(defaultMixerName);
}

ParamView* ChoosableMixer::getMixerChoiceParamView()
{
    return params->getViewForParam(static_cast<const ParamBase&>(*choice));
}

// The returned pointer keeps the mixer alive even if another one replaces it here meanwhile.
std::shared_ptr<Mixer> ChoosableMixer::getMixer() const
{
    ScopedLock lock(locked.lock);
    return locked.mixer;
}

std::shared_ptr<ParamContainer> ChoosableMixer::getMixerParams() const
{
    ScopedLock lock(locked.lock);
    return locked.mixer ? locked.mixer->getParams() : nullptr;
}

// The node lives in the pool of this object and is valid only until extensionRemoved or
// readStateDerived clears that pool.
const XmlNode* ChoosableMixer::getPendingMixerState() const
{
    ScopedLock lock(locked.lock);
    return locked.pendingState;
}

// Call with the lock held. The mixer is reset before the listeners run, so one that calls getMixer
// already gets null; without a held mixer nobody is notified.
void ChoosableMixer::dropMixer(bool notify)
{
    if (!locked.mixer)
        return;
    locked.mixer.reset();
    if (notify)
    {
        callListeners(&ChoosableMixerListener::mixerChanged, CallType::standard);
        pathChanged();
    }
}

void ChoosableMixer::resolveMixer()
{
    ScopedLock lock(locked.lock);
    switch (choice->getValue())
    {
    case 0: dropMixer(true); break;
    case 1: pickRandomMixerIfNeeded(); break;
    default:
        // A value no entry has, or a kind the manager does not know: a held mixer stays.
        if (choice->getChoiceIndexByValue(choice->getValue()) >= 0)
            holdMixerOf(choice->getValue(), true);
        break;
    }
}

// Makes a mixer of the given kind and puts it in place of the held one. The old mixer is replaced
// only after the new one exists, so a failure returns false and keeps it. The manager's lock is
// taken inside this object's lock; taking them in the opposite order elsewhere could deadlock.
bool ChoosableMixer::holdMixerOf(uint64_t hashedId, bool hideOpacity)
{
    ScopedLock lock(locked.lock);
    if (!manager)
        return false;
    RenderPassPtr made;
    {
        // The kind stays registered while it makes the mixer.
        ScopedLock managerLock(manager->getLock());
        if (RenderPassExtension* extension = manager->getExtensionByHashedUniqueId(hashedId))
            made = extension->createMixer();
    }
    Mixer* mixer = dynamic_cast<Mixer*>(made.get());
    if (!mixer)
        return false;
    // Ownership moves to the shared pointer, whose deleter hands the mixer to the GPU-object
    // manager. If the cast failed, made still owns the object and disposes of it.
    made.release();
    locked.mixer = std::shared_ptr<Mixer>(mixer, [](Mixer* m) { GfxObject::deleteUsingManager(m); });
    mixer->setParamsArePublic(true);
    mixer->enableTransitionMode(transitionMode);
    mixer->setPath(mixerPath(), false);
    if (hideOpacity)
        if (const ParamContainer::ParamPtr opacity = mixer->getParams()->getParamByName("Opacity", false))
        {
            const ParamView* current = mixer->getParams()->getViewForParam(opacity);
            // Starting from the current view keeps its other styles when the visibility is
            // replaced.
            const ParamView base = current ? *current : ParamView();
            mixer->getParams()->setViewForParam(opacity, base.with<style::visibility>(style::Visibility(1)), false);
        }
    // Listeners run with the lock held and find the new mixer already configured and with its path
    // set.
    callListeners(&ChoosableMixerListener::mixerChanged, CallType::standard);
    pathChanged();
    return true;
}

// Does nothing unless the choice is at value 1, so start can call it every time. The mixer's
// Opacity view is left as it is, unlike for a mixer the user picked.
void ChoosableMixer::pickRandomMixerIfNeeded()
{
    ScopedLock lock(locked.lock);
    if (choice->getValue() != 1)
        return;
    // A pick draws one of the entries after the no-mixer and random ones: with fewer than three
    // entries there is nothing to draw (no division by zero).
    const size_t n = choice->getNumChoices();
    if (n < 3)
        return;
    // With 5 entries and a random number of 7 this gives 2 + 7 % 3 = 3; the result lies between 2
    // and n - 1.
    const size_t index = 2 + size_t(std::rand()) % (n - 2);
    holdMixerOf(choice->getChoiceByIndex(index)->value, false);
}

// Only the list is rebuilt here. If no mixer is held, the next update tries to resolve again and
// so picks up a chosen kind that has just arrived.
void ChoosableMixer::extensionAdded(std::shared_ptr<RenderPassExtension> extension)
{
    if (extension && extension->getCategory() == RENDER_PASS_CATEGORY_MIXER)
        repopulateMixerChoice();
}

void ChoosableMixer::extensionRemoved(std::shared_ptr<RenderPassExtension> extension)
{
    if (!extension || extension->getCategory() != RENDER_PASS_CATEGORY_MIXER)
        return;
    {
        ScopedLock lock(locked.lock);
        if (locked.mixer && locked.mixer->getUniqueId() == extension->getUniqueId())
        {
            // Kept for the kind's return: the next resolve hands it to the new mixer.
            locked.pendingState = nullptr;
            locked.pool.clear();
            // The state is written before the mixer is let go. The old pending node points into
            // the pool, so it was forgotten before the pool was cleared.
            locked.pendingState = locked.mixer->writeState(locked.pool, false);
            locked.mixer.reset();
        }
    }
    repopulateMixerChoice();
}

void ChoosableMixer::start(double phase, const TimeUnit& at, const TimeUnit& end)
{
    ScopedLock lock(locked.lock);
    // With the random choice each start draws anew, so the mixer may differ from one transition to
    // the next.
    pickRandomMixerIfNeeded();
    if (locked.mixer)
        locked.mixer->start(phase, at, end);
}

bool ChoosableMixer::update(const TimeInfo& info)
{
    ScopedLock lock(locked.lock);
    params->update(info);
    // Without a mixer every update tries again, which covers kinds registered after they were
    // chosen. It returns false for as long as none can be made.
    if (poller.hasChanged() || !locked.mixer)
    {
        resolveMixer();
        if (!locked.mixer)
            return false;
        if (locked.pendingState)
        {
            // Read once and then forgotten, so later updates do not overwrite changes made since.
            // The node's memory stays in the pool until the next clear.
            locked.mixer->readState(locked.pendingState, false);
            locked.pendingState = nullptr;
        }
    }
    return locked.mixer->update(info);
}

void ChoosableMixer::stop(const TimeUnit&)
{
    ScopedLock lock(locked.lock);
    if (locked.mixer)
        locked.mixer->stop(TimeUnit::now());
}

// Frees the mixer's resources but keeps the mixer itself held, so the choice does not have to be
// resolved again.
void ChoosableMixer::release()
{
    ScopedLock lock(locked.lock);
    if (!locked.mixer)
        return;
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    if (GfxObjectManager* manager = root ? root->getGfxObjectManager() : nullptr)
        manager->safeRelease(locked.mixer);
    else
        locked.mixer->release();
}

// For a path of "/deck" this gives "/deck/mixer", used for the mixer and as the parent path of the
// choice.
std::string ChoosableMixer::mixerPath() const
{
    return getPath() + "/mixer";
}

void ChoosableMixer::pathChanged()
{
    ScopedLock lock(locked.lock);
    choice->setPathByParent(mixerPath(), choice->getName());
    if (locked.mixer)
        locked.mixer->setPath(mixerPath(), false);
}

XmlNode* ChoosableMixer::writeStateDerived(XmlPool& pool, bool force)
{
    ScopedLock lock(locked.lock);
    XmlNode* element = createElement(pool);
    params->appendAndWrite(element, pool, force);
    // A pending state is written in place of a missing mixer, so saving while its kind is
    // unregistered does not lose the settings. It is cloned because its strings and nodes belong
    // to this object's pool, which may be cleared before the written document is gone.
    if (locked.mixer)
        locked.mixer->appendAndWrite(element, pool, force);
    else if (locked.pendingState)
        element->append_node(cloneNodeWithoutSharingResources(pool, locked.pendingState));
    return element;
}

void ChoosableMixer::readStateDerived(const XmlNode* node)
{
    ScopedLock lock(locked.lock);
    // The parameters are read first, so the choice already has its saved value when a later update
    // resolves the mixer.
    findAndRead(node, *params);
    // A held mixer that finds its own element takes the settings directly; otherwise the saved
    // node is kept for update to apply.
    if (locked.mixer && findAndRead(node, *locked.mixer))
        return;
    const XmlNode* saved = node->first_node("RenderPass");
    if (!saved)
        return;
    // The pool holds only the pending state: the previous one can go.
    locked.pendingState = nullptr;
    locked.pool.clear();
    // Copied with its strings, because the document it came from may be freed before an update
    // reads it.
    locked.pendingState = cloneNodeWithoutSharingResources(locked.pool, saved);
}

} // namespace zk
