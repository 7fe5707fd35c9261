#pragma once

#include "widgets/QNPopupItems.h"

namespace qn::popup {

// A menu of the given items in order, each added its own way (a button as an entry with its
// label, enabled state and action; a separator as a separator line). The caller shows it.
template <typename... Items>
juce::PopupMenu createPopupMenu(const Items&... items)
{
    juce::PopupMenu menu;
    (items.addTo(menu), ...);
    return menu;
}

} // namespace qn::popup
