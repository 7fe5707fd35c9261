/*
 * Lays out the transport bar along the view's bottom edge, fades it in and out, and turns mouse
 * and button input into signals and parameter changes. Media mode, trim flag and visibility decide
 * which controls get room, so the setters that change one of them call resized afterwards. Fades
 * run through one animation per component, kept in fades, and controlsShown records which way the
 * bar last went. The previous and next arrows are only pictures: transparent buttons above them
 * take the clicks, and the pointer position decides which arrow shows.
 */
#include "tarnel/player/TNPlayerView.h"

#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamView.h"
#include "qn/look/QNKestrovaLookAndFeel.h"
#include "tarnel/shell/TNIconFont.h"

#include <algorithm>

namespace tarnel {

namespace {

const juce::Colour sliderTrackColour = juce::Colour(35, 99, 114).withAlpha(0.9f);
const juce::Colour fieldAccentColour{ 31, 99, 115 };
const juce::Colour timeTextColour{ 0xffa0a0a0u };
// Width of the previous and next zones at the side edges. Layout, hover test and double-click test
// share it, so the three agree on where a zone ends.
constexpr int sideZoneWidth = 100;
constexpr int flashMs = 100;

} // namespace

juce::String SequenceFrameRateInputFilter::filterNewText(juce::TextEditor& editor, const juce::String& newInput)
{
    const juce::String kept = newInput.retainCharacters("0123456789.");
    // The new text replaces the selection, so selected characters do not count against the limit.
    // With a maxLength of 6 and 5 characters, 2 of them selected, 3 stay and there is room for 3
    // more.
    const int outsideSelection = editor.getTotalNumChars() - editor.getHighlightedRegion().getLength();
    const int room = std::max(0, maxLength - outsideSelection);
    return kept.substring(0, room);
}

FramePreviewComponent::FramePreviewComponent()
{
    setSize(132, 84);
}

void FramePreviewComponent::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(colour));
    g.drawRoundedRectangle(2.0f, 2.0f, 128.0f, 72.0f, 10.0f, 5.0f);
    g.fillPath(triangle);
}

void FramePreviewComponent::resized()
{
    triangle.clear();
    // The tip touches the component's bottom edge at 84. The base at 72 lies just above the
    // rectangle's lower line at 74, so the stroke covers the joint.
    triangle.addTriangle(64.0f, 84.0f, 78.0f, 72.0f, 52.0f, 72.0f);
}

// volumeSignal is a second name for the popup's value signal, so outside subscribers and
// volumeChanged hear the same values.
PlayerView::PlayerView() : volumeSignal(volumePopup.valueSignal)
{
    hoverTimer.startTimer(25);

    frameRateField.setFont(juce::Font(12.0f));
    frameRateField.borderColour = fieldAccentColour;
    frameRateField.setInputFilter(std::make_unique<SequenceFrameRateInputFilter>());
    observer.when(frameRateField.editingFinished).call([this](const std::string& text) { frameRateCommitted(text); }).onThread(zk::TTM_IMMEDIATE);

    previousArrow.setName("prevItemButton");
    nextArrow.setName("nextItemButton");
    for (juce::TextButton* zone : { &previousZone, &nextZone })
    {
        zone->setButtonText({});
        zone->setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        zone->setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        zone->setColour(juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        zone->setColour(juce::TextButton::textColourOnId, juce::Colours::transparentBlack);
        zone->setColour(juce::TextButton::textColourOffId, juce::Colours::transparentBlack);
        zone->addListener(this);
    }
    // Each zone is added after its arrow and so lies in front of it; the other way round the arrow
    // would catch the clicks.
    addChildComponent(previousArrow);
    addChildComponent(previousZone);
    addChildComponent(nextArrow);
    addChildComponent(nextZone);

    for (qn::ParamSliderBase* slider : { static_cast<qn::ParamSliderBase*>(&rangeSlider),
                                         static_cast<qn::ParamSliderBase*>(&positionSlider) })
    {
        slider->setRange(0.0, 1.0);
        slider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider->setColour(juce::Slider::trackColourId, sliderTrackColour);
    }
    rangeSlider.setSliderStyle(juce::Slider::ThreeValueHorizontal);
    // Set on the slider itself, because it would otherwise inherit the icon look that the view
    // gets further down.
    rangeSlider.setLookAndFeel(qn::KestrovaLookAndFeel::getInstance());
    positionSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    addChildComponent(rangeSlider);
    addChildComponent(positionSlider);

    backwardsButton.setButtonText("B");
    forwardButton.setButtonText("A");
    pauseButton.setButtonText("C");
    // One radio group, so switching one of the three on switches the other two off.
    for (auto* transport : { &backwardsButton, &forwardButton, &pauseButton })
        transport->setRadioGroupId(1);
    playlistToggle.setButtonText("D");
    fullscreenToggle.setButtonText("E");
    addChildComponent(backwardsButton);
    addChildComponent(forwardButton);
    addAndMakeVisible(playlistToggle);
    addAndMakeVisible(fullscreenToggle);

    timeLabel.setFont(juce::Font(12.0f));
    timeLabel.setJustificationType(juce::Justification::centredLeft);
    timeLabel.setBorderSize(juce::BorderSize<int>(0));
    timeLabel.setColour(juce::Label::textColourId, timeTextColour);
    timeLabel.setColour(juce::Label::textWhenEditingColourId, timeTextColour);
    timeLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    timeLabel.setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    addChildComponent(timeLabel);
    addChildComponent(pauseButton);
    addChildComponent(frameRateField);

    volumeToggle.setButtonText("I");
    volumeToggle.addListener(this);
    volumeToggleMouse = std::make_unique<qn::MouseDelegate>(
        volumeToggle, [this](const qn::MouseAction& action) { volumeToggleAction(action); });
    addChildComponent(volumeToggle);
    addChildComponent(volumePopup);

    previousZone.setAlpha(0.0f);
    nextZone.setAlpha(0.0f);
    fullscreenToggle.setOnText("F");
    // Events over a child go to that child, so the view listens in to keep pointer activity coming
    // while the mouse is over a slider.
    rangeSlider.addMouseListener(this, false);
    positionSlider.addMouseListener(this, false);

    framePreview.setVisible(false);
    framePreview.setInterceptsMouseClicks(false, false);
    addChildComponent(framePreview);

    iconLook = std::make_unique<qn::ABCButtonLookAndFeel>(getIconFont());
    setLookAndFeel(iconLook.get());

    for (juce::Component* c : { static_cast<juce::Component*>(&previousArrow), static_cast<juce::Component*>(&nextArrow),
                                static_cast<juce::Component*>(&previousZone), static_cast<juce::Component*>(&nextZone) })
        c->addMouseListener(this, true);

    setSize(256, 220);
    setWantsKeyboardFocus(true);

    observer.when(volumePopup.valueSignal).call([this](double value) { volumeChanged(value); }).onThread(zk::TTM_IMMEDIATE);
    observer.when(volumePopup.outsideClickSignal).call([this] { setVolumeSliderVisible(false); }).onThread(zk::TTM_MESSAGE);

    // The fades must exist before setPrevNextEnabled below, which moves the arrows through them;
    // fade ignores a component without an entry.
    for (juce::Component* c : barControls())
        fades[c] = std::make_unique<qn::UIAnimation>(qn::createAlphaFadeAnimation(*c, 1.0));
    fades[&framePreview] = std::make_unique<qn::UIAnimation>(qn::createAlphaFadeAnimation(framePreview, 1.0));
    // The animation was created at 1.0, so component and animation are both put to 0 to agree on
    // where the next fade starts.
    framePreview.setAlpha(0.0f);
    fades[&framePreview]->jumpTo(0.0);
    fades[&previousArrow] = std::make_unique<qn::UIAnimation>(qn::createAlphaFadeAnimation(previousArrow, 0.0));
    fades[&nextArrow] = std::make_unique<qn::UIAnimation>(qn::createAlphaFadeAnimation(nextArrow, 0.0));

    // Forced, so that visibility and click handling are applied even if the member already holds
    // false.
    setPrevNextEnabled(false, true);
    setMediaMode(NoTransport);
}

PlayerView::~PlayerView()
{
    hoverTimer.stopTimer();
    previousFlash.stopTimer();
    nextFlash.stopTimer();
    // The subscriptions call into members that are about to go.
    observer.clear();
    // The animations were made on child components, so they go while those still exist.
    fades.clear();
    if (volumePopup.isCurrentlyModal())
        volumePopup.hide();
    // A look and feel must not be destroyed while a component still uses it, and iconLook is a
    // member of this view.
    rangeSlider.setLookAndFeel(nullptr);
    setLookAndFeel(nullptr);
}

// The constructor builds a fade for each entry and fadeBar runs them, so a control added here
// takes part in both. The frame-rate field is not in the list and keeps its alpha when the bar
// fades.
std::vector<juce::Component*> PlayerView::barControls()
{
    return { &rangeSlider,    &positionSlider,   &backwardsButton, &forwardButton, &volumeToggle,
             &playlistToggle, &fullscreenToggle, &timeLabel,       &pauseButton };
}

// Null for a component that has no fade. The const_cast only serves the lookup, as the map's keys
// are non-const pointers.
const qn::UIAnimation* PlayerView::getFade(const juce::Component& component) const
{
    const auto it = fades.find(const_cast<juce::Component*>(&component));
    return it == fades.end() ? nullptr : it->second.get();
}

void PlayerView::paint(juce::Graphics&) {}

// Fills the bar from both ends and gives the slider the rest. Here x is the left edge of the free
// space and v its width. For a 656 wide view with sound and all buttons, v starts at 646, the
// transport leaves x = 89 and v = 562, the right-hand items and gaps leave 409, and the slider
// gets x = 99 and width 399.
void PlayerView::resized()
{
    const int w = getWidth(), h = getHeight();
    previousArrow.setBounds(5, h / 2, 20, 30);
    previousZone.setBounds(0, 0, sideZoneWidth, h);
    nextArrow.setBounds(w - 25, h / 2, 20, 30);
    nextZone.setBounds(w - sideZoneWidth, 0, sideZoneWidth, h);
    framePreview.setBounds(0, h - 104, 132, 84);

    // Every width comes out of what is left, so a narrow view shrinks the controls to nothing but
    // never gives one a negative size.
    const int b = std::max(0, std::min(h, 24));
    const int y = h - b;
    int v = std::max(0, w - 10);
    int x = 5;
    const auto take = [&v](int wanted) {
        const int taken = std::min(v, wanted);
        v -= taken;
        return taken;
    };

    for (juce::Component* transport : { static_cast<juce::Component*>(&backwardsButton),
                                        static_cast<juce::Component*>(&pauseButton),
                                        static_cast<juce::Component*>(&forwardButton) })
    {
        const int bw = take(24);
        transport->setBounds(x, y, bw, b);
        x += bw;
        x += take(4);
    }

    // From the right: each item at the right end of what is left, its gap on its left.
    const auto placeRight = [&](juce::Component& c, int wanted, int height, bool gap) {
        // The width is taken first, so x + v is then the item's left edge; the gap is taken after
        // placing and falls to its left.
        const int cw = take(wanted);
        c.setBounds(x + v, y, cw, height);
        if (gap)
            take(4);
    };
    if (fullscreenToggle.isVisible())
        placeRight(fullscreenToggle, 24, b, true);
    if (playlistToggle.isVisible())
        placeRight(playlistToggle, 24, b, true);
    // Goes by the mode, with the same condition that setMediaMode uses for the toggle's
    // visibility.
    if (mediaMode == VideoWithAudio || mediaMode == AudioOnly)
        placeRight(volumeToggle, 24, b, true);
    if (timeLabel.isVisible())
        placeRight(timeLabel, 65, std::max(0, b - 1), false);
    if (frameRateField.isVisible())
    {
        take(4);
        placeRight(frameRateField, 45, b, false);
    }

    take(4);
    const int inset = std::min(v, 10);
    const int sliderHeight = std::max(0, std::min(b - 1, 19));
    if (trimControlsEnabled)
        rangeSlider.setBounds(x + inset, h - b + 1, v - inset, sliderHeight);
    else
        positionSlider.setBounds(x + inset, h - b + 2, v - inset, sliderHeight);

    // Needs the toggle's new x, so it comes after the bar. The popup ends at h - 31, 7 pixels
    // above a bar of full height.
    volumePopup.setBounds(volumeToggle.getX(), h - 131, 24, 100);
    layoutChangedSignal();
}

// Shared by move, enter, press and drag, whether on the view itself or on a child it listens to.
// The arrows are brought up to date before subscribers hear of the event.
void PlayerView::pointerActivity(const juce::MouseEvent& e)
{
    updatePrevNextHover();
    mouseActivitySignal(e);
}

void PlayerView::mouseMove(const juce::MouseEvent& e)
{
    pointerActivity(e);
}

void PlayerView::mouseEnter(const juce::MouseEvent& e)
{
    pointerActivity(e);
}

void PlayerView::mouseDown(const juce::MouseEvent& e)
{
    pointerActivity(e);
}

void PlayerView::mouseDrag(const juce::MouseEvent& e)
{
    pointerActivity(e);
}

void PlayerView::mouseExit(const juce::MouseEvent& e)
{
    fadeArrows(0.0, fadeMs);
    mouseExitSignal(e);
}

// While the side zones are active, a double-click there counts as two item steps and must not
// switch fullscreen as well. In a 256 wide view only x from 100 to 155 does; with the zones off,
// the full width does.
void PlayerView::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (prevNextEnabled)
    {
        // The event may come from a slider, arrow or zone, in whose coordinates it is given, so it
        // is converted first.
        const int px = e.getEventRelativeTo(this).getPosition().x;
        if (px < sideZoneWidth || px >= getWidth() - sideZoneWidth)
            return;
    }
    // Goes through the button, so a double-click takes the same path as a click on it.
    fullscreenToggle.triggerClick();
}

void PlayerView::buttonClicked(juce::Button* button)
{
    if (button == &previousZone || button == &nextZone)
    {
        (button == &previousZone ? previousItemSignal : nextItemSignal)();
        (button == &previousZone ? previousFlash : nextFlash).flash(flashMs);
    }
    else if (button == &volumeToggle)
    {
        // Applies the toggle's state as it stands and does not flip it; the flip on a press is
        // done in volumeToggleAction.
        setVolumeSliderVisible(volumeToggle.getToggleState());
    }
}

void PlayerView::volumeToggleAction(const qn::MouseAction& action)
{
    if (action.type != qn::MouseAction::Down)
        return;
    using Bits = qn::MouseAction::Bits;
    // A press with Control, Command or the right button sets the volume to 0 and leaves the popup
    // as it is; a plain press opens or closes it.
    if ((action.modifiers & (Bits::Control | Bits::Command | Bits::RightButton)) != 0)
        volumePopup.getSlider().setValue(0.0, juce::sendNotificationAsync);
    else
        setVolumeSliderVisible(!volumeToggle.getToggleState());
}

void PlayerView::volumeChanged(double value)
{
    volumeToggle.setButtonText(volumeGlyph(value));
}

// Upper bounds are exclusive: 0.005 gives I, 0.01 gives J, 0.33 gives K, and 0.66 and above give
// L.
juce::String PlayerView::volumeGlyph(double value)
{
    if (value < 0.01)
        return "I";
    if (value < 0.33)
        return "J";
    if (value < 0.66)
        return "K";
    return "L";
}

// Caps the typed rate, so "250" gives 120. The test is written as a negation so that NaN, which
// fails every comparison, also ends at 1.
double PlayerView::clampFrameRate(const juce::String& text)
{
    const double value = text.trim().getDoubleValue();
    // Anything that reads as no number reads as 0, which takes the lowest rate.
    if (!(value > 0.0))
        return 1.0;
    return std::min(value, 120.0);
}

void PlayerView::frameRateCommitted(const std::string& text)
{
    const double value = clampFrameRate(juce::String::fromUTF8(text.c_str()));
    // The field is rewritten before the signal goes out, so it shows the capped rate. Only the
    // text is rounded: "23.976" is shown as 23.98 but signalled as 23.976.
    setFrameRateText(value);
    frameRateSignal(value);
}

void PlayerView::setFrameRateText(double framesPerSecond)
{
    frameRateField.setText(juce::String(framesPerSecond, 2), true);
}

// A duration of 0 or less jumps to the target, which callers use to set an alpha without
// animation.
void PlayerView::fade(juce::Component& component, double alpha, int ms)
{
    const auto it = fades.find(&component);
    if (it == fades.end())
        return;
    if (ms <= 0)
        it->second->jumpTo(alpha);
    else
        it->second->animateTo(alpha, double(ms));
}

void PlayerView::fadeBar(double alpha, int ms)
{
    for (juce::Component* c : barControls())
        fade(*c, alpha, ms);
}

void PlayerView::fadeArrows(double alpha, int ms)
{
    fade(previousArrow, alpha, ms);
    fade(nextArrow, alpha, ms);
}

void PlayerView::updateCursor(bool hide)
{
    setMouseCursor(hide ? juce::MouseCursor::NoCursor : juce::MouseCursor::NormalCursor);
}

// A timed call does nothing to the bar if it is already shown or on its way in, so repeated calls
// do not restart the fade. With 0 the jump is always made, which also cuts a running fade short.
// The cursor comes back in either case.
void PlayerView::showControls(int ms)
{
    if (ms == 0 || !controlsShown)
    {
        fadeBar(1.0, ms);
        controlsShown = true;
    }
    updateCursor(false);
}

// Mirrors showControls, but closes the volume popup first, even when the bar is already hidden.
void PlayerView::hideControls(int ms)
{
    setVolumeSliderVisible(false);
    if (ms == 0 || controlsShown)
    {
        fadeBar(0.0, ms);
        controlsShown = false;
    }
    // The cursor is hidden only while the pointer is within the top-level window's bounds;
    // elsewhere it stays normal.
    bool inside = false;
    if (auto* top = getTopLevelComponent())
        inside = top->getScreenBounds().contains(juce::Desktop::getMousePosition());
    updateCursor(inside);
}

void PlayerView::finishFades()
{
    for (auto& [component, animation] : fades)
        animation->finish();
}

void PlayerView::fadeOutPrevNextButtons(bool now)
{
    fadeArrows(0.0, now ? 0 : fadeMs);
}

void PlayerView::hideVolumeSlider()
{
    setVolumeSliderVisible(false);
}

void PlayerView::setVolumeSliderVisible(bool visible)
{
    // Sent without notification, or buttonClicked would be called and lead back here.
    volumeToggle.setToggleState(visible, juce::dontSendNotification);
    if (visible)
    {
        volumePopup.setVisible(true);
        volumePopup.toFront(false);
        volumePopup.show();
    }
    else
    {
        if (volumePopup.isCurrentlyModal() || volumePopup.isVisible())
            volumePopup.hide();
        volumePopup.setVisible(false);
    }
}

void PlayerView::setShowPlaylistParam(std::shared_ptr<zk::Param<bool>> param)
{
    playlistToggle.setParam(std::move(param));
}

void PlayerView::setFullscreenParam(std::shared_ptr<zk::Param<bool>> param)
{
    fullscreenToggle.setParam(std::move(param));
}

// Needs a new layout, as resized gives a hidden playlist button no room and its neighbours move
// up.
void PlayerView::setPlaylistButtonVisible(bool visible)
{
    playlistToggle.setVisible(visible);
    resized();
}

void PlayerView::setTrimControlsEnabled(bool enabled)
{
    trimControlsEnabled = enabled;
    updateSliderVisibility();
    resized();
}

void PlayerView::addMouseListener(juce::MouseListener* listener)
{
    juce::Component::addMouseListener(listener, false);
}

// A value outside VideoWithAudio to ImageSequence counts as NoTransport. Mode and visibilities are
// set before resized, which reads both.
void PlayerView::setMediaMode(int mode)
{
    if (mode < VideoWithAudio || mode > ImageSequence)
        mode = NoTransport;
    mediaMode = mode;
    const bool transport = mode != NoTransport;
    backwardsButton.setVisible(transport);
    forwardButton.setVisible(transport);
    pauseButton.setVisible(transport);
    timeLabel.setVisible(transport);
    frameRateField.setVisible(mode == ImageSequence);
    volumeToggle.setVisible(mode == VideoWithAudio || mode == AudioOnly);
    // The popup belongs to the toggle, so it may not stay open in a mode that hides it.
    if (!volumeToggle.isVisible())
        setVolumeSliderVisible(false);
    updateSliderVisibility();
    resized();
}

// With a transport exactly one slider shows, chosen by the same flag by which resized picks the
// one to place.
void PlayerView::updateSliderVisibility()
{
    const bool any = mediaMode != NoTransport;
    positionSlider.setVisible(any && !trimControlsEnabled);
    rangeSlider.setVisible(any && trimControlsEnabled);
}

// One parameter drives all three buttons: option 0 is backwards, 1 pause and 2 forward. It is
// moved only in the last call, since the first two still need it.
void PlayerView::setDirectionParam(std::shared_ptr<zk::ParamBase> param)
{
    backwardsButton.setParam(param, zk::Subtarget::createOption(0));
    forwardButton.setParam(param, zk::Subtarget::createOption(2));
    pauseButton.setParam(std::move(param), zk::Subtarget::createOption(1));
}

// Sliders and label share one parameter, so switching the trim controls needs no new binding.
void PlayerView::setRangeParam(std::shared_ptr<zk::ParamRange> param)
{
    rangeSlider.setParam(param);
    positionSlider.setParam(param);
    timeLabel.setParam(std::move(param));
}

void PlayerView::setFrameRate(zk::FrameRate rate)
{
    zk::ParamView view;
    view[style::frame_rate::id] = rate;
    rangeSlider.setParamView(view);
    positionSlider.setParamView(view);
    timeLabel.setFrameRate(rate);
}

void PlayerView::setPrevNextEnabled(bool enabled, bool force)
{
    if (enabled == prevNextEnabled && !force)
        return;
    // The arrows drop to alpha 0 before they become visible, so enabling them does not make both
    // flash up.
    fadeArrows(0.0, 0);
    for (juce::Component* c : { static_cast<juce::Component*>(&previousArrow), static_cast<juce::Component*>(&nextArrow),
                                static_cast<juce::Component*>(&previousZone), static_cast<juce::Component*>(&nextZone) })
        c->setVisible(enabled);
    previousZone.setInterceptsMouseClicks(enabled, enabled);
    nextZone.setInterceptsMouseClicks(enabled, enabled);
    prevNextEnabled = enabled;
    // Comes after the flag is stored, since the hover test returns early while it is false. An
    // arrow whose zone is already under the pointer fades in without a mouse move.
    updatePrevNextHover();
}

// Returns whether the pointer is in a side zone, leaving out the strip of the control bar at the
// bottom. With the zones off or the bar hidden it returns false and leaves the arrows' fades
// alone.
bool PlayerView::updatePrevNextHover()
{
    if (!prevNextEnabled || !controlsShown)
        return false;
    const int w = getWidth(), h = getHeight();
    const juce::Point<int> p = getMouseXYRelative();
    // In a narrow view the left zone has priority and the right one takes what remains, so they
    // never overlap: at 150 wide, left covers 0 to 99 and right 100 to 149.
    const int leftWidth = std::min(w, sideZoneWidth);
    const int rightWidth = std::min(w - leftWidth, sideZoneWidth);
    const bool inBand = p.y >= 0 && p.y < h - controlBarHeight;
    const bool inLeft = inBand && p.x >= 0 && p.x < leftWidth;
    const bool inRight = inBand && p.x >= w - rightWidth && p.x < w;
    fade(previousArrow, inLeft ? 1.0 : 0.0, fadeMs);
    fade(nextArrow, inRight ? 1.0 : 0.0, fadeMs);
    return inLeft || inRight;
}

} // namespace tarnel
