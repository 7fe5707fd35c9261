/*
 * Plain records that each hold one palette edit until ParamInputMessage applies it. Every kind
 * names its target param, because the thread affinity visitor reads that member to choose the
 * thread, and the shared_ptr keeps the parameter alive while the message waits. make_input_message
 * fills the fields in declaration order, so reordering them changes what callers pass.
 */
#pragma once

#include "core/ZKOptional.h"
#include "params/parameters/ZKParamColor.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zk {

// Edits of a colour parameter's palette.
struct ColorPaletteInsertEntryInput
{
    std::shared_ptr<ParamColor> param;
    Color color;
    // Absent: append.
    optional<int32_t> index;

    bool apply(double time, ChangeSource source) const;
};

struct ColorPaletteDuplicateEntryInput
{
    std::shared_ptr<ParamColor> param;
    // Counted in the palette as it stands when the message is applied, not when it was pushed;
    // earlier edits in the queue may have changed it.
    int32_t index = 0;

    bool apply(double time, ChangeSource source) const;
};

struct ColorPaletteRemoveEntryInput
{
    std::shared_ptr<ParamColor> param;
    int32_t index = 0;

    bool apply(double time, ChangeSource source) const;
};

struct ColorPaletteMoveEntryInput
{
    std::shared_ptr<ParamColor> param;
    int32_t from = 0;
    int32_t to = 0;

    bool apply(double time, ChangeSource source) const;
};

struct ColorPaletteChangeEntryInput
{
    std::shared_ptr<ParamColor> param;
    int32_t index = 0;
    Color color;

    bool apply(double time, ChangeSource source) const;
};

struct ColorPaletteClearInput
{
    std::shared_ptr<ParamColor> param;

    bool apply(double time, ChangeSource source) const;
};

struct ColorPaletteToDefaultInput
{
    std::shared_ptr<ParamColor> param;

    bool apply(double time, ChangeSource source) const;
};

struct ColorPaletteSortInput
{
    std::shared_ptr<ParamColor> param;
    // Used when the message is built without a mode.
    ColorPalette::SortMode mode = ColorPalette::Brightness;

    bool apply(double time, ChangeSource source) const;
};

struct ColorPaletteFlipInput
{
    std::shared_ptr<ParamColor> param;

    bool apply(double time, ChangeSource source) const;
};

// A palette's saved XML as text (from a control source: untrusted). A text that does not parse
// leaves the palette as it was.
struct ColorPaletteStateInput
{
    std::shared_ptr<ParamColor> param;
    std::string xml;

    bool apply(double time, ChangeSource source) const;
};

} // namespace zk
