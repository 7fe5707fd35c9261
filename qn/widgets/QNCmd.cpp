#include "qn/widgets/QNCmd.h"

namespace qn {

Cmd::Cmd(std::vector<juce::KeyPress> presses, std::function<void()> commandAction)
    : keyPresses(std::move(presses)), action(std::move(commandAction))
{
    if (!keyPresses.empty())
        shortcutText = keyPresses.front().getTextDescription().toStdString();
}

} // namespace qn
