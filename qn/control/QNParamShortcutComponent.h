#pragma once

// The least of the shortcut overlays that parameter widgets need so far: the controller keeps
// the mapping mode and the holders that want an overlay once the mode is on; the overlay keeps
// its parameter, subtarget and insets. Buttons, drawing and mapping come with the shortcut
// manager set. Message thread only.
#include "control/ZKSubtarget.h"
#include "params/parameters/ZKParamBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <mutex>
#include <set>

namespace qn {

class ParamShortcutComponent;
class ParamShortcutComponentContainer;

class ParamShortcutComponentController
{
public:
    // Creates the process-wide controller when none exists.
    static std::shared_ptr<ParamShortcutComponentController> getInstance();
    // The controller when one exists; never creates it.
    static std::shared_ptr<ParamShortcutComponentController> getInstanceIfExists();
    static void deleteInstance();

    int getMappingMode() const { return mode; }
    bool isMappingModeOn() const { return mode != 0; }
    // Asks every registered holder for its overlay when the mode changes.
    void setMappingMode(int newMode);

    void addContainer(ParamShortcutComponentContainer& container) { containers.insert(&container); }
    void removeContainer(ParamShortcutComponentContainer& container) { containers.erase(&container); }
    bool hasContainer(const ParamShortcutComponentContainer& container) const
    {
        return containers.count(const_cast<ParamShortcutComponentContainer*>(&container)) != 0;
    }

private:
    int mode = 0;
    std::set<ParamShortcutComponentContainer*> containers;
};

class ParamShortcutComponent : public juce::Component
{
public:
    ParamShortcutComponent(std::shared_ptr<ParamShortcutComponentController> controller, int shortcutTypes,
                           int translationType, int allowedTranslationTypes);

    void setParam(std::shared_ptr<zk::ParamBase> newParam, const zk::ComponentSubtarget& newSubtarget);
    const std::shared_ptr<zk::ParamBase>& getParam() const { return param; }
    const zk::ComponentSubtarget& getSubtarget() const { return subtarget; }

    void setShortcutTypes(int mask) { shortcutTypes = mask; }
    int getShortcutTypes() const { return shortcutTypes; }
    int getTranslationType() const { return translationType; }
    int getAllowedTranslationTypes() const { return allowedTranslationTypes; }

    void setBorderInsets(int left, int top, int right, int bottom);
    juce::BorderSize<int> getBorderInsets() const { return insets; }
    // The parent's bounds shrunk by the insets.
    void updatePosition();

    void parentSizeChanged() override { updatePosition(); }

private:
    std::shared_ptr<ParamShortcutComponentController> controller;
    int shortcutTypes;
    int translationType;
    int allowedTranslationTypes;
    juce::BorderSize<int> insets;
    std::shared_ptr<zk::ParamBase> param;
    zk::ComponentSubtarget subtarget;
};

class ParamShortcutComponentContainer
{
public:
    ParamShortcutComponentContainer();
    virtual ~ParamShortcutComponentContainer();

    ParamShortcutComponentContainer(const ParamShortcutComponentContainer&) = delete;
    ParamShortcutComponentContainer& operator=(const ParamShortcutComponentContainer&) = delete;

    // The existing overlay, or a new one; a holder with an overlay is no longer registered.
    ParamShortcutComponent* createShortcutComponent(int shortcutTypes, int translationType, int allowedTranslationTypes);
    void registerWithController();
    void unregister();

    // The controller's mode changed.
    virtual void shortcutModeChanged() = 0;

    ParamShortcutComponent* getShortcutComponent() const { return component; }
    bool isRegistered() const { return registered; }

protected:
    // Not deleted here: the widget holder removes it from its widget and deletes it.
    ParamShortcutComponent* component = nullptr;
    std::shared_ptr<ParamShortcutComponentController> controller;
    bool registered = false;
};

} // namespace qn
