#pragma once

#include "core/tasks/ZKTaskHandle.h"
#include "qn/widgets/QNParamContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>

namespace zk {
class Pixels;
}

namespace qn {

// Shows the image of a pixels parameter, converted on a worker thread and fitted by the
// placement; a disabled parameter greys it. The picture is replaced and drawn only under
// imageLock, and detaching or destruction wait for a running conversion, so the component never
// outlives one.
class ParamPixelsComponent : public juce::Component, public ParamContainer, public juce::AsyncUpdater
{
public:
    ParamPixelsComponent();
    ~ParamPixelsComponent() override;

    // juce::RectanglePlacement flags; 256 (only reduce in size, centred) at first.
    void setPlacement(int flags);
    int getPlacement() const { return placement; }

    void paint(juce::Graphics& g) override;

    void paramAttached() override;
    void paramDetached() override;
    // Stops the pending conversion and starts one for the bound pixels parameter; the
    // component's enabled state follows the parameter's in any case.
    virtual void updateImage();
    void valueChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;
    void stateChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;
    void handleAsyncUpdate() override;

protected:
    // The worker's conversion into a new image.
    virtual bool convertPixels(const zk::Pixels& pixels, juce::Image& into, bool swapRedAndBlue);

private:
    // Takes the pending conversion off its queue, or waits for it when it runs.
    void stopConversion();

    juce::Image image;
    std::mutex imageLock;
    bool convertFlag = true;
    int placement = juce::RectanglePlacement::onlyReduceInSize;
    zk::TaskHandle convertTask;
};

} // namespace qn
