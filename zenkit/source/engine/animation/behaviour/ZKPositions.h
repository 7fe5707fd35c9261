#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zk {

// One timestamped playback position.
struct Position
{
    double time = 0.0;     // tick-clock milliseconds
    double value = 0.0;
    double delta = 0.0;    // change of value from the previous entry
    double duration = 0.0; // milliseconds since the previous entry
    uint32_t flags = 0;    // phase flag bits
};

// The playback position handed from whoever drives a clip to a video reader: the current entry
// first, then (optionally) entries predicted for the near future so that the reader can fetch
// ahead. It knows the value range of the positions and how values outside it fold back, and
// estimates the position at any time from its entries.
//
// A plain value; the storage only grows (or is replaced on a forced resize), so a list reused
// per update allocates once.
class Positions
{
public:
    // Flags of an entry that hold its value at any time (it does not move along its step).
    static constexpr uint32_t holdFlags = 0xe201;
    // Added by extrapolate when it clamps a value into the range.
    static constexpr uint32_t clampedFlag = 0x200;

    enum WrapMode : int32_t
    {
        Wrap = 0,
        Bounce = 1,
        WrapAlt = 2,
        Clamp = 3,
        ClampAlt = 4,
    };

    // One zero entry.
    Positions() : Positions(size_t(1)) {}
    // Room for n entries (at least one), one zero entry in use.
    explicit Positions(size_t n);
    // One entry per value, the first at the current tick time and each further one an interval
    // later, with the deltas between them. No values give an empty list.
    Positions(const std::vector<double>& values, double interval);
    Positions(const Positions& other);
    Positions& operator=(const Positions& other);
    ~Positions();

    // One entry holding the phase at the current tick time; phase 0 is a clip's first frame.
    static Positions fromPhase(double phase);

    // Replaces the storage by n zeroed entries when it holds fewer or when forced; in every case
    // the list becomes empty with nothing predicted. Returns whether the storage was replaced.
    bool resize(size_t n, bool force = false);

    size_t size() const { return count; }
    // Sets the number of entries in use, at most the capacity.
    void setSize(size_t n) { count = n < entries.size() ? n : entries.size(); }
    size_t getCapacity() const { return entries.size(); }
    Position& operator[](size_t i) { return entries[i]; }
    const Position& operator[](size_t i) const { return entries[i]; }
    // These expect a list that is not empty.
    const Position& first() const { return entries[0]; }
    const Position& last() const { return entries[count - 1]; }
    // The entry before the first predicted one, or the last when none is predicted.
    const Position& lastUnpredicted() const;
    bool hasPredictedPositions() const { return firstPredicted != -1; }
    int32_t getFirstPredictedIndex() const { return firstPredicted; }
    void setFirstPredictedIndex(int32_t index) { firstPredicted = index; }
    void clearFlags();

    double getMin() const { return minimum; }
    double getMax() const { return maximum; }
    void setRange(double min, double max)
    {
        minimum = min;
        maximum = max;
    }
    int32_t getWrapMode() const { return wrapMode; }
    void setWrapMode(int32_t mode) { wrapMode = mode; }

    // Values a driver carries with the list for its reader; copied with it, not read here.
    int32_t userTag = -1;
    double userFactor = 1.0;

    // Estimates the position at a time: along the step of the entry at or after it (or past the
    // last), then folded into the range by the wrap mode and into 0..1. False for an empty list.
    bool extrapolate(Position& out, double time) const;

    // Folds a value into [min, max]: modes 0 and 2 wrap around, 1 bounces back, 3 and 4 clamp
    // (adding clampedFlag to flags); any other mode wraps. An empty range (or one that is not a
    // range of finite numbers) gives its minimum, and so does a value that is not finite.
    static double fold(double value, double min, double max, int32_t mode, uint32_t& flags);

private:
    size_t count = 1;
    int32_t firstPredicted = -1;
    double minimum = 0.0;
    double maximum = 1.0;
    int32_t wrapMode = Wrap;
    std::vector<Position> entries;
};

} // namespace zk
