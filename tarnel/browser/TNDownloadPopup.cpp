/*
 * Builds and lays out the download dialog and passes the user's clicks and choices on as signals.
 * The owner calls setFootageData first and then, for a folder other than the default, setFolder,
 * since filling puts the folder box back on its first item. Selections made here notify
 * asynchronously, so comboBoxChanged runs later from the message loop and sends the id the box
 * holds at that moment. Item ids count from 1; an id of 0 means that the box's text matches no
 * item.
 */
#include "tarnel/browser/TNDownloadPopup.h"

#include "tarnel/shell/TNIconFont.h"

#include <algorithm>

namespace tarnel {

namespace {
const juce::Colour titleColour(0xff53d9ee);
const juce::Colour background(0xff273838);
} // namespace

DownloadPopup::DownloadPopup()
    : qn::View("downloadPopup"), closeLook(std::make_unique<qn::ABCButtonLookAndFeel>(getIconFont()))
{
    desiredSize = ::style::ViewSize{ 350, 574 };
    title.setFont(juce::Font(16.0f, juce::Font::bold));
    title.setJustificationType(juce::Justification::centred);
    title.setColour(juce::Label::textColourId, titleColour);
    for (auto [label, text] : { std::pair{ &resolutionLabel, "Resolution" }, std::pair{ &formatLabel, "Format" },
                                std::pair{ &folderLabel, "Download Folder" } })
    {
        label->setFont(juce::Font(13.0f));
        label->setColour(juce::Label::textColourId, titleColour);
        label->setText(text, juce::dontSendNotification);
    }
    for (juce::ComboBox* box : { &resolutionBox, &formatBox, &folderBox })
        box->addListener(this);
    downloadButton.addListener(this);
    // The button does not own the look; closeLook does, and the destructor takes it off the
    // button.
    closeButton.setLookAndFeel(closeLook.get());
    closeButton.addListener(this);
    for (juce::Component* child : std::initializer_list<juce::Component*>{
             &title, &picture, &resolutionLabel, &resolutionBox, &formatLabel, &formatBox, &folderLabel, &folderBox,
             &downloadButton, &closeButton })
        addAndMakeVisible(child);
    shadow = std::make_unique<juce::DropShadower>(juce::DropShadow(juce::Colour(0xce000000), 30, {}));
    shadow->setOwner(this);
}

DownloadPopup::~DownloadPopup()
{
    // The shadower watches this view, so it goes while the view is still whole.
    shadow.reset();
    for (juce::ComboBox* box : { &resolutionBox, &formatBox, &folderBox })
        box->removeListener(this);
    downloadButton.removeListener(this);
    closeButton.removeListener(this);
    closeButton.setLookAndFeel(nullptr);
}

void DownloadPopup::setFootageData(const FootageData& record)
{
    title.setText("Download " + record.name, juce::dontSendNotification);
    picture.setImage(record.image);
    resolutionBox.clear(juce::dontSendNotification);
    // JUCE keeps id 0 for "nothing selected", so each id is the index plus one: the option at
    // index 2 gets id 3.
    for (int i = 0; i < record.fileOptions.size(); ++i)
        resolutionBox.addItem(record.fileOptions.getReference(i).formatShort, i + 1);
    resolutionBox.setSelectedId(1, juce::sendNotificationAsync);
    formatBox.clear(juce::dontSendNotification);
    const auto option = record.getSelectedFileOption();
    for (int i = 0; i < option.encodings.size(); ++i)
        formatBox.addItem(option.encodings.getReference(i).name, i + 1);
    formatBox.setSelectedId(1, juce::sendNotificationAsync);
    folderBox.clear(juce::dontSendNotification);
    folderBox.addItem("Downloads", 1);
    folderBox.addItem("Browse...", 2);
    folderBox.setSelectedId(1, juce::sendNotificationAsync);
}

// Shows a path that is no item of the list. setText leaves the selected id at 0, so the change
// that arrives later is sent as onFolderChosen(0), which the controller ignores; an id of 2 would
// open the folder chooser again.
void DownloadPopup::setFolder(const juce::String& path)
{
    folderBox.setSelectedId(2, juce::sendNotificationAsync);
    folderBox.setText(path, juce::sendNotificationAsync);
}

// Puts the box back on "Downloads" after a cancelled choice, so that picking "Browse..." counts as
// a change again.
void DownloadPopup::selectDefaultFolder()
{
    folderBox.setSelectedId(1, juce::sendNotificationAsync);
}

void DownloadPopup::paint(juce::Graphics& g)
{
    g.setColour(background.withAlpha(0.98f));
    g.fillRoundedRectangle(getBoundsInsideMargins(0, 0, 0, 0).toFloat(), 3.0f);
}

void DownloadPopup::resized()
{
    auto area = getLocalBounds();
    closeButton.setBounds(getWidth() - 10 - 12, 8, 12, 12);
    // Hands out at most the height that is left: in a view that is too short, the lower rows
    // shrink to nothing.
    const auto take = [](juce::Rectangle<int>& from, int height) { return from.removeFromTop(std::min(height, from.getHeight())); };
    // At the desired width of 350 the column is 350 - 2 * 31 = 288 wide, the width the controller
    // crops the picture to, and the controls below are 288 - 2 * 24 = 240 wide.
    auto column = area.reduced(std::min(31, area.getWidth() / 2), 0);
    take(column, 17);
    title.setBounds(take(column, 17));
    take(column, 17);
    picture.setBounds(take(column, 177));
    auto controls = column.reduced(std::min(24, column.getWidth() / 2), 0);
    // Each row after its gap, top to bottom.
    const std::pair<juce::Component*, int> rows[] = {
        { nullptr, 33 }, { &resolutionLabel, 16 }, { nullptr, 8 }, { &resolutionBox, 24 }, { nullptr, 26 },
        { &formatLabel, 16 }, { nullptr, 8 }, { &formatBox, 24 }, { nullptr, 26 }, { &folderLabel, 16 },
        { nullptr, 8 }, { &folderBox, 24 }, { nullptr, 48 }, { &downloadButton, 36 },
    };
    for (const auto& [component, height] : rows)
    {
        const auto row = take(controls, height);
        if (component)
            component->setBounds(row);
    }
}

// JUCE calls this for input outside the modal dialog, which counts as pressing the close button.
void DownloadPopup::inputAttemptWhenModal()
{
    onClose();
}

void DownloadPopup::buttonClicked(juce::Button* button)
{
    if (button == &closeButton)
        onClose();
    else if (button == &downloadButton)
        onDownload();
}

void DownloadPopup::comboBoxChanged(juce::ComboBox* box)
{
    if (box == &folderBox)
        onFolderChosen(box->getSelectedId());
    else if (box == &resolutionBox)
        onResolutionChosen(box->getSelectedId());
    else if (box == &formatBox)
        onFormatChosen(box->getSelectedId());
}

} // namespace tarnel
