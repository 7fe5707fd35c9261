#include "control/QNOSCOutputShortcutManager.h"

namespace qn {

OSCOutputShortcutManager::OSCOutputShortcutManager()
    : sendOptions(std::make_shared<zk::ParamChoice<int>>("OscSendOptions", kOutputAllMessages, kOutputAllMessages))
{
    sendOptions->addChoice("OutputAccordingToPreset", kOutputAccordingToPreset);
    sendOptions->addChoice("OutputAllMessages", kOutputAllMessages);
    sendOptions->addChoice("OutputNoMessages", kOutputNoMessages);
}

} // namespace qn
