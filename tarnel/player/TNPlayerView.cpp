#include "tarnel/player/TNPlayerView.h"

namespace tarnel {

juce::String SequenceFrameRateInputFilter::filterNewText(juce::TextEditor&, const juce::String& newInput)
{
    return newInput;
}

FramePreviewComponent::FramePreviewComponent() { setSize(132, 84); }
void FramePreviewComponent::paint(juce::Graphics&) {}
void FramePreviewComponent::resized() {}

PlayerView::PlayerView() : volumeSignal(volumePopup.valueSignal) { setSize(256, 220); }
PlayerView::~PlayerView() = default;

void PlayerView::paint(juce::Graphics&) {}
void PlayerView::resized() {}
void PlayerView::mouseMove(const juce::MouseEvent&) {}
void PlayerView::mouseEnter(const juce::MouseEvent&) {}
void PlayerView::mouseDown(const juce::MouseEvent&) {}
void PlayerView::mouseDrag(const juce::MouseEvent&) {}
void PlayerView::mouseExit(const juce::MouseEvent&) {}
void PlayerView::mouseDoubleClick(const juce::MouseEvent&) {}
void PlayerView::buttonClicked(juce::Button*) {}
void PlayerView::showControls(int) {}
void PlayerView::hideControls(int) {}
void PlayerView::finishFades() {}
void PlayerView::fadeOutPrevNextButtons(bool) {}
void PlayerView::hideVolumeSlider() {}
void PlayerView::setShowPlaylistParam(std::shared_ptr<zk::Param<bool>>) {}
void PlayerView::setFullscreenParam(std::shared_ptr<zk::Param<bool>>) {}
void PlayerView::setPlaylistButtonVisible(bool) {}
void PlayerView::setTrimControlsEnabled(bool enabled) { trimControlsEnabled = enabled; }
void PlayerView::addMouseListener(juce::MouseListener* listener) { juce::Component::addMouseListener(listener, false); }
void PlayerView::setMediaMode(int mode) { mediaMode = mode; }
void PlayerView::setDirectionParam(std::shared_ptr<zk::ParamBase>) {}
void PlayerView::setRangeParam(std::shared_ptr<zk::ParamRange>) {}
void PlayerView::setFrameRate(zk::FrameRate) {}
void PlayerView::setFrameRateText(double) {}
void PlayerView::setPrevNextEnabled(bool enabled, bool) { prevNextEnabled = enabled; }
bool PlayerView::updatePrevNextHover() { return false; }
juce::String PlayerView::volumeGlyph(double) { return "I"; }
double PlayerView::clampFrameRate(const juce::String&) { return 1.0; }
void PlayerView::setVolumeSliderVisible(bool) {}
void PlayerView::updateSliderVisibility() {}
void PlayerView::volumeToggleAction(const qn::MouseAction&) {}
void PlayerView::frameRateCommitted(const std::string&) {}
void PlayerView::volumeChanged(double) {}
void PlayerView::fade(juce::Component&, double, int) {}
void PlayerView::fadeBar(double, int) {}
void PlayerView::updateCursor(bool) {}
void PlayerView::pointerActivity(const juce::MouseEvent&) {}

} // namespace tarnel
