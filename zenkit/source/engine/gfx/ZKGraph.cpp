/*
 * Keeps a queue of stamped values and turns it into screen geometry at draw time. Adders append at
 * the back under the spin lock; the drawing methods hold the same lock, drop from the front what
 * has left the time window, then map age to x and, for the value plots, value to y. The private
 * drawing helpers take no lock themselves and count on their caller holding it. The value scale
 * comes from resolveMinMax and then followRange, whose stored result carries over from one draw to
 * the next.
 */
#include "gfx/ZKGraph.h"

#include "animation/ZKTime.h"
#include "core/text/ZKStringUtils.h"
#include "gfx/fonts/ZKFont.h"
#include "gfx/renderer/ZKRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zk {

Graph::Graph(float timeWindowSeconds, Clock clockMs, const FrameClock* frames)
    : timeWindow(timeWindowSeconds), clock(std::move(clockMs)), frameClock(frames)
{
}

Graph::~Graph() = default;

double Graph::nowSeconds() const
{
    // Both clocks count milliseconds, so a reading of 2500 becomes 2.5 seconds.
    return (clock ? clock() : getTickCount()) * 0.001;
}

Graph::Entry Graph::makeEntry(float value, const char* label) const
{
    // The time stays 0 here; each caller fills it in before pushing the entry.
    Entry entry{ 0.0, value, PoolString<1024, kLabelBytes>(label), {} };
    // A label of 31 characters leaves longLabel empty, while one of 32 gets the heap copy, which
    // text() then prefers.
    if (keepLongLabels && label && std::strlen(label) >= kLabelBytes)
        entry.longLabel = label;
    return entry;
}

void Graph::addEntry(float value, const char* label)
{
    // The label's pooled buffer is taken outside the lock.
    Entry entry = makeEntry(value, label);
    ScopedLockT<SpinLock> guard(lock);
    // Stamped under the lock, so that the order of the queue matches the order of the stamps even
    // when several threads add at once. Expiry depends on that order.
    entry.time = nowSeconds();
    entries.push_back(std::move(entry));
}

// The entry goes to the back whatever its time, without sorting. Callers should pass times that do
// not decrease, because expiry looks only at the front and an older entry behind a younger one
// stays until that one goes.
void Graph::addEntryAt(double timeSeconds, float value, const char* label)
{
    Entry entry = makeEntry(value, label);
    entry.time = timeSeconds;
    ScopedLockT<SpinLock> guard(lock);
    entries.push_back(std::move(entry));
}

void Graph::clear()
{
    std::deque<Entry> gone;
    {
        ScopedLockT<SpinLock> guard(lock);
        // Only the swap happens under the lock; the entries, with their label buffers, are
        // destroyed after it is free again.
        gone.swap(entries);
    }
}

void Graph::setMinMax(float minimum, float maximum)
{
    fixedMinimum = minimum;
    fixedMaximum = maximum;
}

void Graph::getMinMax(float& minimum, float& maximum) const
{
    minimum = fixedMinimum;
    maximum = fixedMaximum;
}

void Graph::getMinMaxEntryValues(float& minimum, float& maximum) const
{
    ScopedLockT<SpinLock> guard(lock);
    if (entries.empty())
    {
        minimum = kUnsetMinimum;
        maximum = kUnsetMaximum;
        return;
    }
    // From the first entry, not from the unset values: the unset maximum is a tiny positive
    // number, above any entry of 0 or less.
    minimum = maximum = entries.front().value;
    for (const Entry& entry : entries)
    {
        minimum = std::min(minimum, entry.value);
        maximum = std::max(maximum, entry.value);
    }
}

size_t Graph::getNumEntries() const
{
    ScopedLockT<SpinLock> guard(lock);
    return entries.size();
}

std::pair<size_t, float> Graph::getAverage() const
{
    ScopedLockT<SpinLock> guard(lock);
    if (entries.empty())
        return { 0, 0.0f };
    double sum = 0.0;
    for (const Entry& entry : entries)
        sum += entry.value;
    return { entries.size(), static_cast<float>(sum / static_cast<double>(entries.size())) };
}

void Graph::removeExpiredLocked(double now)
{
    // An entry exactly as old as the window stays. With a window of 5 and now at 12, a time of 7.0
    // is kept and 6.9 is dropped.
    while (!entries.empty() && entries.front().time < now - static_cast<double>(timeWindow))
        entries.pop_front();
}

void Graph::removeExpired()
{
    ScopedLockT<SpinLock> guard(lock);
    removeExpiredLocked(nowSeconds());
}

float Graph::getDisplayedRange() const
{
    ScopedLockT<SpinLock> guard(lock);
    return displayedRange;
}

void Graph::draw(Renderer& renderer, float x, float y, float width, float height)
{
    // Held until the drawing is finished, so the entries cannot change between the passes over
    // them, and threads that add values wait that long.
    ScopedLockT<SpinLock> guard(lock);
    if (layout == LAYOUT_TIMING)
    {
        drawTiming(renderer, x, y, width, height);
        return;
    }
    renderer.setWorldMatrix(Matrix4x4());
    renderer.pushRenderState(RenderState::getStraight2D());
    renderer.fillRectWithin(x, y, width, height, style.getBGColor());
    drawMeasurements(renderer, x, y, width, height);
    renderer.drawRectWithin(RectT<float>(x, y, x + width, y + height), style.getOutlineColor());
    renderer.popRenderState();
}

void Graph::resolveMinMax(float& minimum, float& maximum) const
{
    // Needs at least one entry, since front() of an empty deque is undefined; both callers return
    // early with fewer than two.
    minimum = maximum = entries.front().value;
    for (const Entry& entry : entries)
    {
        minimum = std::min(minimum, entry.value);
        maximum = std::max(maximum, entry.value);
    }
    // Each limit is tested by itself, so a minimum fixed at 0 with the maximum left unset pins the
    // bottom while the top follows the data.
    if (fixedMinimum != kUnsetMinimum)
        minimum = fixedMinimum;
    if (fixedMaximum != kUnsetMaximum)
        maximum = fixedMaximum;
}

void Graph::drawMeasurements(Renderer& renderer, float x, float y, float width, float height)
{
    const double now = nowSeconds();
    removeExpiredLocked(now);
    // One entry makes no line. This path leaves displayedRange as it was, so the scale resumes
    // from its last value once there are two entries.
    if (entries.size() < 2)
    {
        drawMinMax(renderer, x, y, height, fixedMinimum, fixedMaximum);
        return;
    }

    float minimum = 0.0f, maximum = 0.0f;
    resolveMinMax(minimum, maximum);
    // While a wide range is still shrinking, this is more than maximum minus minimum, and the
    // points fill only the lower part of the rectangle.
    const float range = followRange(maximum - minimum);

    // Equal values (or fixed limits that meet) have no height to divide: they lie on the bottom.
    const float perUnit = range > 0.0f && std::isfinite(range) ? (height - 3.0f) / range : 0.0f;
    const double window = static_cast<double>(timeWindow);
    std::vector<TVec2<float>> points;
    points.reserve(entries.size());
    for (const Entry& entry : entries)
    {
        // The age is a fraction of the window: 0 for an entry added just now, at x + width - 2,
        // and 1 for one about to expire, at x + 1.
        const float age = static_cast<float>((now - entry.time) / window);
        points.emplace_back(x + width - 2.0f - (width - 3.0f) * age,
                            y + height - 2.0f - (entry.value - minimum) * perUnit);
    }

    renderer.getRenderContext().setRenderState(RenderState::getStraight2D());
    if (style.getLineColor().a > 0.0f)
        renderer.drawLineStrip(points, style.getLineColor());
    if (style.getPointColor().a > 0.0f)
        renderer.drawPoints(points, style.getPointColor());
    // Must come before the centre value: it switches to the premultiplied state, and the text
    // below is drawn with that state without setting it again.
    drawMinMax(renderer, x, y, height, minimum, maximum);

    if (style.getTextColor().a > 0.0f)
    {
        float centre = entries.back().value;
        if (centerValueType == CVT_AVERAGE)
        {
            double sum = 0.0;
            for (const Entry& entry : entries)
                sum += entry.value;
            centre = static_cast<float>(sum / static_cast<double>(entries.size()));
        }
        const std::string text = toString(centre);
        const float textWidth = Fonts::big32.getStringSize(text.c_str());
        renderer.drawText(Fonts::big32, x + width / 2.0f - textWidth / 2.0f, y + height / 2.0f + 8.0f,
                          style.getTextColor(), text);
    }

    if (style.getMarkerColor().a > 0.0f)
    {
        for (const Entry& entry : entries)
        {
            const char* label = entry.text();
            if (label[0] == '\0')
                continue;
            // Markers span the full width, not the inset one, so a marker stands 2 pixels right of
            // its point when new and 1 pixel left of it at the end of the window.
            const float mx = x + width - static_cast<float>((now - entry.time) / window) * width;
            renderer.drawLine({ mx, y }, { mx, y + height }, style.getMarkerColor());
            // At y = 10 of the current space, not of the graph.
            renderer.drawText(Fonts::small14, mx, 10.0f, style.getMarkerColor(), std::string(label));
        }
    }
}

float Graph::followRange(float range)
{
    // The -1 means that nothing has been shown yet, so the first range is taken as it is. Later,
    // with 100 displayed, a new range of 40 and a frame of 0.1 seconds, the result is (40 - 100) *
    // 0.1 + 100 = 94, and the next equal frame gives 88.6.
    if (displayedRange != -1.0f && displayedRange > range)
    {
        // A frame longer than a second (a stall, a paused host) takes the new range at once
        // instead of overshooting past it; a clock that went back (or NaN) moves nothing.
        const double delta = frameClock ? frameClock->getFrameSeconds() : getFrameSeconds();
        const float step = delta > 1.0 ? 1.0f : delta > 0.0 ? static_cast<float>(delta) : 0.0f;
        range = (range - displayedRange) * step + displayedRange;
    }
    displayedRange = range;
    return range;
}

void Graph::drawTiming(Renderer& renderer, float x, float y, float width, float height)
{
    const double now = nowSeconds();
    removeExpiredLocked(now);
    // Returns before any render state is pushed, so there is nothing to pop on this path.
    if (entries.size() < 2)
        return;

    float minimum = 0.0f, maximum = 0.0f;
    resolveMinMax(minimum, maximum);
    const float range = followRange(maximum - minimum);
    // As in the statistics layout, a span of nothing lies on the bottom line.
    const float perUnit = range > 0.0f && std::isfinite(range) ? height / range : 0.0f;
    const double window = static_cast<double>(timeWindow);
    std::vector<TVec2<float>> points;
    points.reserve(entries.size());
    for (const Entry& entry : entries)
        points.emplace_back(x + width - static_cast<float>((now - entry.time) / window) * width,
                            y + height - (entry.value - minimum) * perUnit);

    renderer.setWorldMatrix(Matrix4x4());
    renderer.pushRenderState(RenderState::getStraight2D());
    renderer.fillRectWithin(x, y, width, height, style.getBGColor());
    if (style.getLineColor().a > 0.0f)
        renderer.drawLineStrip(points, style.getLineColor());
    if (style.getPointColor().a > 0.0f)
        renderer.drawPoints(points, style.getPointColor());
    renderer.drawRectWithin(RectT<float>(x, y, x + width, y + height), style.getOutlineColor());

    if (style.getTextColor().a > 0.0f)
    {
        // Text uses the premultiplied state; the straight one is put back after it for the marker
        // lines that follow.
        renderer.getRenderContext().setRenderState(RenderState::getPremultiplied2D());
        const Color& text = style.getTextColor();
        renderer.drawText(Fonts::small12, x + 5.0f, y + Fonts::small12.getSize(), text, toString(maximum));
        renderer.drawText(Fonts::small12, x + 5.0f, y + height - 10.0f, text, toString(minimum));
        const std::string last = toString(entries.back().value);
        const float lastWidth = Fonts::small12.getStringSize(last.c_str());
        renderer.drawText(Fonts::small12, x + width / 2.0f - lastWidth / 2.0f,
                          y + height / 2.0f + Fonts::small12.getSize() / 2.0f, text, last);
        renderer.getRenderContext().setRenderState(RenderState::getStraight2D());
    }

    // points was built from entries in the same order under the same lock, so index i means the
    // same entry in both.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const char* label = entries[i].text();
        const Color& colour = label[0] != '\0' ? style.getMarkerColor() : style.getUnlabelledMarkerColor();
        if (colour.a <= 0.0f)
            continue;
        renderer.drawLine({ points[i].x, y }, { points[i].x, y + height }, colour);
        if (label[0] != '\0')
            renderer.drawText(Fonts::uni9, points[i].x, 10.0f, colour, std::string(label));
    }
    renderer.popRenderState();
}

void Graph::drawIntervals(Renderer& renderer, float x, float y, float width, float height)
{
    ScopedLockT<SpinLock> guard(lock);
    const double now = nowSeconds();
    removeExpiredLocked(now);
    renderer.setWorldMatrix(Matrix4x4());
    renderer.pushRenderState(RenderState::getStraight2D());
    renderer.fillRectWithin(x, y, width, height, style.getBGColor());
    const double window = static_cast<double>(timeWindow);
    std::vector<Renderer::LinePair> ticks;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // Comparing with the previous entry is enough to find repeats as long as the times are in
        // order; entries of one moment then share a single tick.
        if (i > 0 && entries[i].time == entries[i - 1].time)
            continue;
        const float tx = x + width - static_cast<float>((now - entries[i].time) / window) * width;
        ticks.push_back({ { tx, y }, { tx, y + height } });
    }
    if (!ticks.empty() && style.getLineColor().a > 0.0f)
        renderer.drawLines(ticks, style.getLineColor());
    renderer.drawRectWithin(RectT<float>(x, y, x + width, y + height), style.getOutlineColor());
    if (entries.size() >= 2 && style.getTextColor().a > 0.0f)
    {
        // The gaps between neighbours add up to last minus first, so no loop is needed: times 1.0,
        // 1.5 and 3.0 give 2.0 / 2 = 1.0. Entries with equal times still count here, although they
        // share a tick: 0, 0 and 1 give 0.5.
        const double mean = (entries.back().time - entries.front().time) / static_cast<double>(entries.size() - 1);
        renderer.getRenderContext().setRenderState(RenderState::getPremultiplied2D());
        renderer.drawText(Fonts::small12, x + 5.0f, y + Fonts::small12.getSize(), style.getTextColor(),
                          toString(static_cast<float>(mean)));
    }
    renderer.popRenderState();
}

void Graph::drawMinMax(Renderer& renderer, float x, float y, float height, float minimum, float maximum)
{
    if (style.getTextColor().a == 0.0f)
        return;
    // Replaces the current state without pushing, so it stays in force after the return until the
    // caller sets another or pops its own.
    renderer.getRenderContext().setRenderState(RenderState::getPremultiplied2D());
    renderer.drawText(Fonts::big32, x + 5.0f, y + height - 10.0f, style.getTextColor(), toString(minimum));
    renderer.drawText(Fonts::big32, x + 5.0f, y + Fonts::big32.getSize(), style.getTextColor(), toString(maximum));
}

} // namespace zk
