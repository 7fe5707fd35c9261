#pragma once

#include "tarnel/browser/TNFootageData.h"

#include "core/signals/ZKSignal.h"
#include "qn/look/QNButtonLooks.h"
#include "qn/widgets/QNView.h"

#include <memory>

namespace tarnel {

// The dialog in which the user confirms a footage download: the footage's name and picture, the
// resolution, format and folder boxes, "Download" and a close button. It keeps no data beyond
// its widgets; the download controller fills it and follows its choices. Message thread.
class DownloadPopup : public qn::View, public juce::Button::Listener, public juce::ComboBox::Listener
{
public:
    DownloadPopup();
    ~DownloadPopup() override;

    void setFootageData(const FootageData& record);
    void setFolder(const juce::String& path);
    void selectDefaultFolder();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void inputAttemptWhenModal() override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;

    zk::Signal<> onClose{ zk::TTM_IMMEDIATE };
    zk::Signal<> onDownload{ zk::TTM_IMMEDIATE };
    zk::Signal<int> onFolderChosen{ zk::TTM_IMMEDIATE };
    zk::Signal<int> onResolutionChosen{ zk::TTM_IMMEDIATE };
    zk::Signal<int> onFormatChosen{ zk::TTM_IMMEDIATE };

private:
    // The close button's look: its "X" is the icon font's glyph. Goes after the widgets.
    std::unique_ptr<qn::ABCButtonLookAndFeel> closeLook;

public:
    juce::Label title;
    juce::ImageComponent picture;
    juce::Label resolutionLabel;
    juce::ComboBox resolutionBox;
    juce::Label formatLabel;
    juce::ComboBox formatBox;
    juce::Label folderLabel;
    juce::ComboBox folderBox;
    juce::TextButton downloadButton{ "Download" };
    // "X", drawn with the icon font.
    juce::TextButton closeButton{ "X" };

private:
    std::unique_ptr<juce::DropShadower> shadow;
};

} // namespace tarnel
