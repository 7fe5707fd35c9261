/*
 * Describes a command by its first shortcut; a null first entry gives empty text.
 */
#include "qn/control/QNKeyboardShortcutManager.h"

namespace qn {

std::string KeyboardCommand::getFirstShortcutDescription() const
{
    if (shortcuts.empty() || !shortcuts.front())
        return {};
    return shortcuts.front()->getInputDescription(nullptr);
}

} // namespace qn
