#pragma once

#include "params/parameters/ZKParamBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qn {

// The mix-in that binds a widget to one parameter: it registers the widget on the parameter's
// asynchronous listener list, so changes reach it on the message thread, and calls its hooks
// when a parameter arrives or leaves. This form binds by pointer only; links, paths, subtargets
// and the shortcut overlay come with the widget parameter holder.
class ParamContainer : public zk::ParamListener
{
public:
    ParamContainer() = default;
    ~ParamContainer() override;

    ParamContainer(const ParamContainer&) = delete;
    ParamContainer& operator=(const ParamContainer&) = delete;

    // Nothing is attached while the widget is unset.
    void setComponent(juce::Component* component) { owner = component; }
    juce::Component* getComponent() const { return owner; }

    // Releases the old parameter first; an empty one leaves the widget unbound.
    void setParam(std::shared_ptr<zk::ParamBase> param, std::shared_ptr<zk::ParamBase> displayParam = {});
    // Also removes from the root collection a parameter this holder made for a path.
    void releaseParam(bool notify);
    // Binds the parameter at the path in the root collection; a missing one is made for the
    // widget when allowed, added to the collection and bound. False when nothing was bound.
    bool setParamByPath(const juce::String& path, bool createIfMissing);
    // A new parameter of the kind that suits the widget, named by the path without its "/"s and
    // placed at the path; null without a widget or for a widget of no listed kind. The caller
    // owns the result.
    zk::ParamBase* createParamForComponent(const std::string& path) const;
    std::shared_ptr<zk::ParamBase> getParam() const { return param; }

    virtual void paramAttached() {}
    virtual void paramDetached() {}

private:
    juce::Component* owner = nullptr;
    std::shared_ptr<zk::ParamBase> param;
    std::shared_ptr<zk::ParamBase> sourceParam;
    bool registeredByPath = false;
};

} // namespace qn
