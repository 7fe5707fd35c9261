#pragma once

// Ties the "Start"/"End" editors of a settings panel's trim view to the play range of the item
// being converted, and keeps a remembered copy of that range which the panel's settings own, so
// the trim survives the panel being rebuilt: a new controller gives the remembered range to the
// item first, then shows it.
//
// The view may go before the controller: every use checks the weak handle. The range may be set
// on any thread (the player's commands, input messages); the listener only reads it there and
// posts the editor update to the message thread, through a weak reference to the controller.
// Everything else runs on the message thread.

#include "core/signals/ZKObserver.h"
#include "core/signals/ZKSignal.h"
#include "core/signals/ZKUsePtr.h"
#include "core/ZKOptional.h"
#include "animation/time/ZKFrameRate.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKValueRange.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace qn {
class TimestampView;
class TrimView;
} // namespace qn

namespace zk {
class ParamRange;
}

namespace media {
class Item;
}

namespace tarnel {

class TrimController : public zk::ParamListener
{
public:
    using Range = zk::optional<zk::ValueRange<double>>;

    // Where the remembered range is at the moment; null while its owner is gone, and then
    // only the item's range and the editors change.
    using RangeLocator = std::function<Range*()>;

    TrimController(zk::use_ptr<qn::TrimView> trimView, std::shared_ptr<media::Item> item, Range& rememberedRange);
    TrimController(zk::use_ptr<qn::TrimView> trimView, std::shared_ptr<media::Item> item,
                   RangeLocator rememberedRange);
    ~TrimController() override;

    TrimController(const TrimController&) = delete;
    TrimController& operator=(const TrimController&) = delete;

    // The editors usable (alpha 1) or not (alpha 0.5), while the view lives.
    void setTrimEnabled(bool enabled);
    // Re-reads the item's play range and frame rate into the editors and the remembered range.
    void attach();

    void stateChanged(zk::ParamBase& param, zk::ChangeInfo info) override;

    const zk::FrameRate& getFrameRate() const { return frameRate; }
    // Milliseconds of one frame; not finite for a rate without frames.
    double getFrameStep() const { return frameStep; }

    // Subscribed to by the settings panel; the controller itself never emits them.
    zk::Signal<double> startChanged{ zk::TTM_IMMEDIATE };
    zk::Signal<double> endChanged{ zk::TTM_IMMEDIATE };

private:
    enum class End
    {
        Start,
        Stop,
    };

    void commitText(End end, const std::string& text);
    void step(End end, double frames);
    // Sets one end of the range (the parameter clamps it), then shows and remembers what it holds.
    void setEnd(End end, double milliseconds);
    void showAndRemember(End end);
    void showRange(double start, double stop);
    void detachRange();
    void remember(const zk::ValueRange<double>& range);

    zk::use_ptr<qn::TrimView> trimView;
    zk::FrameRate frameRate{ 30, 1 };
    RangeLocator rememberedRange;
    std::shared_ptr<zk::ParamRange> rangeParam;
    // The parameter listened to, compared on the threads that change it.
    std::atomic<const zk::ParamBase*> listened{ nullptr };
    double frameStep = 1000.0 / 30.0;
    zk::Observer<TrimController> observer{ this };
    std::shared_ptr<media::Item> item;
    // What the posted editor updates hold: they run only while it lives.
    std::shared_ptr<TrimController*> alive;
};

} // namespace tarnel
