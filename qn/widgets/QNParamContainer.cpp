/*
 * Binds a widget to one parameter by resolving a link to its target, registering as listener and
 * then running the widget's hooks in a fixed order. Each way of attaching goes through setParam,
 * which undoes the previous binding with detachParam before it looks at the new parameter. The
 * overlay pointer, the controller and the registration state come from the shortcut base class,
 * and the private shortcut update chooses between retargeting the overlay, building one and
 * registering. setComponent has to run first, because attaching does nothing without an owner.
 */
#include "qn/widgets/QNParamContainer.h"

#include "tarnel/coreext/ZKParamParamLink.h"
#include "core/ZKZenkit.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamEvent.h"
#include "params/parameters/ZKParamPixels.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNFontButton.h"
#include "qn/widgets/QNParamButton.h"
#include "qn/widgets/QNParamChoiceComboboxComponent.h"
#include "qn/widgets/QNParamHighLightComponent.h"
#include "qn/widgets/QNParamPixelsComponent.h"
#include "qn/widgets/QNParamRotaryComponent.h"
#include "qn/widgets/QNParamSliderBase.h"
#include "qn/widgets/QNParamStringLabelComponent.h"

#include <algorithm>

namespace qn {

namespace {

zk::ParamCollection* rootCollection()
{
    auto* root = zk::Zenkit::getInstanceWithoutCreating();
    return root != nullptr ? root->getParamCollection() : nullptr;
}

} // namespace

ParamContainer::ParamContainer() = default;

// Detaches without notification, since a virtual hook called from here would no longer reach the
// widget's override. The overlay is deleted only while it is still a child of the owner; otherwise
// the pointer is just dropped.
ParamContainer::~ParamContainer()
{
    detachParam(false);
    if (component != nullptr)
    {
        if (owner != nullptr && component->getParentComponent() == owner)
        {
            owner->removeChildComponent(component);
            delete component;
        }
        component = nullptr;
    }
}

void ParamContainer::setParam(std::shared_ptr<zk::ParamBase> newParam, std::shared_ptr<zk::ParamBase> source)
{
    detachParam(true);
    if (!newParam)
        return;
    if (auto* link = dynamic_cast<zk::ParamParamLink*>(newParam.get()))
    {
        // The link itself becomes the source unless the caller named one, so the overlay and the
        // default subtarget refer to the link while values come from its target. The target may be
        // null, hence the second check below.
        if (!source)
            source = newParam;
        newParam = link->getLinkedParam(false);
    }
    if (!newParam || owner == nullptr)
        return;

    param = std::move(newParam);
    sourceParam = std::move(source);
    if (listenToParam)
        param->addListener(*this, asyncNotifications);
    // The overlay is updated between the two hooks, and isAttached() still returns the old false
    // in both. It turns true just before paramAttached.
    beforeParamUpdate();
    updateShortcutComponent();
    updateFromParam();
    attached = true;
    paramAttached();
}

void ParamContainer::setParam(std::shared_ptr<zk::ParamBase> newParam, const zk::Subtarget& subtarget,
                              std::shared_ptr<zk::ParamBase> source)
{
    // Stored before attaching because the overlay asks for the subtarget during setParam. The
    // override stays in force for parameters set later.
    subtargetOverride = zk::ComponentSubtarget(subtarget);
    setParam(std::move(newParam), std::move(source));
}

void ParamContainer::detachParam(bool notify)
{
    if (param)
    {
        // This has to happen while param is still held. It applies to a parameter that was found
        // by path as well as to one created for the widget.
        if (registeredByPath)
            if (auto* collection = rootCollection())
                collection->removeParam(param);
        if (component != nullptr)
            component->setParam({}, zk::ComponentSubtarget());
        if (param->isListener(*this))
            param->removeListener(*this);
        param.reset();
    }
    // Only the parameter it was set for leaves the collection; a later setParam is the caller's.
    registeredByPath = false;
    // Runs even if nothing was bound, and after param was reset, so an override sees a null
    // getParam().
    if (notify)
        paramDetached();
    attached = false;
}

bool ParamContainer::setParamByPath(const juce::String& path, bool createIfMissing)
{
    if (owner == nullptr || path.isEmpty())
        return false;
    detachParam(true);
    auto* collection = rootCollection();
    if (collection == nullptr)
        return false;
    if (auto found = collection->findParamWithPath(path.toLowerCase().toStdString()))
    {
        setParam(found);
        // Set after setParam, whose own detach clears the flag.
        registeredByPath = true;
        return getParam() != nullptr;
    }
    if (!createIfMissing)
        return false;
    std::shared_ptr<zk::ParamBase> created(createParamForComponent(path));
    if (!created)
        return false;
    // Added before binding, because an overlay is built only for a parameter the root collection
    // already contains.
    collection->addParam(created, true);
    setParam(created);
    registeredByPath = true;
    return getParam() != nullptr;
}

// Chooses the parameter class by the owner's dynamic type; an owner that matches no branch gives
// null. A path "/Deck/Gain" yields the name "DeckGain", while setPath receives the path unchanged.
// A slider or rotary starts at 0.0 in the range 0.0 to 1.0.
zk::ParamBase* ParamContainer::createParamForComponent(const juce::String& path) const
{
    if (owner == nullptr)
        return nullptr;
    std::string name = path.toStdString();
    name.erase(std::remove(name.begin(), name.end(), '/'), name.end());
    zk::ParamBase* made = nullptr;
    // In the order of the table of widget kinds: the first match decides.
    if (dynamic_cast<ParamButton<QNTextButton>*>(owner) != nullptr
        || dynamic_cast<ParamButton<FontButton>*>(owner) != nullptr)
        made = new zk::ParamEvent(name);
    else if (dynamic_cast<ParamStateButtonComponent_t<juce::TextButton>*>(owner) != nullptr
             || dynamic_cast<ParamStateButtonComponent_t<FontButton>*>(owner) != nullptr
             || dynamic_cast<ParamHighLightComponent*>(owner) != nullptr)
        made = new zk::Param<bool>(name, false);
    else if (dynamic_cast<ParamBasicSliderComponent*>(owner) != nullptr
             || dynamic_cast<ParamRotaryComponent*>(owner) != nullptr)
        made = new zk::ParamRange(name, 0.0, zk::ValueRange<double>(0.0, 1.0));
    else if (dynamic_cast<ParamPixelsComponent*>(owner) != nullptr)
        made = new zk::ParamPixels(name);
    else if (dynamic_cast<ParamStringLabelComponent*>(owner) != nullptr)
        made = new zk::Param<std::string>(name, std::string());
    else if (dynamic_cast<ParamChoiceComboboxComponent*>(owner) != nullptr)
        made = new zk::ParamChoice<int>(name, 0, 0);
    if (made != nullptr)
        made->setPath(path.toStdString(), false);
    return made;
}

void ParamContainer::setSubtarget(const zk::Subtarget& subtarget)
{
    subtargetOverride = zk::ComponentSubtarget(subtarget);
    // A default change notice makes the widget read its value again under the new subtarget.
    if (param)
        valueChanged(*param, zk::ChangeInfo());
}

// An explicit override wins. Otherwise the source's kind decides if there is a source, else the
// parameter's: Phase for a range, Whole for the rest.
zk::ComponentSubtarget ParamContainer::getSubtarget() const
{
    if (subtargetOverride)
        return *subtargetOverride;
    const auto& of = sourceParam ? sourceParam : param;
    if (dynamic_cast<const zk::ParamRange*>(of.get()) != nullptr)
        return zk::ComponentSubtarget(zk::Subtarget(zk::Subtarget::Phase));
    return zk::ComponentSubtarget(zk::Subtarget(zk::Subtarget::Whole));
}

void ParamContainer::setShortcutTypes(int mask)
{
    if (controller)
    {
        // Registration changes only when the mask moves between zero and non-zero: going from 15
        // to 3 just stores the new mask, going from 15 to 0 unregisters. The old mask is needed
        // for this test, so it is overwritten last.
        if (registered && mask == 0 && shortcutTypes != 0)
            unregister();
        else if (!registered && param && mask != 0 && shortcutTypes == 0)
            registerWithController();
    }
    shortcutTypes = mask;
}

void ParamContainer::setBorderInsets(int left, int top, int right, int bottom)
{
    borderInsets[0] = left;
    borderInsets[1] = top;
    borderInsets[2] = right;
    borderInsets[3] = bottom;
    if (component != nullptr)
        component->setBorderInsets(left, top, right, bottom);
}

void ParamContainer::updateShortcutComponent()
{
    if (!controller)
        return;
    if (component != nullptr)
    {
        component->setParam(sourceParam ? sourceParam : param, getSubtarget());
        return;
    }
    if (controller->isMappingModeOn())
    {
        makeShortcutComponent();
        return;
    }
    if (shortcutTypes != 0 && param)
        registerWithController();
    else
        unregister();
}

void ParamContainer::makeShortcutComponent()
{
    if (!controller)
        return;
    auto* collection = rootCollection();
    // Without a shortcut type, a parameter or membership in the root collection there is no
    // overlay to build, and the registration is dropped instead. An overlay that already exists is
    // kept as it is.
    if (shortcutTypes != 0 && param && collection != nullptr && collection->containsParam(param))
    {
        if (component != nullptr)
            return;
        auto* overlay = createShortcutComponent(shortcutTypes, shortcutContext, shortcutContextIndex);
        overlay->setName("paramShortcutComponent");
        overlay->setBorderInsets(borderInsets[0], borderInsets[1], borderInsets[2], borderInsets[3]);
        if (owner != nullptr)
            owner->addChildComponent(overlay, -1);
        overlay->setParam(sourceParam ? sourceParam : param, getSubtarget());
        return;
    }
    unregister();
}

void ParamContainer::listenToAlso(std::shared_ptr<zk::ParamBase>& slot, std::shared_ptr<zk::ParamBase> parameter)
{
    // A slot holding the main parameter shares its single registration, so removing the listener
    // here would silence the main binding too. The isListener test below likewise prevents a
    // second registration.
    if (slot && slot != param && slot->isListener(*this))
        slot->removeListener(*this);
    slot = std::move(parameter);
    if (slot && !slot->isListener(*this))
        slot->addListener(*this, asyncNotifications);
}

} // namespace qn
