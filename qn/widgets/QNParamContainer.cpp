#include "widgets/QNParamContainer.h"

#include "coreext/ZKParamParamLink.h"
#include "core/ZKZenkit.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamEvent.h"
#include "widgets/QNFontButton.h"
#include "widgets/QNParamButton.h"
#include "widgets/QNParamChoiceComboboxComponent.h"
#include "widgets/QNParamHighLightComponent.h"
#include "widgets/QNParamRotaryComponent.h"
#include "widgets/QNParamSliderBase.h"
#include "widgets/QNParamStringLabelComponent.h"

#include <algorithm>

namespace qn {

ParamContainer::~ParamContainer()
{
    detachParam(false);
}

void ParamContainer::setParam(std::shared_ptr<zk::ParamBase> parameter, std::shared_ptr<zk::ParamBase> source)
{
    detachParam(true);
    if (!parameter)
        return;
    if (auto* link = dynamic_cast<zk::ParamParamLink*>(parameter.get()))
    {
        if (!source)
            source = parameter;
        parameter = link->getLinkedParam(false);
    }
    if (!parameter || owner == nullptr)
        return;
    param = std::move(parameter);
    sourceParam = std::move(source);
    if (listenToParam)
        param->addListener(*this, asyncNotifications);
    beforeParamUpdate();
    updateFromParam();
    attached = true;
    paramAttached();
}

void ParamContainer::setParam(std::shared_ptr<zk::ParamBase> parameter, const zk::Subtarget& subtarget,
                              std::shared_ptr<zk::ParamBase> source)
{
    subtargetOverride = zk::ComponentSubtarget(subtarget);
    setParam(std::move(parameter), std::move(source));
}

void ParamContainer::detachParam(bool notify)
{
    if (param)
    {
        if (param->isListener(*this))
            param->removeListener(*this);
        if (registeredByPath)
            if (auto* root = zk::Zenkit::getInstanceWithoutCreating())
                if (auto* collection = root->getParamCollection())
                    collection->removeParam(param);
        param.reset();
    }
    registeredByPath = false;
    if (notify)
        paramDetached();
    attached = false;
}

void ParamContainer::setSubtarget(const zk::Subtarget& subtarget)
{
    subtargetOverride = zk::ComponentSubtarget(subtarget);
    if (param)
        valueChanged(*param, zk::ChangeInfo());
}

zk::ComponentSubtarget ParamContainer::getSubtarget() const
{
    if (subtargetOverride)
        return *subtargetOverride;
    const zk::ParamBase* basis = sourceParam ? sourceParam.get() : param.get();
    return zk::ComponentSubtarget(
        zk::Subtarget(dynamic_cast<const zk::ParamRange*>(basis) != nullptr ? zk::Subtarget::Phase : zk::Subtarget::Whole));
}

void ParamContainer::listenToAlso(std::shared_ptr<zk::ParamBase>& slot, std::shared_ptr<zk::ParamBase> parameter)
{
    if (slot && slot != param && slot->isListener(*this))
        slot->removeListener(*this);
    slot = std::move(parameter);
    if (slot && !slot->isListener(*this))
        slot->addListener(*this, asyncNotifications);
}

bool ParamContainer::setParamByPath(const juce::String& path, bool createIfMissing)
{
    releaseParam(true);
    auto* root = zk::Zenkit::getInstanceWithoutCreating();
    auto* collection = root != nullptr ? root->getParamCollection() : nullptr;
    if (collection == nullptr || owner == nullptr)
        return false;
    const std::string text = path.toStdString();
    std::shared_ptr<zk::ParamBase> found = collection->findParamWithPath(text);
    bool made = false;
    if (!found && createIfMissing)
    {
        found.reset(createParamForComponent(text));
        if (!found)
            return false;
        collection->addParam(found, true);
        made = true;
    }
    if (!found)
        return false;
    setParam(found);
    registeredByPath = made && getParam() == found;
    return getParam() == found;
}

zk::ParamBase* ParamContainer::createParamForComponent(const std::string& path) const
{
    if (owner == nullptr)
        return nullptr;
    std::string name = path;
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
    else if (dynamic_cast<ParamStringLabelComponent*>(owner) != nullptr)
        made = new zk::Param<std::string>(name, std::string());
    else if (dynamic_cast<ParamChoiceComboboxComponent*>(owner) != nullptr)
        made = new zk::ParamChoice<int>(name, 0, 0);
    if (made != nullptr)
        made->setPath(path, false);
    return made;
}

} // namespace qn
