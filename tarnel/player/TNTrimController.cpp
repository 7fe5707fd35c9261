/*
 * Keeps two time editors, the item's play range and a remembered range in step, with the range
 * parameter deciding the values. An edit goes through setEnd into the parameter and is then read
 * back from it. Changes made elsewhere arrive in stateChanged, which posts the new range to the
 * message thread. When the item signals a change, attach drops the old parameter, re-reads the
 * frame rate and listens to the current one.
 */
#include "tarnel/player/TNTrimController.h"

#include "qn/widgets/QNTimeText.h"
#include "qn/widgets/QNTimestampView.h"
#include "qn/widgets/QNTrimView.h"
#include "tarnel/media/items/QNMediaItem.h"

#include "params/parameters/ZKParamRange.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <limits>

namespace tarnel {

// The locator keeps a reference, not a copy, so the remembered range must outlive this controller.
TrimController::TrimController(zk::use_ptr<qn::TrimView> view, std::shared_ptr<media::Item> mediaItem,
                               Range& remembered)
    : TrimController(std::move(view), std::move(mediaItem), RangeLocator([&remembered] { return &remembered; }))
{
}

TrimController::TrimController(zk::use_ptr<qn::TrimView> view, std::shared_ptr<media::Item> mediaItem,
                               RangeLocator remembered)
    : trimView(std::move(view)), rememberedRange(std::move(remembered)), item(std::move(mediaItem)),
      alive(std::make_shared<TrimController*>(this))
{
    setTrimEnabled(false);
    // Must come before attach(), which ends by overwriting the remembered range with the item's
    // own; in the other order the saved trim would be lost.
    if (Range* stored = rememberedRange ? rememberedRange() : nullptr; stored && *stored && item)
        if (const auto range = item->getRangeParam())
            range->setStartStopRange(**stored);
    attach();
    if (item)
        observer.when(item->changed).callMember(&TrimController::attach);
    if (qn::TrimView* trim = trimView.get())
    {
        if (qn::TimestampView* start = trim->startStamp.get())
        {
            observer.when(start->textEntered).call([this](std::string text) { commitText(End::Start, text); });
            observer.when(start->decrement).call([this] { step(End::Start, -1.0); });
            observer.when(start->increment).call([this] { step(End::Start, 1.0); });
        }
        if (qn::TimestampView* end = trim->endStamp.get())
        {
            observer.when(end->textEntered).call([this](std::string text) { commitText(End::Stop, text); });
            observer.when(end->decrement).call([this] { step(End::Stop, -1.0); });
            observer.when(end->increment).call([this] { step(End::Stop, 1.0); });
        }
    }
}

TrimController::~TrimController()
{
    // Unregister first, so that the parameter, which the item may keep alive, holds no listener to
    // a destroyed object.
    detachRange();
    observer.clear();
}

void TrimController::setTrimEnabled(bool enabled)
{
    if (qn::TrimView* trim = trimView.get())
        trim->setEditorsEnabled(enabled);
}

void TrimController::detachRange()
{
    // Cleared before the listener is removed, so a change arriving on another thread in between
    // already fails the comparison in stateChanged.
    listened.store(nullptr);
    if (rangeParam)
        rangeParam->removeListener(*this);
}

void TrimController::remember(const zk::ValueRange<double>& range)
{
    if (Range* stored = rememberedRange ? rememberedRange() : nullptr)
        *stored = range;
}

void TrimController::attach()
{
    detachRange();
    rangeParam = item ? item->getRangeParam() : nullptr;
    const auto& video = item ? item->getMediaInfo().video : zk::optional<media::MediaInfo::Video>();
    // Without video the rate is built from 0.0. At 25 frames per second one step is 1000 / 25 = 40
    // ms.
    frameRate = zk::FrameRate(video ? video->frameRate : 0.0);
    // A rate without frames gives no finite step; the step buttons then do nothing.
    frameStep = frameRate.numerator == 0 ? std::numeric_limits<double>::infinity() : frameRate.getFrameMilliseconds();
    // Without a range parameter the editors keep their last text and the remembered range stays as
    // it was.
    if (!rangeParam)
        return;
    const zk::ValueRange<double> range = rangeParam->getStartStopRange();
    showRange(range.min, range.max);
    // Set before registering, so that a change reported right after addListener is not rejected by
    // stateChanged.
    listened.store(rangeParam.get());
    rangeParam->addListener(*this, false);
    remember(range);
}

void TrimController::showRange(double start, double stop)
{
    qn::TrimView* trim = trimView.get();
    if (!trim)
        return;
    if (qn::TimestampView* startStamp = trim->startStamp.get())
        startStamp->setText(qn::formatTimeText(frameRate, false, start));
    if (qn::TimestampView* endStamp = trim->endStamp.get())
        endStamp->setText(qn::formatTimeText(frameRate, false, stop));
}

void TrimController::showAndRemember(End end)
{
    if (!rangeParam)
        return;
    // Read back rather than reuse the requested value, because the parameter may have clamped it.
    const zk::ValueRange<double> range = rangeParam->getStartStopRange();
    const double held = end == End::Start ? range.min : range.max;
    if (qn::TrimView* trim = trimView.get())
    {
        qn::TimestampView* stamp = end == End::Start ? trim->startStamp.get() : trim->endStamp.get();
        if (stamp)
            stamp->setText(qn::formatTimeText(frameRate, false, held));
    }
    Range* stored = rememberedRange ? rememberedRange() : nullptr;
    if (!stored)
        return;
    // With nothing remembered yet, one end alone makes no range, so both are stored; later only
    // the edited end changes.
    if (!*stored)
        *stored = range;
    else if (end == End::Start)
        (*stored)->min = held;
    else
        (*stored)->max = held;
}

void TrimController::setEnd(End end, double milliseconds)
{
    if (!rangeParam)
        return;
    if (end == End::Start)
        rangeParam->setStartValue(milliseconds);
    else
        rangeParam->setStopValue(milliseconds);
    showAndRemember(end);
}

void TrimController::commitText(End end, const std::string& text)
{
    // Text that does not parse, or gives a non-finite time, leaves the range alone, and
    // showAndRemember puts the held value back over what was typed.
    const auto [parsed, milliseconds] = qn::parseTimeText(frameRate, juce::String::fromUTF8(text.c_str()));
    if (parsed && std::isfinite(milliseconds))
        setEnd(end, milliseconds);
    else
        showAndRemember(end);
}

void TrimController::step(End end, double frames)
{
    if (!rangeParam || !std::isfinite(frameStep))
        return;
    // Steps from the parameter's value, not the editor's text: at 40 ms a frame, a start of 1000
    // decremented once is set to 960.
    const zk::ValueRange<double> range = rangeParam->getStartStopRange();
    setEnd(end, (end == End::Start ? range.min : range.max) + frames * frameStep);
}

void TrimController::stateChanged(zk::ParamBase& param, zk::ChangeInfo info)
{
    // Any thread: read the range now, touch the editors and the remembered range on the
    // message thread, and only while this controller lives.
    if (&param != listened.load() || info.stateChange != zk::StateChange_Ranges)
        return;
    // The cast holds because listened is only ever set from rangeParam. The range is copied here,
    // so the posted call needs neither the parameter nor this thread.
    const zk::ValueRange<double> range = static_cast<zk::ParamRange&>(param).getStartStopRange();
    const std::weak_ptr<TrimController*> weak = alive;
    juce::MessageManager::callAsync([weak, range] {
        const auto live = weak.lock();
        if (!live)
            return;
        TrimController& self = **live;
        self.showRange(range.min, range.max);
        self.remember(range);
    });
}

} // namespace tarnel
