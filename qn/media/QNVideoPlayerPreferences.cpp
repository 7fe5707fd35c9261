/*
 * Sets up a parameter container for three viewing switches: its storage mode and path come first,
 * then the parameters are added, with transparency on and the other two off by default.
 */
#include "qn/media/QNVideoPlayerPreferences.h"

namespace qn {

VideoPlayerPreferences::VideoPlayerPreferences(const std::string& parentPath)
    : zk::ParamContainer("VideoPlayerPreferences", false)
{
    setStorage(STORAGE_ALWAYS_UNMARKED);
    setPathByParent(parentPath, getName());
    showTransparency = addParamBool("Show Transparency", true, true);
    showUVTestcard = addParamBool("Show UV Testcard", false, true);
    showFrameInspector = addParamBool("Show Frame Inspector", false, true);
}

VideoPlayerPreferences::~VideoPlayerPreferences()
{
    showFrameInspector.reset();
    showUVTestcard.reset();
    showTransparency.reset();
}

} // namespace qn
