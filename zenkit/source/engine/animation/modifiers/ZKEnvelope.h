#pragma once

#include "animation/modifiers/ZKAnimation.h"
#include "animation/modifiers/ZKKeyFrame.h"
#include "core/memory/ZKAtomicSharedPtr.h"
#include "core/signals/ZKSignal.h"
#include "core/xml/ZKXmlUtils.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace zk {

// Shapes the phase: maps each channel's phase (0..1) to a value (0..1) through ordered key frames.
// Editors change the frames on one thread while the animation reads on another, so the frame list
// is published as immutable snapshots read through cursors; frame settings change in place.
class Envelope : public Animation<double, double>
{
public:
    // The lookups both the editable list and the snapshot offer.
    class Frames
    {
    public:
        KeyFrame* get(uint64_t id) const;
        KeyFrame& operator[](size_t index) const { return *frames[index]; }
        size_t size() const { return frames.size(); }
        bool empty() const { return frames.empty(); }
        // Index of the frame, or size() when it is not in the list.
        size_t findFrame(const KeyFrame& frame) const;
        KeyFrame* getFrameBefore(const KeyFrame& frame) const;
        KeyFrame* getFrameAfter(const KeyFrame& frame) const;
        const std::vector<std::shared_ptr<KeyFrame>>& getFrames() const { return frames; }
        // The id of a frame in the list, or -1.
        int64_t getId(const KeyFrame& frame) const;

    protected:
        std::vector<std::shared_ptr<KeyFrame>> frames;
        std::map<uint64_t, KeyFrame*> ids;
        // Every id not in use is in releasedIds or at least idsEnd: the smallest free one is found
        // without walking the map.
        std::set<uint64_t> releasedIds;
        uint64_t idsEnd = 0;
    };

    // The editable list: frames in ascending phase order, ids the smallest free numbers.
    class KeyFrames : public Frames
    {
    public:
        KeyFrames() = default;
        explicit KeyFrames(const Frames& copy) : Frames(copy) {}

        uint64_t insert(std::shared_ptr<KeyFrame> frame);
        // At the end without sorting (documents store frames in order).
        uint64_t append(std::shared_ptr<KeyFrame> frame);
        void linkFrame(KeyFrame& frame);
        // The same for the frame at that index.
        void linkFrameAt(size_t index);
        // The end frames stay; an id whose frame is gone is only dropped.
        void remove(uint64_t id);
        // Empties the frames; the ids stay.
        void clear() { frames.clear(); }
        uint64_t makeUniqueID() const;

    private:
        uint64_t record(size_t index);
        void release(std::map<uint64_t, KeyFrame*>::iterator id);
    };

    // A published snapshot; never changes once stored.
    class Data : public Frames
    {
    public:
        explicit Data(KeyFrames&& from) : Frames(std::move(from)) {}
        // The value at x, starting from the cursor and leaving it at the frame used.
        double read(double x, size_t& cursor) const;

    private:
        double interpolateAt(size_t index, double x) const;
    };

    // A cursor over the envelope's current snapshot; one reader per thread.
    class Reader
    {
    public:
        explicit Reader(const atomic_shared_ptr<const Data>& source) : source(source) {}
        double read(double x) const;
        void apply(std::vector<double>& values) const;

    private:
        std::shared_ptr<const Data> pullData() const;

        const atomic_shared_ptr<const Data>& source;
        mutable const Data* last = nullptr;
        mutable std::weak_ptr<const Data> lastAlive;
        mutable size_t cursor = 0;
    };

    Envelope();
    ~Envelope() override;

    Envelope(const Envelope&) = delete;
    Envelope& operator=(const Envelope&) = delete;

    static std::shared_ptr<KeyFrame> makeFrame(double phase, double value, AnimationCurve curve);
    uint64_t newFrame(double phase, double value);
    uint64_t insert(std::shared_ptr<KeyFrame> frame);
    void remove(uint64_t id);
    void remove(const std::vector<uint64_t>& ids);
    KeyFrame* get(uint64_t id) const;
    // False (and the previous frames kept) for an empty list.
    bool replaceAll(KeyFrames frames);
    std::shared_ptr<const Data> getData() const { return data.load(); }
    std::unique_ptr<Reader> createReader() const { return std::make_unique<Reader>(data); }

    // The stage operation: out[i] = value at in[i].
    void animate(const AnimationContext& context, const std::vector<double>& in, std::vector<double>& out) override;
    const std::vector<double>& getLastInputPhases() const { return lastInputPhases; }

    // The stage's element with a "points" child of one "point" per frame.
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    // Points whose "x", "y" and "curve" do not all parse are skipped; no readable point keeps the
    // frames as they are.
    void readStateDerived(const XmlNode* node) override;

    Signal<unsigned long> frameAdded{ TTM_IMMEDIATE };
    Signal<unsigned long> frameRemoved{ TTM_IMMEDIATE };
    Signal<> replaced{ TTM_IMMEDIATE };
    Signal<> destroyed{ TTM_IMMEDIATE };

private:
    bool replaceData(KeyFrames frames);

    std::vector<double> lastInputPhases;
    std::unique_ptr<Reader> reader;
    atomic_shared_ptr<const Data> data;
    // One delegate per frame on its changed signal. Not an observer: that sweeps all its
    // delegates on every subscription, which made loading a long envelope quadratic.
    std::vector<std::unique_ptr<Delegate<>>> frameDelegates;
};

} // namespace zk
