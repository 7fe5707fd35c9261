#pragma once

#include "animation/time/ZKFrameRate.h"
#include "core/signals/ZKSignal.h"
#include "qn/look/QNButtonLooks.h"
#include "qn/widgets/QNField.h"
#include "qn/widgets/QNParamButtons.h"
#include "qn/widgets/QNParamRangeSliderComponent.h"
#include "qn/widgets/QNParamSliderBase.h"
#include "qn/widgets/QNParamTimeLabelComponent.h"
#include "qn/widgets/QNUIAnimation.h"
#include "qn/widgets/QNView.h"
#include "tarnel/player/TNVolumeSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

namespace zk {
class ParamRange;
template <typename T>
class Param;
} // namespace zk

namespace tarnel {

// Typing into the frame-rate field: digits and "." only, and never more than 7 characters.
class SequenceFrameRateInputFilter : public juce::TextEditor::InputFilter
{
public:
    static constexpr int maxLength = 7;

    juce::String filterNewText(juce::TextEditor& editor, const juce::String& newInput) override;
};

// The bubble above the position slider that would show a frame under the pointer: an outlined
// rounded box with a small triangle pointing down at the slider.
class FramePreviewComponent : public juce::Component
{
public:
    static constexpr juce::uint32 colour = 0xff424242u;

    FramePreviewComponent();

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::Path triangle;
};

// The transparent control layer over the player's picture: a control bar along the bottom (the
// transport, a position or trim range slider, the time label or frame-rate field, the volume toggle
// with its popup, playlist and fullscreen toggles), previous/next arrows with click zones at the
// sides, and the frame preview bubble. Paints nothing itself. Message thread only.
class PlayerView : public qn::View, public juce::Button::Listener
{
public:
    // Media modes: which controls the bar offers for the current item.
    enum MediaMode : int
    {
        VideoWithAudio = 0,
        VideoOnly = 1,
        AudioOnly = 2,
        NoTransport = 3, // a still, nothing, a failed or a loading item
        ImageSequence = 4,
    };

    static constexpr int controlBarHeight = 32;
    static constexpr int fadeMs = 200;

    PlayerView();
    ~PlayerView() override;

    PlayerView(const PlayerView&) = delete;
    PlayerView& operator=(const PlayerView&) = delete;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void buttonClicked(juce::Button* button) override;

    // The shell and the media browser.
    void showControls(int ms);
    void hideControls(int ms);
    void finishFades();
    void fadeOutPrevNextButtons(bool now);
    void hideVolumeSlider();
    void setShowPlaylistParam(std::shared_ptr<zk::Param<bool>> param);
    void setFullscreenParam(std::shared_ptr<zk::Param<bool>> param);
    void setPlaylistButtonVisible(bool visible);
    void setTrimControlsEnabled(bool enabled);
    bool areTrimControlsEnabled() const { return trimControlsEnabled; }
    bool areControlsShown() const { return controlsShown; }
    int getControlBarHeight() const { return controlBarHeight; }
    // A listener of the view itself, not of its children.
    using juce::Component::addMouseListener;
    void addMouseListener(juce::MouseListener* listener);

    // The player handler.
    void setMediaMode(int mode);
    int getMediaMode() const { return mediaMode; }
    // The play-direction choice: backwards is option 0, pause 1, forward 2.
    void setDirectionParam(std::shared_ptr<zk::ParamBase> param);
    void setRangeParam(std::shared_ptr<zk::ParamRange> param);
    void setFrameRate(zk::FrameRate rate);
    void setFrameRateText(double framesPerSecond);

    // Nothing enables the side arrows after construction; a shell may.
    void setPrevNextEnabled(bool enabled, bool force);
    bool isPrevNextEnabled() const { return prevNextEnabled; }
    // Whether the pointer is in either side zone.
    bool updatePrevNextHover();

    // The volume glyph of a popup value: "I" silent, then "J", "K", "L".
    static juce::String volumeGlyph(double value);
    // A committed frame-rate text as the number the view emits: 1 to 120.
    static double clampFrameRate(const juce::String& text);

    // The controls, for the shell's layout and the tests.
    VolumeSlider& getVolumePopup() { return volumePopup; }
    juce::TextButton& getVolumeToggle() { return volumeToggle; }
    juce::ArrowButton& getPreviousArrow() { return previousArrow; }
    juce::ArrowButton& getNextArrow() { return nextArrow; }
    juce::TextButton& getPreviousZone() { return previousZone; }
    juce::TextButton& getNextZone() { return nextZone; }
    FramePreviewComponent& getFramePreview() { return framePreview; }
    qn::ParamBasicSliderComponent& getPositionSlider() { return positionSlider; }
    qn::ParamRangeSliderComponent& getRangeSlider() { return rangeSlider; }
    qn::ParamChoiceButtonComponent_t<juce::TextButton>& getBackwardsButton() { return backwardsButton; }
    qn::ParamChoiceButtonComponent_t<juce::TextButton>& getForwardButton() { return forwardButton; }
    qn::ParamChoiceButtonComponent_t<juce::TextButton>& getPauseButton() { return pauseButton; }
    qn::ParamStateButtonComponent_t<juce::TextButton>& getPlaylistToggle() { return playlistToggle; }
    qn::ParamStateButtonComponent_t<juce::TextButton>& getFullscreenToggle() { return fullscreenToggle; }
    qn::ParamTimeLabelComponent& getTimeLabel() { return timeLabel; }
    qn::Field& getFrameRateField() { return frameRateField; }
    bool isVolumeSliderVisible() const { return volumePopup.isVisible(); }
    // The fade of one faded control; null for any other component.
    const qn::UIAnimation* getFade(const juce::Component& component) const;

    // A press on the volume toggle, as its mouse delegate hands it over: with Ctrl or the right
    // button it mutes, otherwise it opens or closes the popup.
    void volumeToggleAction(const qn::MouseAction& action);

private:
    class NextPrevUpdater : public juce::Timer
    {
    public:
        explicit NextPrevUpdater(PlayerView& view) : owner(view) {}
        void timerCallback() override { owner.updatePrevNextHover(); }

    private:
        PlayerView& owner;
    };

    // The pressed look of an arrow for a moment after its zone was clicked.
    class ArrowFlash : public juce::Timer
    {
    public:
        explicit ArrowFlash(juce::Button& flashed) : arrow(flashed) {}
        void flash(int ms)
        {
            arrow.setState(juce::Button::buttonDown);
            startTimer(ms);
        }
        void timerCallback() override
        {
            stopTimer();
            arrow.setState(juce::Button::buttonNormal);
        }

    private:
        juce::Button& arrow;
    };

    void setVolumeSliderVisible(bool visible);
    void updateSliderVisibility();
    void frameRateCommitted(const std::string& text);
    void volumeChanged(double value);
    void fade(juce::Component& component, double alpha, int ms);
    void fadeBar(double alpha, int ms);
    void fadeArrows(double alpha, int ms);
    std::vector<juce::Component*> barControls();
    void updateCursor(bool hide);
    void pointerActivity(const juce::MouseEvent& e);

    VolumeSlider volumePopup;

public:
    zk::Signal<> previousItemSignal{ zk::TTM_IMMEDIATE };
    zk::Signal<> nextItemSignal{ zk::TTM_IMMEDIATE };
    zk::Signal<> layoutChangedSignal{ zk::TTM_IMMEDIATE };
    zk::Signal<const juce::MouseEvent&> mouseActivitySignal{ zk::TTM_IMMEDIATE };
    zk::Signal<const juce::MouseEvent&> mouseExitSignal{ zk::TTM_IMMEDIATE };
    zk::Signal<double>& volumeSignal;
    zk::Signal<double> frameRateSignal{ zk::TTM_IMMEDIATE };

private:
    NextPrevUpdater hoverTimer{ *this };
    int mediaMode = NoTransport;
    bool controlsShown = true;
    bool trimControlsEnabled = true;
    bool prevNextEnabled = false;
    std::map<juce::Component*, std::unique_ptr<qn::UIAnimation>> fades;
    juce::TextButton volumeToggle{ "volumeToggle" };
    std::unique_ptr<qn::MouseDelegate> volumeToggleMouse;
    std::unique_ptr<qn::ABCButtonLookAndFeel> iconLook;
    juce::ArrowButton previousArrow{ "previous", 0.5f, juce::Colour(0xff808080u).withAlpha(0.75f) };
    juce::ArrowButton nextArrow{ "next", 0.0f, juce::Colour(0xff808080u).withAlpha(0.75f) };
    juce::TextButton previousZone{ "invPrevItemButton" };
    juce::TextButton nextZone{ "invNextItemButton" };
    ArrowFlash previousFlash{ previousArrow };
    ArrowFlash nextFlash{ nextArrow };
    FramePreviewComponent framePreview;
    qn::ParamBasicSliderComponent positionSlider{ "paramSliderBasic", false };
    qn::ParamRangeSliderComponent rangeSlider{ "paramSliderRange" };
    qn::ParamChoiceButtonComponent_t<juce::TextButton> backwardsButton{ "backwardsButton" };
    qn::ParamChoiceButtonComponent_t<juce::TextButton> forwardButton{ "forwardButton" };
    qn::ParamChoiceButtonComponent_t<juce::TextButton> pauseButton{ "pauseButton" };
    qn::ParamStateButtonComponent_t<juce::TextButton> playlistToggle{ "showPlayListButton" };
    qn::ParamStateButtonComponent_t<juce::TextButton> fullscreenToggle{ "fullScreenButton" };
    qn::ParamTimeLabelComponent timeLabel{ "timeLabel", "99:99:999" };
    qn::Field frameRateField;
};

} // namespace tarnel
