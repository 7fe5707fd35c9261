#include "control/QNOSCOutputShortcutManager.h"

namespace qn {

OSCOutputShortcutManager::OSCOutputShortcutManager()
    : OutputShortcutManager(4),
      sendOptions(std::make_shared<zk::ParamChoice<int>>("OscSendOptions", kOutputAllMessages, kOutputAllMessages))
{
    sendOptions->addChoice("OutputAccordingToPreset", kOutputAccordingToPreset);
    sendOptions->addChoice("OutputAllMessages", kOutputAllMessages);
    sendOptions->addChoice("OutputNoMessages", kOutputNoMessages);
}

OSCOutputShortcutManager::~OSCOutputShortcutManager()
{
    shutdown();
}

bool OSCOutputShortcutManager::acceptsShortcutRequests() const
{
    return !sendOptions || sendOptions->getValue() == kOutputAccordingToPreset;
}

} // namespace qn
