/*
 * Fills the three weight tables at static initialisation and maps a list click with its modifier
 * keys to a selection action code.
 */
#include "qn/widgets/QNLumaTables.h"

namespace qn {

float lumaRedTable[256];
float lumaGreenTable[256];
float lumaBlueTable[256];

void initLumaTables()
{
    for (int i = 0; i < 256; ++i)
    {
        const float f = static_cast<float>(i);
        lumaRedTable[i] = f * 0.3f;
        lumaGreenTable[i] = f * 0.59f;
        lumaBlueTable[i] = f * 0.11f;
    }
}

namespace {
// The initialiser runs the fill; another file's static initialiser may run earlier and would still
// read zeros.
[[maybe_unused]] const bool lumaTablesFilled = (initLumaTables(), true);
}

int getClickSelectionAction(const ListMouseEvent& event)
{
    if (event.kind != ListMouseEvent::click)
        return leaveSelection;
    if (event.mods.isCommandDown())
        return toggleSelection;
    return event.mods.isShiftDown() ? addToSelection : selectAlone;
}

} // namespace qn
