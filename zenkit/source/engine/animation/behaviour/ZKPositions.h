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
// first, then (optionally) entries predicted for the near future. Prediction, value ranges and
// extrapolation come with the playback classes; this holds the entries.
class Positions
{
public:
    // One zero entry.
    Positions() : Positions(1) {}
    explicit Positions(size_t capacity);

    // One entry holding the phase at the current tick time; phase 0 is a clip's first frame.
    static Positions fromPhase(double phase);

    size_t size() const { return count; }
    size_t getCapacity() const { return entries.size(); }
    Position& operator[](size_t i) { return entries[i]; }
    const Position& operator[](size_t i) const { return entries[i]; }
    const Position& first() const { return entries[0]; }
    bool hasPredictedPositions() const { return firstPredicted != -1; }

private:
    size_t count = 1;
    int32_t firstPredicted = -1;
    std::vector<Position> entries;
};

} // namespace zk
