#pragma once

#include "core/ZKOptional.h"
#include "core/ZKVariant.h"
#include "params/parameters/ZKValueRange.h"

#include <cstdint>
#include <utility>

namespace zk {

class ColorPalette;

// A parameter that takes one of a number of choices.
class ChoiceGrid
{
public:
    explicit ChoiceGrid(unsigned long choices) : numChoices(choices) {}
    uint64_t numChoices;
};

// A parameter that takes the colours of a palette. The palette is not owned: holders must not use
// it once its parameter is gone.
class ColorRange
{
public:
    ColorRange(const ColorPalette& colorPalette, bool isInterpolated)
        : palette(&colorPalette), interpolated(isInterpolated)
    {
    }
    const ColorPalette* palette;
    bool interpolated;
};

// A parameter that takes lines of a text.
class LinesOfText
{
public:
    explicit LinesOfText(unsigned long lines) : numLines(lines) {}
    uint64_t numLines;
};

// What an animation may drive on a parameter: the kind of values it takes (none, choices, a
// palette, lines of text) and the animated normalised sub-range. Shared by pointer and changed in
// place by the owning parameter, never replaced, so every holder sees the current state; the
// owner fires its target's descriptionChanged after each change.
class AnimationTargetDescription
{
public:
    using RangeKind = variant<ChoiceGrid, ColorRange, LinesOfText>;

    AnimationTargetDescription() = default;
    virtual ~AnimationTargetDescription() = default;

    // Makes the kind K from the arguments; fires nothing.
    template <typename K, typename... Args>
    void emplaceRange(Args&&... args)
    {
        range = RangeKind(K(std::forward<Args>(args)...));
    }

    // The kind when it is K, else null.
    template <typename K>
    K* getRange()
    {
        return range ? std::get_if<K>(&*range) : nullptr;
    }
    template <typename K>
    const K* getRange() const
    {
        return range ? std::get_if<K>(&*range) : nullptr;
    }

    optional<RangeKind> range;
    ValueRange<double> normalizedRange{ 0.0, 1.0 };
};

} // namespace zk
