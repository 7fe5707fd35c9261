#pragma once

#include "control/ZKSubtarget.h"
#include "params/parameters/ZKParamBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qn {

// The mix-in that binds a widget to one parameter: it resolves a link to its target, listens to
// the parameter (on its asynchronous list, so changes arrive on the message thread) and calls the
// widget's hooks when a parameter arrives or leaves. Message thread only.
//
// Least form: the input-shortcut overlay, attaching by path and the shortcut settings come with
// the widget parameter holder's own item.
class ParamContainer : public zk::ParamListener
{
public:
    ParamContainer() = default;
    ~ParamContainer() override;

    ParamContainer(const ParamContainer&) = delete;
    ParamContainer& operator=(const ParamContainer&) = delete;

    void setComponent(juce::Component* component) { owner = component; }
    juce::Component* getComponent() const { return owner; }

    // Detaches (with notification), then attaches the parameter, or a link's target with the link
    // as source; nothing is attached without an owner or a parameter.
    void setParam(std::shared_ptr<zk::ParamBase> parameter, std::shared_ptr<zk::ParamBase> source = {});
    void setParam(std::shared_ptr<zk::ParamBase> parameter, const zk::Subtarget& subtarget,
                  std::shared_ptr<zk::ParamBase> source = {});
    // Binds the parameter at the path in the root collection; a missing one is made for the
    // widget when allowed, added to the collection and bound. False when nothing was bound.
    bool setParamByPath(const juce::String& path, bool createIfMissing);
    // A new parameter of the kind that suits the widget, named by the path without its "/"s and
    // placed at the path; null without a widget or for a widget of no listed kind. The caller
    // owns the result.
    zk::ParamBase* createParamForComponent(const std::string& path) const;
    std::shared_ptr<zk::ParamBase> getParam() const { return param; }
    // Also removes from the root collection a parameter this holder made for a path.
    void detachParam(bool notify);
    // The same, under the name the first widgets use.
    void releaseParam(bool notify) { detachParam(notify); }

    // Stored; an attached widget is told through valueChanged so it redraws.
    void setSubtarget(const zk::Subtarget& subtarget);
    // The one set, else type 5 for a range and 0 for anything else (of the source when set).
    zk::ComponentSubtarget getSubtarget() const;

    bool isAttached() const { return attached; }

protected:
    virtual void beforeParamUpdate() {}
    virtual void updateFromParam() {}
    // After updateFromParam, once a parameter is attached.
    virtual void paramAttached() {}
    virtual void paramDetached() {}

    // A further parameter whose changes this holder hears (a button's text source); empty stops.
    void listenToAlso(std::shared_ptr<zk::ParamBase>& slot, std::shared_ptr<zk::ParamBase> parameter);

    juce::Component* owner = nullptr;
    bool attached = false;
    std::shared_ptr<zk::ParamBase> param;
    std::shared_ptr<zk::ParamBase> sourceParam;
    bool listenToParam = true;
    bool asyncNotifications = true;
    zk::optional<zk::ComponentSubtarget> subtargetOverride;
    bool registeredByPath = false;
};

} // namespace qn
