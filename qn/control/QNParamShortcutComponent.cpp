#include "control/QNParamShortcutComponent.h"

#include <vector>

namespace qn {

namespace {

std::mutex& instanceLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<ParamShortcutComponentController>& instance()
{
    static std::shared_ptr<ParamShortcutComponentController> shared;
    return shared;
}

} // namespace

std::shared_ptr<ParamShortcutComponentController> ParamShortcutComponentController::getInstance()
{
    std::lock_guard<std::mutex> hold(instanceLock());
    if (!instance())
        instance() = std::make_shared<ParamShortcutComponentController>();
    return instance();
}

std::shared_ptr<ParamShortcutComponentController> ParamShortcutComponentController::getInstanceIfExists()
{
    std::lock_guard<std::mutex> hold(instanceLock());
    return instance();
}

void ParamShortcutComponentController::deleteInstance()
{
    std::shared_ptr<ParamShortcutComponentController> released;
    {
        std::lock_guard<std::mutex> hold(instanceLock());
        released.swap(instance());
    }
}

void ParamShortcutComponentController::setMappingMode(int newMode)
{
    if (newMode == mode)
        return;
    mode = newMode;
    // A holder that makes its overlay leaves the set while we walk it.
    const std::vector<ParamShortcutComponentContainer*> asked(containers.begin(), containers.end());
    for (auto* container : asked)
        if (containers.count(container) != 0)
            container->shortcutModeChanged();
}

ParamShortcutComponent::ParamShortcutComponent(std::shared_ptr<ParamShortcutComponentController> owner,
                                               int types, int translation, int allowedTranslations)
    : controller(std::move(owner)), shortcutTypes(types), translationType(translation),
      allowedTranslationTypes(allowedTranslations)
{
    setAlwaysOnTop(true);
    setWantsKeyboardFocus(true);
    setPaintingIsUnclipped(true);
    setSize(256, 21);
}

void ParamShortcutComponent::setParam(std::shared_ptr<zk::ParamBase> newParam, const zk::ComponentSubtarget& newSubtarget)
{
    param = std::move(newParam);
    subtarget = newSubtarget;
}

void ParamShortcutComponent::setBorderInsets(int left, int top, int right, int bottom)
{
    insets = juce::BorderSize<int>(top, left, bottom, right);
    updatePosition();
}

void ParamShortcutComponent::updatePosition()
{
    if (auto* parent = getParentComponent())
        setBounds(insets.subtractedFrom(parent->getLocalBounds()));
}

ParamShortcutComponentContainer::ParamShortcutComponentContainer()
    : controller(ParamShortcutComponentController::getInstanceIfExists())
{
}

ParamShortcutComponentContainer::~ParamShortcutComponentContainer()
{
    unregister();
    controller.reset();
}

ParamShortcutComponent* ParamShortcutComponentContainer::createShortcutComponent(int shortcutTypes, int translationType,
                                                                                 int allowedTranslationTypes)
{
    if (component == nullptr)
    {
        component = new ParamShortcutComponent(controller, shortcutTypes, translationType, allowedTranslationTypes);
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
    registered = false;
}

} // namespace qn
