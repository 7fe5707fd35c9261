/*
 * Keeps an envelope's key frames and evaluates them, turning an input phase into a value. An edit
 * copies the current list into a KeyFrames, changes the copy and publishes it through replaceData
 * as a new Data snapshot; readers pick that up on their next read and keep a cursor at the frame
 * they last used. The copies share the KeyFrame objects, so a frame's settings and its links to
 * neighbours take effect in published snapshots at once. A frame's changed signal is passed on as
 * the envelope's own.
 */
#include "animation/modifiers/ZKEnvelope.h"

#include "core/ZKLogger.h"
#include "params/xml/ZKXmlTools.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zk {

// ---- lookups ----

KeyFrame* Envelope::Frames::get(uint64_t id) const
{
    auto it = ids.find(id);
    return it == ids.end() ? nullptr : it->second;
}

size_t Envelope::Frames::findFrame(const KeyFrame& frame) const
{
    auto it = std::find_if(frames.begin(), frames.end(), [&](const auto& f) { return f.get() == &frame; });
    return static_cast<size_t>(it - frames.begin());
}

KeyFrame* Envelope::Frames::getFrameBefore(const KeyFrame& frame) const
{
    const size_t i = findFrame(frame);
    return i == 0 || i >= frames.size() ? nullptr : frames[i - 1].get();
}

KeyFrame* Envelope::Frames::getFrameAfter(const KeyFrame& frame) const
{
    const size_t i = findFrame(frame);
    // A frame that is not in the list has the index size(), so this test covers it as well as the
    // last frame.
    return i + 1 >= frames.size() ? nullptr : frames[i + 1].get();
}

int64_t Envelope::Frames::getId(const KeyFrame& frame) const
{
    for (const auto& [id, f] : ids)
        if (f == &frame)
            return static_cast<int64_t>(id);
    return -1;
}

// ---- editing ----

uint64_t Envelope::KeyFrames::makeUniqueID() const
{
    // Nothing is reserved: until record takes the id, a second call returns the same one. With 0
    // to 3 in use and 1 released, the released 1 wins over idsEnd = 4.
    return releasedIds.empty() ? idsEnd : std::min(*releasedIds.begin(), idsEnd);
}

uint64_t Envelope::KeyFrames::record(size_t index)
{
    const uint64_t id = makeUniqueID();
    if (id == idsEnd)
    {
        ++idsEnd;
        // The id is the new largest key, so the end hint is exact and appending a long list needs
        // no map search per frame.
        ids.emplace_hint(ids.end(), id, frames[index].get());
    }
    else
    {
        releasedIds.erase(id);
        ids.emplace(id, frames[index].get());
    }
    linkFrameAt(index);
    return id;
}

void Envelope::KeyFrames::release(std::map<uint64_t, KeyFrame*>::iterator id)
{
    // The key is copied before the erase invalidates the iterator.
    releasedIds.insert(id->first);
    ids.erase(id);
    // The top of the range given back: keeps the set holding gaps only.
    while (!releasedIds.empty() && *releasedIds.rbegin() + 1 == idsEnd)
    {
        // With idsEnd = 4 and gaps {1, 2}, releasing 3 gives back 3, 2 and 1 in turn and leaves
        // idsEnd = 1 with no gaps.
        releasedIds.erase(std::prev(releasedIds.end()));
        --idsEnd;
    }
}

uint64_t Envelope::KeyFrames::insert(std::shared_ptr<KeyFrame> frame)
{
    // Read before the pointer is moved into the list. The binary search below relies on the list
    // being in ascending phase order.
    const double phase = frame->getPhase();
    // Before the first frame whose phase is not below: an equal phase goes first.
    auto at = std::lower_bound(frames.begin(), frames.end(), phase,
                               [](const std::shared_ptr<KeyFrame>& f, double p) { return f->getPhase() < p; });
    auto placed = frames.insert(at, std::move(frame));
    return record(static_cast<size_t>(placed - frames.begin()));
}

uint64_t Envelope::KeyFrames::append(std::shared_ptr<KeyFrame> frame)
{
    frames.push_back(std::move(frame));
    return record(frames.size() - 1);
}

void Envelope::KeyFrames::linkFrame(KeyFrame& frame)
{
    const size_t index = findFrame(frame);
    if (index < frames.size())
        linkFrameAt(index);
}

void Envelope::KeyFrames::linkFrameAt(size_t index)
{
    // The index must be in range. Neighbours are bound in both directions, and a frame placed
    // between two others replaces the link those had to each other.
    KeyFrame& frame = *frames[index];
    if (index > 0)
    {
        KeyFrame& previous = *frames[index - 1];
        previous.setMaxPhase(frame.phase);
        frame.setMinPhase(previous.phase);
    }
    if (index + 1 < frames.size())
    {
        KeyFrame& next = *frames[index + 1];
        next.setMinPhase(frame.phase);
        frame.setMaxPhase(next.phase);
    }
}

void Envelope::KeyFrames::remove(uint64_t id)
{
    auto it = ids.find(id);
    if (it == ids.end())
        return;
    const size_t index = findFrame(*it->second);
    if (index >= frames.size())
    {
        release(it);
        return;
    }
    if (index == 0 || index + 1 == frames.size())
        return;
    // Both neighbours exist here, since the ends were turned away above. They are linked to each
    // other before the erase, which may destroy the removed frame.
    KeyFrame& previous = *frames[index - 1];
    KeyFrame& next = *frames[index + 1];
    previous.setMaxPhase(next.phase);
    next.setMinPhase(previous.phase);
    frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(index));
    // Uses only the key; the frame pointer stored beside it may already point to a destroyed
    // object.
    release(it);
}

// ---- evaluation ----

double Envelope::Data::interpolateAt(size_t index, double x) const
{
    const KeyFrame& frame = *frames[index];
    // There is no frame to come from, so the segment starts at this frame's own destination and
    // its value holds up to its phase, whatever the curve.
    if (index == 0)
        return frame.interpolate(0.0, frame.getDestination(), x);
    const KeyFrame& previous = *frames[index - 1];
    return frame.interpolate(previous.getPhase(), previous.getDestination(), x);
}

double Envelope::Data::read(double x, size_t& cursor) const
{
    const size_t n = frames.size();
    if (n == 0)
        return 0.0;
    // NaN reads as 0 like any phase below the range.
    x = x > 0.0 ? std::min(x, 1.0) : 0.0;
    if (cursor >= n)
        cursor = 0;
    auto phaseAt = [&](size_t i) { return frames[i]->getPhase(); };

    // d to f is the span of the cursor's frame; a phase still inside it needs no search.
    const size_t c = cursor;
    const double f = phaseAt(c);
    const double d = c > 0 ? phaseAt(c - 1) : 0.0;
    if (x > f)
    {
        if (c + 1 < n && phaseAt(c + 1) >= x)
        {
            cursor = c + 1;
            return interpolateAt(cursor, x);
        }
        // Neither this frame nor the next one covers x, so the last span is tried before a full
        // search.
        cursor = n - 1;
        const double before = n > 1 ? phaseAt(n - 2) : 0.0;
        if (x > before)
            return interpolateAt(cursor, x);
    }
    else if (x >= d)
        return interpolateAt(c, x);
    else
    {
        cursor = c - 1; // x < d, so c > 0
        if (cursor == 0)
            return interpolateAt(0, x);
        if (x > phaseAt(cursor - 1))
            return interpolateAt(cursor, x);
        // The first span is where a phase lands that has wrapped round: with phases 0, 0.25, 0.5,
        // 1, cursor 3 and x = 0.1, frames 3 and 2 start too late and frame 1 reads at t = 0.4.
        // Index 1 exists, because the cursor was at least 2 on entry.
        cursor = 1;
        if (phaseAt(1) >= x)
            return interpolateAt(1, x);
    }
    // A jump: search from scratch.
    auto it = std::lower_bound(frames.begin(), frames.end(), x,
                               [](const std::shared_ptr<KeyFrame>& fr, double p) { return fr->getPhase() < p; });
    // Phases are live and may move between the tests above and this search, so a miss is possible.
    if (it == frames.end())
        return 0.0;
    cursor = static_cast<size_t>(it - frames.begin());
    return interpolateAt(cursor, x);
}

std::shared_ptr<const Envelope::Data> Envelope::Reader::pullData() const
{
    std::shared_ptr<const Data> current = source.load();
    // A matching address counts only while the snapshot it was taken from still lives. Otherwise
    // the cursor, an index into the earlier list, starts again at 0.
    if (current.get() != last || lastAlive.expired())
    {
        last = current.get();
        lastAlive = current;
        cursor = 0;
    }
    // The shared pointer keeps the snapshot alive for the caller's whole read, even if an editor
    // publishes another meanwhile.
    return current;
}

double Envelope::Reader::read(double x) const
{
    const std::shared_ptr<const Data> current = pullData();
    return current ? current->read(x, cursor) : 0.0;
}

void Envelope::Reader::apply(std::vector<double>& values) const
{
    // Loaded once, so the whole buffer goes through one frame list.
    const std::shared_ptr<const Data> current = pullData();
    for (double& v : values)
        v = current ? current->read(v, cursor) : 0.0;
}

// ---- envelope ----

Envelope::Envelope() : Animation<double, double>("ModifierEnvelope"), reader(std::make_unique<Reader>(data))
{
    // The reader was handed a reference to data before data itself was constructed. It only stores
    // the reference, and nothing may read through it before this body runs.
    setAltName("Envelope");
    // Maps a phase to itself: the first frame's curve has no effect and the second rises linearly,
    // so 0.3 reads as 0.3.
    KeyFrames identity;
    identity.append(makeFrame(0.0, 0.0, AnimationCurve::Hold));
    identity.append(makeFrame(1.0, 1.0, AnimationCurve::Linear));
    replaceAll(std::move(identity));
}

Envelope::~Envelope()
{
    // Listeners are told while the envelope is still whole. The delegates call back into it, and
    // frames are shared and can outlive it, so the delegates go next.
    destroyed();
    frameDelegates.clear();
}

std::shared_ptr<KeyFrame> Envelope::makeFrame(double phase, double value, AnimationCurve curve)
{
    return std::make_shared<KeyFrame>(phase, value, curve);
}

uint64_t Envelope::newFrame(double phase, double value)
{
    return insert(makeFrame(phase, value, AnimationCurve::Linear));
}

uint64_t Envelope::insert(std::shared_ptr<KeyFrame> frame)
{
    // Load, copy, change and publish run without a lock across them, so edits must come from one
    // thread: of two overlapping edits, the later store would drop the other's change to the list.
    KeyFrames edited(*data.load());
    const uint64_t id = edited.insert(std::move(frame));
    replaceData(std::move(edited));
    // Sent after publishing, so that a listener can already look the id up with get.
    frameAdded(id);
    return id;
}

void Envelope::remove(uint64_t id)
{
    remove(std::vector<uint64_t>{ id });
}

void Envelope::remove(const std::vector<uint64_t>& idsToRemove)
{
    KeyFrames edited(*data.load());
    for (uint64_t id : idsToRemove)
        edited.remove(id);
    // Published once for the whole batch, so a reader does not see a list with only some of the
    // ids taken out.
    replaceData(std::move(edited));
    for (uint64_t id : idsToRemove)
        frameRemoved(id);
}

KeyFrame* Envelope::get(uint64_t id) const
{
    // The snapshot is let go on return, so the raw pointer lasts only as long as some list or
    // other owner holds the frame.
    return data.load()->get(id);
}

bool Envelope::replaceAll(KeyFrames frames)
{
    if (!replaceData(std::move(frames)))
        return false;
    replaced();
    return true;
}

bool Envelope::replaceData(KeyFrames frames)
{
    if (frames.empty())
    {
        logPrint(WARNING, "Envelope: a frame list without frames is ignored; the previous frames stay.");
        return false;
    }
    // One subscription per frame: frames shared with the previous snapshot are not doubled.
    frameDelegates.clear();
    frameDelegates.reserve(frames.size());
    for (const auto& frame : frames.getFrames())
    {
        frameDelegates.push_back(std::make_unique<Delegate<>>([this] { changed(); }, TTM_IMMEDIATE));
        frame->changed.attachDelegate(frameDelegates.back().get());
    }
    // The ends are fixed in phase, and the first curve is switched off because no segment leads
    // into that frame. With a single frame these lines address the same one. They must come before
    // the list is moved into the snapshot.
    frames[0].phase->setEnabled(false);
    frames[0].curve->setEnabled(false);
    frames[frames.size() - 1].phase->setEnabled(false);
    data.store(std::make_shared<const Data>(std::move(frames)));
    changed();
    return true;
}

void Envelope::animate(const AnimationContext&, const std::vector<double>& in, std::vector<double>& out)
{
    lastInputPhases.resize(in.size());
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        lastInputPhases[i] = in[i];
        // The channels share this one cursor, so phases far apart may cost a search each. Every
        // read loads the snapshot anew; a list published midway applies from the next channel on.
        out[i] = reader->read(in[i]);
    }
}

XmlNode* Envelope::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = AnimationBase::writeStateDerived(pool, force);
    XmlNode* points = createNode(pool, "points");
    element->append_node(points);
    // One load, so that the points come from a single list. Ids are not written: reading the state
    // back numbers the frames afresh from 0.
    const std::shared_ptr<const Data> current = data.load();
    for (const auto& frame : current->getFrames())
    {
        XmlNode* point = createNode(pool, "point");
        point->append_attribute(createAttribute(pool, "x", frame->getPhase()));
        point->append_attribute(createAttribute(pool, "y", frame->getDestination()));
        point->append_attribute(createAttribute(pool, "curve", frame->curve->getValue()));
        points->append_node(point);
    }
    return element;
}

void Envelope::readStateDerived(const XmlNode* node)
{
    AnimationBase::readStateDerived(node);
    const XmlNode* points = node ? node->first_node("points") : nullptr;
    if (!points)
        return;
    KeyFrames frames;
    double previousX = 0.0;
    for (const XmlNode* point = points->first_node("point"); point; point = point->next_sibling("point"))
    {
        double x = 0.0, y = 0.0;
        int curve = 0;
        if (!readAttribute(point->first_attribute("x"), &x) || !readAttribute(point->first_attribute("y"), &y) ||
            !readAttribute(point->first_attribute("curve"), &curve) || !std::isfinite(x) || !std::isfinite(y))
            continue;
        // Frames are appended unsorted: a point placed before the one ahead of it in the document
        // joins that one, so every frame lies within its neighbours.
        if (!frames.empty())
            x = std::max(x, previousX);
        auto frame = makeFrame(x, y, static_cast<AnimationCurve>(curve));
        // Taken from the frame rather than from x, so it is the phase really held. Points at 0,
        // 0.6 and 0.4 become 0, 0.6 and 0.6.
        previousX = frame->getPhase();
        frames.append(std::move(frame));
    }
    replaceAll(std::move(frames));
}

} // namespace zk
