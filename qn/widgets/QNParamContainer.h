#pragma once

#include "qn/control/QNParamShortcutComponent.h"
#include "qn/control/ZKSubtarget.h"
#include "core/ZKOptional.h"
#include "params/parameters/ZKParamBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qn {

// The mix-in that binds a parameter widget to one parameter: it follows a link to its target,
// listens to the parameter (by default on the asynchronous list, so changes arrive on the message
// thread), calls the widget's hooks and keeps the widget's shortcut overlay in step. The widget
// hands it a pointer to itself with setComponent. Message thread only.
class ParamContainer : public zk::ParamListener, public ParamShortcutComponentContainer
{
public:
    ParamContainer();
    ~ParamContainer() override;

    ParamContainer(const ParamContainer&) = delete;
    ParamContainer& operator=(const ParamContainer&) = delete;

    void setComponent(juce::Component* component) { owner = component; }
    juce::Component* getComponent() const { return owner; }

    // Detaches (with notification) first, every time.
    void setParam(std::shared_ptr<zk::ParamBase> param, std::shared_ptr<zk::ParamBase> source = {});
    void setParam(std::shared_ptr<zk::ParamBase> param, const zk::Subtarget& subtarget,
                  std::shared_ptr<zk::ParamBase> source = {});
    std::shared_ptr<zk::ParamBase> getParam() const { return param; }
    const std::shared_ptr<zk::ParamBase>& getSourceParam() const { return sourceParam; }
    bool isAttached() const { return attached; }

    void detachParam(bool notify);
    // The same, under the name the first widgets use.
    void releaseParam(bool notify) { detachParam(notify); }
    // Looks the lower-cased path up in the root collection, or creates a parameter for the
    // widget there. A parameter attached this way leaves the collection when it is detached.
    bool setParamByPath(const juce::String& path, bool createIfMissing);
    // A new parameter for the widget kind of the owner, named after the path without its "/"s,
    // or null. The caller owns it.
    zk::ParamBase* createParamForComponent(const juce::String& path) const;

    void setSubtarget(const zk::Subtarget& subtarget);
    zk::ComponentSubtarget getSubtarget() const;

    void setShortcutTypes(int mask);
    int getShortcutTypes() const { return shortcutTypes; }
    bool hasShortcutType(int bits) const { return (shortcutTypes & bits) != 0; }
    void setShortcutContext(int context) { shortcutContext = context; }
    int getShortcutContext() const { return shortcutContext; }
    void setShortcutContextIndex(int index) { shortcutContextIndex = index; }
    int getShortcutContextIndex() const { return shortcutContextIndex; }
    void setBorderInsets(int left, int top, int right, int bottom);

    void setListenToParam(bool listen) { listenToParam = listen; }
    void setAsyncNotifications(bool async) { asyncNotifications = async; }

    virtual void beforeParamUpdate() {}
    virtual void updateFromParam() {}
    // After updateFromParam, once a parameter is attached.
    virtual void paramAttached() {}
    virtual void paramDetached() {}
    void makeShortcutComponent() override;

protected:
    // A further parameter whose changes this holder hears (a button's text source); empty stops.
    void listenToAlso(std::shared_ptr<zk::ParamBase>& slot, std::shared_ptr<zk::ParamBase> parameter);

private:
    void updateShortcutComponent();

protected:

    juce::Component* owner = nullptr;
    int borderInsets[4] = { 0, 0, 0, 0 };
    bool registeredByPath = false;
    bool attached = false;
    int shortcutTypes = 15;
    std::shared_ptr<zk::ParamBase> param;
    std::shared_ptr<zk::ParamBase> sourceParam;
    int shortcutContext = -1;
    int shortcutContextIndex = -1;
    bool listenToParam = true;
    bool asyncNotifications = true;
    zk::optional<zk::ComponentSubtarget> subtargetOverride;
};

} // namespace qn
