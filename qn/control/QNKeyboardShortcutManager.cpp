#include "control/QNKeyboardShortcutManager.h"

namespace qn {

void ShortcutCollection::addShortcut(std::shared_ptr<Shortcut> shortcut)
{
    if (!shortcut)
        return;
    zk::ScopedLock hold(lock);
    shortcuts.push_back(std::move(shortcut));
}

std::shared_ptr<Shortcut> ShortcutCollection::findShortcut(const Path& path, int choiceOption) const
{
    zk::ScopedLock hold(lock);
    for (const auto& s : shortcuts)
        if (s->getSubtarget().getOptionIndex() == choiceOption && s->getOutputPath().matches(path))
            return s;
    return {};
}

std::string KeyboardCommand::getFirstShortcutDescription() const
{
    if (shortcuts.empty() || !shortcuts.front())
        return {};
    return shortcuts.front()->getInputDescription(nullptr);
}

} // namespace qn
