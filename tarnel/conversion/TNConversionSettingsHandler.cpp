/*
 * Builds the settings panel for one conversion target and keeps panel and settings in step.
 * createSettingsView fills a new form through bindSettingsView, whose callbacks reach the settings
 * through a handle that may have expired and so test it first. Nearly every edit writes the
 * settings and then announces the change; the update subscription brings that back to
 * refreshSettingsView, which rewrites the controls from the settings. Callbacks that need the
 * handler itself go through the alive token, because menus and queued messages can outlast it. The
 * same preset list also serves the menu that adds destinations for a set of items.
 */
#include "tarnel/conversion/TNConversionSettingsHandler.h"
#include "tarnel/conversion/TNSettingsRows.h"

#include "tarnel/conversion/QNConversionSettingsForm.h"
#include "tarnel/conversion/TNConversionSourceSummary.h"
#include "tarnel/player/TNTrimController.h"

#include "qn/conversion/QNPresetManager.h"
#include "qn/widgets/QNField.h"
#include "qn/widgets/QNHeaders.h"
#include "qn/widgets/QNItemView.h"
#include "qn/widgets/QNPresetStates.h"
#include "qn/widgets/QNSizeEditorView.h"
#include "qn/widgets/QNSlider.h"
#include "qn/widgets/QNTrimView.h"
#include "tarnel/conversion/QNConversionModel.h"
#include "tarnel/conversion/TNConversionPlanner.h"
#include "tarnel/media/items/QNMediaItem.h"

#include "core/ZKOwnedPtr.h"
#include "gfx/ZKGfxInfo.h"
#include "params/parameters/ZKParamRange.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace tarnel {

namespace {

using settingsrows::fallbackCustomSize;
using settingsrows::setBoxText;
using settingsrows::setVisible;

// Shown wherever an optional setting is empty, and also as the output folder choice that follows
// the source.
const std::string sameAsSource = "Same as Source";
const std::string presetSubDirectory = "Same as Source / Preset Name";


// Every edit of a panel ends with this.
void announce(qn::ConversionSettings& settings)
{
    // Callers finish their writes before this. The file name handler reads the settings back
    // straight after it, so it counts on listeners having run by the time this returns.
    settings.update(qn::ConversionSettings::Changed);
}

} // namespace

std::string ConversionSettingsHandler::getFormatName(const Settings::Codec::Format& format)
{
    return format.name;
}

std::string ConversionSettingsHandler::getFrameRateText(const zk::optional<zk::FrameRate>& rate)
{
    return rate ? Settings::frameRateToString(*rate) : sameAsSource;
}

std::string ConversionSettingsHandler::getKeyFrameOffsetText(const zk::optional<Settings::KeyFrameOffset>& offset)
{
    return offset ? Settings::keyFrameOffsetToString(*offset) : "Not Available";
}

// An empty size means the source's own; otherwise width comes first, as in "1280 x 720".
std::string ConversionSettingsHandler::getSizeText(const zk::optional<Settings::Size>& size)
{
    if (!size)
        return sameAsSource;
    return std::to_string(size->width) + " x " + std::to_string(size->height);
}

std::string ConversionSettingsHandler::getSampleRateText(const zk::optional<double>& rate)
{
    if (!rate)
        return sameAsSource;
    // The classic locale keeps digit grouping out, and fixed notation without decimals keeps
    // exponents and fractions out: 44100.0 reads "44100" whatever the user's locale.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.setf(std::ios::fixed);
    text.precision(0);
    text << *rate;
    return text.str();
}

std::string ConversionSettingsHandler::getBitDepthText(const zk::optional<unsigned long>& depth)
{
    return depth ? std::to_string(*depth) : sameAsSource;
}

// Wraps each choice in an optional because the setting itself is one. No empty choice is added, so
// this list offers no way to switch the offset off.
std::vector<zk::optional<ConversionSettingsHandler::Settings::KeyFrameOffset>>
ConversionSettingsHandler::getKeyFrameOffsetBoxChoices()
{
    std::vector<zk::optional<Settings::KeyFrameOffset>> choices;
    for (Settings::KeyFrameOffset offset : Settings::getKeyFrameOffsetChoices())
        choices.emplace_back(offset);
    return choices;
}


std::string ConversionSettingsHandler::getCodecName(const Settings::Codec& codec)
{
    return codec.getName();
}

// Sets only the alive token. The methods that use the planner, the model or the preset manager
// test them first and return an empty list or no menu without them.
ConversionSettingsHandler::ConversionSettingsHandler() : alive(std::make_shared<ConversionSettingsHandler*>(this)) {}

// Takes the addresses of the planner, the model and the preset manager, so all three must outlive
// the handler. Without a chooser, chooseOutputDirectory opens a dialog of its own.
ConversionSettingsHandler::ConversionSettingsHandler(const juce::Font& font, ConversionPlanner& conversionPlanner,
                                                     qn::ConversionModel& conversionModel,
                                                     qn::PresetManager& presets, FolderChooser chooser)
    : iconFont(font), planner(&conversionPlanner), model(&conversionModel), presetManager(&presets),
      folderChooser(std::move(chooser)), alive(std::make_shared<ConversionSettingsHandler*>(this))
{
}

ConversionSettingsHandler::~ConversionSettingsHandler()
{
    // The token goes first, so menus and queued folder requests that still hold a weak copy find
    // no handler. The update subscription captures this and must not survive it.
    alive.reset();
    updateSubscriptions.clear();
    controlSubscriptions.clear();
    trimController.reset();
}

void ConversionSettingsHandler::setExtraOptionsVisible(bool visible)
{
    // Only stored here; a panel picks it up when it is built or refreshed. Set it before building,
    // because the codec menu is installed only then.
    extraOptionsVisible = visible;
}

void ConversionSettingsHandler::destroyTrimController()
{
    // The panel can stay up without the controller, since refreshSettingsView tests for it.
    trimController.reset();
}

void ConversionSettingsHandler::installMenu(qn::PopupComboBox& box, zk::Responder& responder,
                                            std::function<qn::popup::ItemList()> buildItems)
{
    // The builder runs each time the box asks for its menu, so ticks and choices reflect the
    // settings at that moment and not those at installation.
    auto token = box.popupMenu.set([build = std::move(buildItems)](qn::PopupComboBox&) {
        return qn::PopupMenuFactory::fillMenu(build());
    });
    // The connection is handed to the settings' responder, not to the handler, so the menu can
    // still be asked for after the handler is gone.
    responder.addConnection(box.popupMenu, std::move(token));
}

std::shared_ptr<qn::View> ConversionSettingsHandler::createSettingsView(const zk::use_ptr<Settings>& target,
                                                                         std::shared_ptr<media::Item> item)
{
    // The previous controller belongs to the previous target and item, and must go even when the
    // new target turns out to be dead.
    trimController.reset();
    const auto form = zk::make_owned<qn::ConversionSettingsForm>(iconFont);
    // Holding the settings keeps them alive while the form is bound. If they are already gone, the
    // caller still gets a form, but an unbound one.
    const std::shared_ptr<Settings> settings = target.lock();
    if (!settings)
        return form;
    bindSettingsView(*form, settings, target, item);

    // Drops the previous target's subscription, so refreshes follow only the settings shown last.
    // It is made after binding, which may itself change the trimmed flag.
    updateSubscriptions.clear();
    updateSubscriptions.when(settings->update).call([this, target](Settings::Update) { refreshSettingsView(target); });

    if (item && item->hasAudio())
        if (const auto header = form->audioHeader.lock())
            controlSubscriptions.when(header->foldSignal).call([target](bool on) {
                if (Settings* s = target.get())
                {
                    s->audioEnabled = on;
                    announce(*s);
                }
            });
    // The fold state of the header doubles as the trimmed flag: opening the section turns trimming
    // on, closing it turns trimming off.
    if (const auto header = form->trimHeader.lock())
        controlSubscriptions.when(header->foldSignal).call([target](bool on) {
            if (Settings* s = target.get())
            {
                s->trimmed = on;
                announce(*s);
            }
        });
    // Held weakly here: once the caller lets go of the form, later updates find no panel and
    // refreshSettingsView does nothing.
    currentPanel = form;
    return form;
}

qn::popup::ItemList ConversionSettingsHandler::createPresetsItems(const zk::use_ptr<Settings>& target)
{
    qn::popup::ItemList items;
    Settings* settings = target.get();
    if (!settings || !model || !presetManager)
        return items;
    zk::XmlStates& presets = model->getPresets();
    items = presetManager->createPresetPopupItems(
        presets, true,
        [target](zk::XmlState& preset) {
            // Looked up again on selection, because the settings may have gone while the menu was
            // open.
            Settings* s = target.get();
            if (!s)
                return;
            qn::applyPresetState(*s, preset);
            // Set after the preset is applied. The presets box shows this name and the tick test
            // compares nothing else, so two presets of the same name would both be ticked.
            s->name = preset.getName();
            announce(*s);
        },
        [target](zk::XmlState& preset) {
            const Settings* s = target.get();
            return s && preset.getName() == s->name;
        },
        {}, nullptr);
    items.emplace_back(qn::popup::Separator());
    items.emplace_back(presetManager->createManageButton(*settings, presets, {}, nullptr, true, [target] {
        if (Settings* s = target.get())
            announce(*s);
    }));
    items.emplace_back(
        presetManager->createSaveManageButton(*settings, presets, {}, nullptr, true, [target](const std::string& name) {
            if (Settings* s = target.get())
            {
                // Takes over the name passed in, so the box shows it and the next menu ticks a
                // preset of that name.
                s->name = name;
                announce(*s);
            }
        }));
    return items;
}

// Knows nothing of a particular target: the caller passes the current destination for the ticks
// and receives the choice through onChosen. Without a current destination nothing is ticked, and a
// folder picked by browsing ticks neither of the two fixed entries.
qn::popup::ItemList ConversionSettingsHandler::createOutputFolderItems(
    const zk::optional<Settings::OutputPath>& current, std::function<void(const Settings::OutputPath&)> onChosen)
{
    // Each button keeps its own copies of the callback and the destination, since it runs long
    // after this function has returned.
    const auto choose = [onChosen](Settings::OutputPath destination) {
        return [onChosen, destination] { onChosen(destination); };
    };
    qn::popup::Button same(sameAsSource, choose(Settings::SameAsSource{}));
    same.ticked(current && std::holds_alternative<Settings::SameAsSource>(*current));
    qn::popup::Button preset(presetSubDirectory, choose(Settings::PresetSubDirectory{}));
    preset.ticked(current && std::holds_alternative<Settings::PresetSubDirectory>(*current));
    // Opened once the menu has closed; the chooser is modal.
    const std::weak_ptr<ConversionSettingsHandler*> weak = alive;
    qn::popup::Button browse("Browse...", [weak, onChosen] {
        juce::MessageManager::callAsync([weak, onChosen] {
            const auto live = weak.lock();
            if (!live)
                return;
            // A cancelled dialog or a result that is not a folder gives no value, and the settings
            // stay as they were.
            if (const auto folder = (*live)->chooseOutputDirectory())
                onChosen(Settings::OutputPath(folder->getFullPathName().toStdString()));
        });
    });
    return { same, preset, browse };
}

// Turns typed text into a single legal file name with the given extension. With the extension
// "mp4", "a/b.mov" becomes "ab.mp4", because the separator is removed, and "take.2" becomes
// "take.mp4", because everything from the last dot counts as the old extension. Text that leaves
// no usable name falls back to the current one.
std::string ConversionSettingsHandler::makeOutputFileName(const juce::String& typed, const std::string& current,
                                                          const std::string& extension)
{
    juce::String name = juce::File::createLegalFileName(typed).trim();
    // No separators survive the legal name; these two would still name another folder.
    if (name.isEmpty() || name == "." || name == "..")
        name = qn::textFromUtf8(current);
    if (name.isEmpty())
        return current;
    // The working directory only serves to make a full path, as the extension is replaced on a
    // File. Nothing is read or written there, and just the name is returned.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(name).withFileExtension(qn::textFromUtf8(extension));
    return file.getFileName().toStdString();
}

// Fills every row from the settings and installs its handler. The callbacks capture target and not
// held, so an installed menu or subscription doesn't keep the settings alive; held only guarantees
// that the reference below stays valid during this call.
void ConversionSettingsHandler::bindSettingsView(qn::ConversionSettingsForm& form, const std::shared_ptr<Settings>& held,
                                                 const zk::use_ptr<Settings>& target,
                                                 const std::shared_ptr<media::Item>& item)
{
    Settings& s = *held;
    zk::Responder& responder = s.responder;
    // Settings without a codec are laid out as for the default one. This decides row visibility
    // and the file extension, but doesn't write a codec into the settings.
    const Settings::Codec& codec = s.getCodec() ? *s.getCodec() : Settings::getDefaultCodec();

    if (const auto box = form.presetsBox.lock())
    {
        box->setText(qn::textFromUtf8(s.name));
        // The box may outlive the handler (it lives as long as the settings): its menu then
        // offers nothing.
        const std::weak_ptr<ConversionSettingsHandler*> handler = alive;
        installMenu(*box, responder, [handler, target] {
            const auto held = handler.lock();
            return held ? (*held)->createPresetsItems(target) : qn::popup::ItemList();
        });
    }

    setVisible(form.codecItem, extraOptionsVisible);
    if (const auto box = form.codecBox.lock(); box && extraOptionsVisible)
    {
        box->setText(qn::textFromUtf8(codec.getName()));
        const std::weak_ptr<qn::PopupComboBox> weakBox = box;
        installMenu(*box, responder, [target, weakBox] {
            qn::popup::ItemList items;
            const Settings* current = target.get();
            for (const auto& choice : Settings::getCodecs())
            {
                const std::string name = choice->getName();
                qn::popup::Button button(name, [target, weakBox, name] {
                    Settings* edited = target.get();
                    if (!edited)
                        return;
                    edited->setCodec(name);
                    // The name is read back from the settings, so the box shows the codec they
                    // really hold; the chosen name is used only if they hold none.
                    setBoxText(weakBox, edited->getCodec() ? edited->getCodec()->getName() : name);
                    // A codec picked by hand means the settings no longer stand for the preset
                    // they were named after. The format menu does the same.
                    edited->name = Settings::customName;
                    announce(*edited);
                });
                button.ticked(current && current->getCodec() && current->getCodec()->getName() == name);
                items.emplace_back(std::move(button));
            }
            return items;
        });
    }

    if (const auto box = form.formatBox.lock())
    {
        box->setText(qn::textFromUtf8(getFormatName(s.format)));
        const std::weak_ptr<qn::PopupComboBox> weakBox = box;
        installMenu(*box, responder, [target, weakBox] {
            qn::popup::ItemList items;
            // The formats come from the codec held when the menu opens, so the list follows a
            // codec change made while the panel is up.
            const Settings* current = target.get();
            if (!current || !current->getCodec())
                return items;
            for (const Settings::Codec::Format& format : current->getCodec()->getFormats())
            {
                qn::popup::Button button(format.name, [target, weakBox, format] {
                    Settings* edited = target.get();
                    if (!edited)
                        return;
                    edited->format = format;
                    setBoxText(weakBox, format.name);
                    edited->name = Settings::customName;
                    announce(*edited);
                });
                button.ticked(current->format == format);
                items.emplace_back(std::move(button));
            }
            return items;
        });
    }

    // Only the row's visibility depends on the codec. The handler is installed regardless, because
    // a refresh after a codec change can reveal the row.
    setVisible(form.frameRateItem, codec.supportsFrameRate());
    if (const auto box = form.frameRateBox.lock())
        installComboboxHandler(*box, responder, s.frameRate, Settings::getFrameRateChoices(), getFrameRateText, s);

    setVisible(form.qualityItem, s.bitrate.has_value());
    if (const auto slider = form.qualitySlider.lock())
        slider->setHandler(std::make_unique<qn::SimpleSliderHandler>(
            [target] {
                const Settings* current = target.get();
                return current && current->bitrate ? *current->bitrate : 0.0;
            },
            // No update: the value is read when the conversion starts.
            [target](double value) {
                // A value is stored only where a bitrate already exists, so moving the slider
                // can't give one to settings that have none.
                Settings* edited = target.get();
                if (edited && edited->bitrate)
                    edited->bitrate = value;
            }));

    setVisible(form.keyFrameOffsetItem, s.keyFrameOffset.has_value());
    if (const auto box = form.keyFrameOffsetBox.lock())
        installComboboxHandler(*box, responder, s.keyFrameOffset, getKeyFrameOffsetBoxChoices(),
                               getKeyFrameOffsetText, s);

    if (const auto box = form.sizeBox.lock())
    {
        // Switches to a custom size but keeps a size already chosen: from 1280 x 720 the editor
        // starts at 1280 x 720. Only with "Same as Source", where there is no size to start from,
        // is the fallback used.
        qn::popup::Button custom("Custom", [target] {
            Settings* edited = target.get();
            if (!edited)
                return;
            if (!edited->size)
                edited->size = fallbackCustomSize;
            edited->customSize = true;
            announce(*edited);
        });
        // A function and not a fixed value, because this button is made once with the panel while
        // the flag changes later.
        custom.data.isTicked = [target] {
            const Settings* current = target.get();
            return current && current->customSize;
        };
        // The last argument clears the custom flag when a listed size is picked; without it the
        // box would go on reading "Custom" and the size editor would stay open.
        installComboboxHandler(*box, responder, s.size, Settings::getSizeChoices(), getSizeText, s, { custom },
                               [target] {
                                   if (Settings* edited = target.get())
                                       edited->customSize = false;
                               });
        // Comes after the handler is installed so that it has the last word: a custom 1920 x 1080
        // reads "Custom", not its numbers.
        if (s.customSize)
            box->setText("Custom");
    }

    if (const auto editor = form.sizeEditor.lock())
    {
        // Neither side may exceed the largest texture the graphics layer allows.
        const int maximum = zk::GfxInfo::ZK_MAX_TEXTURE_SIZE;
        editor->setMaximumSize(maximum, maximum);
        const Settings::Size stored = s.size.value_or(Settings::Size{});
        settingsrows::setEditorFallback(*editor, stored);
        editor->setWidth(stored.width);
        editor->setHeight(stored.height);
        editor->setVisible(s.customSize);
        // Makes the handler for one side, true for the width and false for the height. The other
        // side is kept: 1280 x 720 with a new width of 1920 becomes 1920 x 720, with no correction
        // of the aspect ratio.
        const auto write = [target](bool width) {
            return [target, width](int value) {
                Settings* edited = target.get();
                if (!edited)
                    return;
                Settings::Size size = edited->size.value_or(fallbackCustomSize);
                (width ? size.width : size.height) = value;
                edited->size = size;
                announce(*edited);
            };
        };
        // Subscribed after the editor has been filled above, so the initial values are not taken
        // for edits.
        controlSubscriptions.when(editor->widthChanged).call(write(true));
        controlSubscriptions.when(editor->heightChanged).call(write(false));
    }

    // The row appears only once a size is set; with "Same as Source" it stays hidden.
    setVisible(form.scalingItem, s.size.has_value());
    if (const auto box = form.scalingBox.lock())
        installComboboxHandler(*box, responder, s.autoSize, Settings::getAutoSizeChoices(), Settings::autoSizeToString, s);

    // Without an item, or with a silent one, the whole section is hidden, while the stored audio
    // settings are left untouched.
    if (item && item->hasAudio())
    {
        form.setAudioToggleState(s.audioEnabled);
        if (const auto box = form.sampleRateBox.lock())
        {
            installComboboxHandler(*box, responder, s.sampleRate, Settings::getSampleRateChoices(), getSampleRateText, s);
            box->setEnabled(s.audioEnabled);
        }
        if (const auto box = form.bitDepthBox.lock())
        {
            installComboboxHandler(*box, responder, s.bitDepth, Settings::getBitDepthChoices(), getBitDepthText, s);
            box->setEnabled(s.audioEnabled);
        }
    }
    else
        form.setAudioSectionVisible(false);

    bindTrimSection(form, s, target, item);

    if (const auto box = form.outputFolderBox.lock())
    {
        box->setText(qn::textFromUtf8(getDestinationText(s.outputPath)));
        const std::weak_ptr<qn::PopupComboBox> weakBox = box;
        const std::weak_ptr<ConversionSettingsHandler*> handler = alive;
        installMenu(*box, responder, [handler, target, weakBox] {
            const auto held = handler.lock();
            if (!held)
                return qn::popup::ItemList();
            // If the settings have gone, the menu still opens but with nothing ticked.
            const Settings* current = target.get();
            const zk::optional<Settings::OutputPath> destination =
                current ? zk::optional<Settings::OutputPath>(current->outputPath) : zk::optional<Settings::OutputPath>();
            return (*held)->createOutputFolderItems(destination, [target, weakBox](const Settings::OutputPath& chosen) {
                Settings* edited = target.get();
                if (!edited)
                    return;
                edited->outputPath = chosen;
                setBoxText(weakBox, getDestinationText(chosen));
                announce(*edited);
            });
        });
    }

    if (const auto field = form.filenameField.lock())
    {
        field->setText(s.outputFileName, true);
        // The extension of the codec the panel was built with.
        const std::string extension = codec.getExtension();
        qn::Field* raw = field.get();
        const auto typed = [target, raw, extension](const std::string& typedText) {
            Settings* edited = target.get();
            if (!edited)
                return;
            // Blank text keeps the stored name. The field is then rewritten below, so the user
            // sees the name as it was stored and not as it was typed.
            edited->outputFileName = makeOutputFileName(qn::textFromUtf8(typedText), edited->outputFileName, extension);
            announce(*edited);
            // The planner may have renamed it while reserving.
            if (const Settings* stored = target.get())
                raw->setText(stored->outputFileName, false);
        };
        controlSubscriptions.when(field->textChanged, field->editingFinished).call(typed);
    }
}

void ConversionSettingsHandler::bindTrimSection(qn::ConversionSettingsForm& form, Settings& s,
                                                const zk::use_ptr<Settings>& target,
                                                const std::shared_ptr<media::Item>& item)
{
    // Without an item there is nothing to trim, and createSettingsView has already removed the old
    // controller.
    if (!item)
        return;
    // Settings without a range of their own take a cue from the item: if its default range is 0 to
    // 10 and it now stands at 2 to 8, trimming starts switched on. A stored range leaves the flag
    // as the user set it. No update is announced, as the lines below read the flag directly.
    if (!s.trimRange)
        if (const auto range = item->getRangeParam())
            if (range->getStartStopRange() != range->getDefaultStartStopRange())
                s.trimmed = true;
    const auto view = form.trimView.lock();
    trimController = std::make_unique<TrimController>(
        view ? zk::use_ptr<qn::TrimView>(view) : zk::use_ptr<qn::TrimView>(), item, TrimController::RangeLocator([target] {
            // The controller gets a way to find the range and not a fixed pointer, which would
            // dangle once the settings are deleted; it must accept null.
            Settings* current = target.get();
            return current ? &current->trimRange : nullptr;
        }));
    // createSettingsView subscribes to the fold signal only after this, so setting the state here
    // doesn't count as a click.
    if (const auto header = form.trimHeader.lock())
        header->setFoldState(s.trimmed);
    trimController->setTrimEnabled(s.trimmed);
    // The reported position is ignored: the range is reached through the locator above, and this
    // only tells the listeners.
    const auto changed = [target](double) {
        if (Settings* edited = target.get())
            announce(*edited);
    };
    controlSubscriptions.when(trimController->startChanged, trimController->endChanged).call(changed);
}

// Brings an existing panel up to date after an update. It changes texts, visibility and states but
// installs no handlers; those come from bindSettingsView.
void ConversionSettingsHandler::refreshSettingsView(const zk::use_ptr<Settings>& target)
{
    const auto panel = std::dynamic_pointer_cast<qn::ConversionSettingsForm>(currentPanel.lock());
    Settings* settings = target.get();
    if (!panel || !settings)
        return;
    // The target may change while the panel follows it (a header's toggle writes back): read
    // every value through the handle.
    qn::ConversionSettingsForm& form = *panel;
    const Settings& s = *settings;
    setBoxText(form.presetsBox, s.name);
    setVisible(form.codecItem, extraOptionsVisible);
    if (extraOptionsVisible && s.getCodec())
        setBoxText(form.codecBox, s.getCodec()->getName());
    setBoxText(form.formatBox, getFormatName(s.format));
    setVisible(form.frameRateItem, s.getCodec() && s.getCodec()->supportsFrameRate());
    setBoxText(form.frameRateBox, getFrameRateText(s.frameRate));
    setVisible(form.keyFrameOffsetItem, s.keyFrameOffset.has_value());
    setBoxText(form.keyFrameOffsetBox, getKeyFrameOffsetText(s.keyFrameOffset));
    setVisible(form.qualityItem, s.bitrate.has_value());
    // No notification, or the refresh would come back through the slider as an edit.
    if (const auto slider = form.qualitySlider.lock())
        slider->setValue(s.bitrate.value_or(0.0), juce::dontSendNotification);
    setBoxText(form.scalingBox, Settings::autoSizeToString(s.autoSize));
    setBoxText(form.sizeBox, s.customSize ? std::string("Custom") : getSizeText(s.size));
    setVisible(form.scalingItem, s.size.has_value());
    if (const auto editor = form.sizeEditor.lock())
    {
        const Settings::Size stored = s.size.value_or(Settings::Size{});
        settingsrows::setEditorFallback(*editor, stored);
        editor->setWidth(stored.width);
        editor->setHeight(stored.height);
        editor->setVisible(s.customSize);
    }
    // Both flags are copied before any header is touched. Setting a header may run its fold
    // handler, which writes the settings and announces again, so a nested refresh can happen in
    // the middle of this one.
    const bool audioEnabled = s.audioEnabled;
    const bool trimmed = s.trimmed;
    form.setAudioToggleState(audioEnabled);
    // That nested update may have ended the settings' life, so the reference taken above is not
    // used from here on.
    if (!target.get())
        return;
    if (const auto box = form.sampleRateBox.lock())
    {
        box->setEnabled(audioEnabled);
        box->setText(qn::textFromUtf8(getSampleRateText(target->sampleRate)));
    }
    if (const auto box = form.bitDepthBox.lock())
    {
        box->setEnabled(audioEnabled);
        box->setText(qn::textFromUtf8(getBitDepthText(target->bitDepth)));
    }
    if (const auto header = form.trimHeader.lock())
        header->setFoldState(trimmed);
    if (trimController)
        trimController->setTrimEnabled(trimmed);
    // Checked once more, because the trim header and the controller were set since the last test.
    if (!target.get())
        return;
    setBoxText(form.outputFolderBox, getDestinationText(target->outputPath));
    if (const auto field = form.filenameField.lock())
        field->setText(target->outputFileName, false);
}

// Offers the presets as targets for the items that can be converted, and no menu if none can. The
// planner may wait for each item to load, so this can take a while.
zk::optional<juce::PopupMenu> ConversionSettingsHandler::createConversionTargetMenu(std::vector<long long> itemIds)
{
    if (!planner || !model || !presetManager)
        return {};
    ConversionPlanner& conversionPlanner = *planner;
    // The list is a copy, so it can be filtered in place. The remaining ids keep their order,
    // which is also the order of the new destinations.
    itemIds.erase(std::remove_if(itemIds.begin(), itemIds.end(),
                                 [&](long long id) { return !conversionPlanner.isConvertible(id); }),
                  itemIds.end());
    if (itemIds.empty())
        return {};
    const qn::popup::ItemList items = presetManager->createPresetPopupItems(
        model->getPresets(), true,
        [&conversionPlanner, itemIds](zk::XmlState& preset) {
            // Source 0 takes the items from the View collection. The menu holds a plain reference
            // to the planner, which must therefore outlive it.
            conversionPlanner.addDestinationsWithPreset(itemIds, preset, 0);
        },
        [](zk::XmlState&) { return false; }, {}, nullptr);
    return qn::PopupMenuFactory::fillMenu(items);
}

// A string is an explicit folder and is shown as it is; the two other kinds have fixed labels, the
// same ones the folder menu uses.
std::string ConversionSettingsHandler::getDestinationText(const Settings::OutputPath& destination)
{
    if (const std::string* path = std::get_if<std::string>(&destination))
        return *path;
    if (std::holds_alternative<Settings::PresetSubDirectory>(destination))
        return presetSubDirectory;
    return sameAsSource;
}

std::optional<juce::File> ConversionSettingsHandler::chooseOutputDirectory()
{
    std::optional<juce::File> chosen;
    if (folderChooser)
        chosen = folderChooser();
    else
    {
        // Blocks until the user closes the dialog, which is why the "Browse..." entry runs it from
        // a queued message and not from the menu's own callback.
        juce::FileChooser chooser("Output Directory", juce::File(), juce::String(), true, false);
        if (chooser.browseForDirectory())
            chosen = chooser.getResult();
    }
    // Covers a cancelled dialog as well as a chosen path that isn't an existing folder, also when
    // it comes from the injected chooser.
    if (!chosen || !chosen->isDirectory())
        return {};
    return chosen;
}

std::shared_ptr<qn::View> ConversionSettingsHandler::createSourceSummary(std::shared_ptr<media::Item> item)
{
    // A null item gives an empty image, and the summary is still created.
    const juce::Image thumbnail = item ? item->getThumbnail() : juce::Image();
    return zk::make_owned<ConversionSourceSummary>(ConversionSourceSummary::shareMediaInfo(item), thumbnail);
}

} // namespace tarnel
