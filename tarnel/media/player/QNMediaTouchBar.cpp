/*
 * Keeps a host's toggle and scrubber in step with direction and position, and turns touches into
 * inputs. The update calls raise updatingValues while they write to the host, and both action
 * handlers return at once while it is up, so a written value does not come back as an input.
 */
#include "tarnel/media/player/QNMediaTouchBar.h"

#include <algorithm>

namespace qn {

// Defined here so that the destructor below sees a complete type, which unique_ptr needs.
class MediaTouchBar::Pimpl
{
};

MediaItemTouchBar::MediaItemTouchBar(MediaTouchBarHost& barHost, double min, double max)
    : host(barHost), minimum(min), maximum(max)
{
}

MediaTouchBarHost::Image MediaItemTouchBar::resolveDirectionImage(int direction)
{
    return direction == 0 || direction == 2 ? MediaTouchBarHost::Image::Pause : MediaTouchBarHost::Image::Play;
}

void MediaItemTouchBar::updatePosition(double value)
{
    updatingValues = true;
    host.setScrubber(value, "");
    updatingValues = false;
}

void MediaItemTouchBar::updateDirection(int direction)
{
    updatingValues = true;
    host.setToggle(direction != 1, resolveDirectionImage(direction));
    updatingValues = false;
}

void MediaItemTouchBar::buttonChanged(bool on)
{
    if (updatingValues)
        return;
    const int direction = on ? 2 : 1;
    host.setToggleImage(resolveDirectionImage(direction));
    host.sendDirection(direction, guiLeftMouse);
}

void MediaItemTouchBar::sliderChanged(double value)
{
    if (updatingValues)
        return;
    const double span = maximum - minimum;
    // From 10 to 30, a slider at 15 sends 0.25; an empty span sends 0 instead of dividing by zero.
    const double normalised = span > 0.0 ? (value - minimum) / span : 0.0;
    host.sendNormalisedPosition(std::clamp(normalised, 0.0, 1.0), guiLeftMouse);
}

MediaTouchBar::MediaTouchBar(media::Item&)
{
    // The platform bar is looked up at run time and is never there: nothing is made.
}

MediaTouchBar::~MediaTouchBar() = default;

} // namespace qn
