#pragma once

#include "core/ZKOptional.h"
#include "core/ZKVariant.h"
#include "core/signals/ZKSignal.h"
#include "qn/widgets/QNButtonDelegate.h"
#include "qn/widgets/QNFontButton.h"
#include "qn/widgets/QNFontIcon.h"
#include "qn/widgets/QNView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace qn {

// One row of the media browser for a conversion destination, a job or a
// downloaded file: a title line with an optional icon and thumbnail, up to
// three small buttons that show under the mouse, and below it a description
// line or a progress bar. It draws and reports clicks; its owner says what the
// texts are and what the clicks do. Message thread only.
class ConversionDestinationView : public View, public juce::Button::Listener {
public:
  struct DescriptionGraphic {
    std::string text;
    zk::optional<std::string> status;
    zk::optional<juce::Colour> statusColour;
  };

  struct ProgressGraphic {
    std::string text; // the status beside the bar
    double progress = 0.0;
  };

  using Graphic = zk::variant<DescriptionGraphic, ProgressGraphic>;

  explicit ConversionDestinationView(std::string title);
  ~ConversionDestinationView() override;

  // When true the remove button never shows.
  void setLayoutMode(bool enabled);
  // When true the reveal button shows under the mouse.
  void setHighlighted(bool enabled);
  void setIcon(const FontIcon &icon);
  void setDescriptionText(std::string text);
  // Keeps the vertically centred 48:36 band of the image (the whole of a wider
  // one); an image with no pixels is ignored.
  void setThumbnail(const juce::Image &image);
  DescriptionGraphic &
  showDescription(std::string text, zk::optional<std::string> status = {},
                  zk::optional<juce::Colour> statusColour = {});
  void showProgress(std::string text, double progress);
  // Only a progress graphic takes the value.
  void setProgress(double progress);

  void paint(juce::Graphics &g) override;
  void resized() override;
  void styleChanged(const std::string &name) override;
  void buttonClicked(juce::Button *button) override;

  CommonStyle<style::primary_color> primaryColour;
  CommonStyle<style::primary_highlight_color> primaryHighlightColour;
  CommonStyle<style::text_color> textColour;
  CommonStyle<style::text_hover_color> textHoverColour;
  CommonStyle<style::text_highlight_color> textHighlightColour;
  CommonStyle<style::header_height> headerHeight;
  StyleTarget::Style<int> iconSize;
  StyleTarget::Style<int> iconTopOffset;
  StyleTarget::Style<int> buttonSize;
  StyleTarget::Style<int> buttonTopOffset;
  StyleTarget::Style<int> statusWidth;
  StyleTarget::Style<int> progressBarThickness;

  zk::Signal<> removeClicked{zk::TTM_IMMEDIATE};
  zk::Signal<> openClicked{zk::TTM_IMMEDIATE};
  zk::Signal<> revealClicked{zk::TTM_IMMEDIATE};

  std::string title;
  std::unique_ptr<Graphic> graphic;
  std::unique_ptr<FontButton> iconButton;
  juce::TextButton removeButton{"X"};
  ButtonDelegate removeDelegate;
  juce::TextButton revealButton{"M"};
  juce::TextButton openButton{"y"};

  juce::Rectangle<int> iconArea, buttonArea, thumbnailArea, graphicArea,
      titleArea;
  bool layoutMode = false;
  bool highlighted = false;
  zk::optional<juce::Image> thumbnail;

private:
  int styleInt(const std::string &name) const;
  juce::Colour titleColour() const;
  void updateHoverButtons();
};

} // namespace qn
