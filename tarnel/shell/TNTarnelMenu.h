#pragma once

#include "qn/widgets/QNMenuV2.h"

#include <array>
#include <functional>

// The application's menu bar: "Tarnel" (slot 0), "File" (1), "Controls" (2) and "View" (4),
// each built by the factory its owner sets for the slot. Slot 3 is never set; slot 5 has no
// name on the bar. Message thread only.
class TarnelMenu : public qn::MenuV2
{
public:
    static constexpr int numSlots = 6;
    using Factory = std::function<juce::PopupMenu()>;

    TarnelMenu();
    ~TarnelMenu() override;

    // Replaces the slot's factory; a slot outside 0 to 5 is refused.
    void setMenuFactory(int slot, Factory factory);
    // The slot's menu; empty for a slot without a factory.
    juce::PopupMenu getMenu(int slot) override;

private:
    std::array<Factory, numSlots> menuFactories;
};
