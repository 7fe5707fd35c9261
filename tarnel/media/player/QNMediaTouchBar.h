#pragma once

#include <memory>

namespace media {
class Item;
}

namespace qn {

// The controls a media touch bar shows and the inputs it sends, standing for the platform's bar:
// a play/pause toggle with an image, and a scrubber with a label.
class MediaTouchBarHost
{
public:
    enum class Image
    {
        Play,
        Pause,
    };

    virtual ~MediaTouchBarHost() = default;
    virtual void setToggle(bool on, Image image) = 0;
    virtual void setScrubber(double value, const char* label) = 0;
    virtual void setToggleImage(Image image) = 0;
    // The inputs of a touch, with their change source.
    virtual void sendDirection(int direction, int changeSource) = 0;
    virtual void sendNormalisedPosition(double normalised, int changeSource) = 0;
};

// The bar's logic over a host: it shows the play direction (0 backwards, 1 paused, 2 forwards)
// and the position, and turns touches into inputs. Values it writes into the controls itself
// are not sent back, even when the host answers them with actions.
class MediaItemTouchBar
{
public:
    static constexpr int guiLeftMouse = 17;

    // The scrubber spans minimum .. maximum of the item's position.
    MediaItemTouchBar(MediaTouchBarHost& host, double minimum, double maximum);

    static MediaTouchBarHost::Image resolveDirectionImage(int direction);

    void updatePosition(double value);
    void updateDirection(int direction);

    // Actions of the controls.
    void buttonChanged(bool on);
    void sliderChanged(double value);

private:
    MediaTouchBarHost& host;
    double minimum;
    double maximum;
    bool updatingValues = false;
};

// A media item's touch bar on the active window. No platform here has one, so the bar stays
// empty and does nothing, as on a system without it.
class MediaTouchBar
{
public:
    explicit MediaTouchBar(media::Item& item);
    ~MediaTouchBar();

    bool isActive() const { return pimpl != nullptr; }

private:
    class Pimpl;
    std::unique_ptr<Pimpl> pimpl;
};

} // namespace qn
