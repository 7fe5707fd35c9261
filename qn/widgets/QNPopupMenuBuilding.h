#pragma once

#include "qn/widgets/QNPopupMenuFactory.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn::popup {

// A menu of the given items in order, one per argument, built by the menu factory. The caller
// shows it.
template <typename... Items>
juce::PopupMenu createPopupMenu(const Items&... items)
{
    juce::PopupMenu menu;
    (items.addTo(menu), ...);
    return menu;
}

} // namespace qn::popup
