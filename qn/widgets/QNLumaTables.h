#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// Luma weights by channel byte, so a grey level is three look-ups and two additions:
// entry i is i * 0.3, i * 0.59 and i * 0.11, in single precision. Filled during static
// initialisation; read-only afterwards.
extern float lumaRedTable[256];
extern float lumaGreenTable[256];
extern float lumaBlueTable[256];

void initLumaTables();

// A mouse event of a list view, as far as the selection cares.
struct ListMouseEvent
{
    static constexpr int click = 1;

    int kind = 0;
    juce::ModifierKeys mods;
};

// Selection action codes, applied by the media browser's selection model.
enum ClickSelectionAction
{
    selectAlone = 1,     // unless already selected
    addToSelection = 2,  // unless already selected
    toggleSelection = 3,
    leaveSelection = 6,
};

// Command (ctrl here) toggles, also with shift; shift adds; a plain click selects alone; anything
// but a click leaves the selection.
int getClickSelectionAction(const ListMouseEvent& event);

} // namespace qn
