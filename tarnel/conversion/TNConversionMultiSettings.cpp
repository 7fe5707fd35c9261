// The settings panel of several targets and its refresh. Rows read the live targets each time
// they are built, opened or chosen: a target destroyed while the panel shows is skipped, and a
// panel whose targets are all gone edits nothing.
#include "tarnel/conversion/TNConversionSettingsHandler.h"
#include "tarnel/conversion/TNSettingsRows.h"

#include "tarnel/conversion/QNConversionModel.h"
#include "tarnel/conversion/QNConversionSettingsForm.h"
#include "tarnel/player/TNTrimController.h"

#include "qn/conversion/QNPresetManager.h"
#include "qn/widgets/QNField.h"
#include "qn/widgets/QNHeaders.h"
#include "qn/widgets/QNItemView.h"
#include "qn/widgets/QNPresetStates.h"
#include "qn/widgets/QNSizeEditorView.h"
#include "qn/widgets/QNSlider.h"

#include "core/ZKOwnedPtr.h"
#include "gfx/ZKGfxInfo.h"

#include <algorithm>
#include <string>

namespace tarnel {

namespace {

using settingsrows::fallbackCustomSize;
using settingsrows::setBoxText;
using settingsrows::setVisible;

using Settings = qn::ConversionSettings;
using Targets = ConversionSettingsHandler::Targets;

// Display text for values that differ between targets; the filename row has to take care not to
// read it back as a name.
const std::string multipleValues = "Multiple Values";
const std::string multiplePresets = "Multiple Presets";

// The targets still alive, in order. Good until the next update is emitted, whose subscribers may
// let a target go.
std::vector<Settings*> live(const Targets& targets)
{
    std::vector<Settings*> alive;
    for (const zk::use_ptr<Settings>& target : targets)
        if (Settings* settings = target.get())
            alive.push_back(settings);
    return alive;
}

// Each live target in order, asked anew for each one.
template <typename F>
void forEachLive(const Targets& targets, F&& action)
{
    // The pointer is fetched right before its use because the action may emit an update, and a
    // subscriber to it may destroy a target further on. That target then reads as null and is
    // passed over, where a list of raw pointers made beforehand would dangle.
    for (const zk::use_ptr<Settings>& target : targets)
        if (Settings* settings = target.get())
            action(*settings);
}

void announce(Settings& settings)
{
    settings.update(Settings::Changed);
}

// For edits that take the settings away from the preset they were named after. The name changes
// before the update goes out, so that whoever rereads the target on that update finds the new one.
void rename(Settings& settings)
{
    settings.name = Settings::customName;
    announce(settings);
}


// Each value equals the next; true for one value or none.
template <typename F>
bool allEqual(const std::vector<Settings*>& targets, F value)
{
    // Comparing neighbours is enough, since equality carries along the row: 24, 24, 30 fails at i
    // = 2. The test is written with == and a negation, so a value type needs no != of its own.
    for (size_t i = 1; i < targets.size(); ++i)
        if (!(value(*targets[i]) == value(*targets[i - 1])))
            return false;
    return true;
}

template <typename F>
bool anyOf(const std::vector<Settings*>& targets, F test)
{
    return std::any_of(targets.begin(), targets.end(), [&](const Settings* s) { return test(*s); });
}

// The first target's text when all values are equal, else "Multiple Values"; empty for none.
template <typename F, typename G>
std::string commonText(const std::vector<Settings*>& targets, F value, G toText)
{
    if (targets.empty())
        return {};
    return allEqual(targets, value) ? std::string(toText(value(*targets.front()))) : multipleValues;
}

// A target without a codec gives an empty name, so several such targets count as equal and the
// codec box stays empty instead of showing "Multiple Values".
std::string codecName(const Settings& settings)
{
    return settings.getCodec() ? settings.getCodec()->getName() : std::string();
}

// The test for an empty list is needed because all_of is true for one; without it, "Custom" would
// be ticked after the last target has gone.
bool allCustomSize(const std::vector<Settings*>& targets)
{
    return !targets.empty() && std::all_of(targets.begin(), targets.end(), [](const Settings* s) { return s->customSize; });
}

bool allSameSize(const std::vector<Settings*>& targets)
{
    return allEqual(targets, [](const Settings& s) { return s.size; });
}

// The audio section's fold state: the common state, folded where the targets differ.
bool commonAudioState(const std::vector<Settings*>& targets)
{
    // On and on gives true; on and off gives false, as does off and off. The emptiness test comes
    // first because front() needs an element.
    return !targets.empty() && allEqual(targets, [](const Settings& s) { return s.audioEnabled; }) &&
           targets.front()->audioEnabled;
}

// The targets that have a size, in order: those the Scaling row edits.
Targets sizedTargets(const Targets& targets)
{
    // A snapshot: it reflects which targets have a size at the time of the call. It has to be made
    // again after edits, since choosing in the Size row can give a target a size or take it away.
    Targets sized;
    for (const zk::use_ptr<Settings>& target : targets)
        if (const Settings* settings = target.get(); settings && settings->size)
            sized.push_back(target);
    return sized;
}

// The typed name without a typed extension, so that the number does not end up inside it; a
// name that is nothing but dots before its last one keeps them all.
juce::String stemOf(const juce::String& base)
{
    // "shot.mov" gives "shot" and "a.b.mov" gives "a.b". A name without a dot (-1) or with just a
    // leading one (0), such as ".mov", is kept whole. For "..mov" the part before the last dot is
    // ".", which is no usable name, so the base is kept there too.
    const int dot = base.lastIndexOfChar('.');
    if (dot <= 0)
        return base;
    const juce::String before = base.substring(0, dot).trim();
    return before.containsOnly(".") ? base : before;
}

// A name for each live target: the typed base and the target's number among the live ones,
// zero-padded to the width of their count, then the target's codec extension.
void nameTargets(const Targets& targets, const juce::String& base)
{
    const juce::String stem = stemOf(base);
    // Counted before the loop, because the updates emitted in it may destroy targets and the
    // padding must stay the same for the whole run. With twelve live targets, the base "shot.mov"
    // and a codec extension of ".mov", the names run from "shot_01.mov" to "shot_12.mov".
    const size_t count = live(targets).size();
    const int digits = static_cast<int>(std::to_string(count).size());
    int number = 0;
    for (const zk::use_ptr<Settings>& target : targets)
    {
        Settings* settings = target.get();
        if (!settings)
            continue;
        // Counts live targets, so one that has already gone leaves no gap in the numbers.
        ++number;
        const std::string extension = settings->getCodec() ? settings->getCodec()->getExtension() : std::string();
        const juce::String name = stem + "_" + juce::String(number).paddedLeft('0', digits) + qn::textFromUtf8(extension);
        // Only a file name: the legal base holds no separator, and nothing else may name a folder.
        settings->outputFileName = juce::File::getCurrentWorkingDirectory().getChildFile(name).getFileName().toStdString();
        announce(*settings);
    }
}

// What one box's menu needs between openings. valueTargets are the targets whose member is shown
// and written, while targets are the ones renamed and announced after a choice. They differ in the
// Scaling row, which writes to the targets with a size but renames all.
template <typename T>
struct TargetsBinding
{
    Targets valueTargets;
    T Settings::*member = nullptr;
    std::vector<T> choices;
    std::function<std::string(const T&)> toText;
    Targets targets;
    qn::popup::ItemList extraItems;
    std::function<void()> afterChange;

    // One match is enough, so where the targets differ the menu ticks several choices: with
    // targets at 24 and 30, both entries are ticked.
    bool isBound(const T& choice) const
    {
        for (const Settings* settings : live(valueTargets))
            if (settings->*member == choice)
                return true;
        return false;
    }

    // The order matters. The value goes into the targets silently, then afterChange brings
    // dependent fields into line, such as the codec after a new format, and the updates come last.
    // Were they sent earlier, a subscriber could read a target with the new value beside an
    // outdated dependent field.
    void choose(qn::PopupComboBox& box, const T& choice)
    {
        forEachLive(valueTargets, [&](Settings& settings) { settings.*member = choice; });
        box.setText(qn::textFromUtf8(toText(choice)));
        if (afterChange)
            afterChange();
        forEachLive(targets, rename);
    }
};

} // namespace

// Shows the targets' common value in the box and installs a menu that is built anew at each
// opening, so that its ticks reflect the targets of that moment. Callers may bind the same box
// again, as the refresh does for Scaling.
template <typename T>
void ConversionSettingsHandler::bindTargets(qn::PopupComboBox& box, zk::Responder& responder,
                                            const Targets& valueTargets, T Settings::*member,
                                            const std::vector<T>& choices, TextFunction<T> toText,
                                            const Targets& targets, qn::popup::ItemList extraItems,
                                            std::function<void()> afterChange)
{
    auto binding = std::make_shared<TargetsBinding<T>>();
    binding->valueTargets = valueTargets;
    binding->member = member;
    binding->choices = choices;
    binding->toText = std::move(toText);
    binding->targets = targets;
    binding->extraItems = std::move(extraItems);
    binding->afterChange = std::move(afterChange);

    // Reads the converter from the binding, because the parameter was moved into it above and can
    // no longer be called.
    box.setText(qn::textFromUtf8(commonText(
        live(valueTargets), [member](const Settings& s) -> const T& { return s.*member; }, binding->toText)));

    auto token = box.popupMenu.set([binding](qn::PopupComboBox& opened) {
        juce::PopupMenu menu;
        // The menu function owns the binding and the items refer to it weakly. An item chosen
        // after that function has gone finds nothing to lock and changes nothing. While a choice
        // is carried out, the locked pointer keeps the binding alive, even if an update replaces
        // the menu.
        const std::weak_ptr<TargetsBinding<T>> weak = binding;
        qn::PopupComboBox* openedBox = &opened;
        for (const T& choice : binding->choices)
        {
            qn::popup::Button item(binding->toText(choice), [weak, openedBox, choice] {
                if (const auto held = weak.lock())
                    held->choose(*openedBox, choice);
            });
            item.ticked(binding->isBound(choice));
            item.addTo(menu);
        }
        qn::PopupMenuFactory::addItems(menu, binding->extraItems);
        return menu;
    });
    responder.addConnection(box.popupMenu, std::move(token));
}

// After an edit that renames the targets they all bear customName, so the box shows that name and
// not "Multiple Presets", even if they came from different presets.
std::string ConversionSettingsHandler::getCommonPresetName(const Targets& targets)
{
    const std::vector<Settings*> alive = live(targets);
    if (alive.empty())
        return {};
    return allEqual(alive, [](const Settings& s) -> const std::string& { return s.name; }) ? alive.front()->name
                                                                                            : multiplePresets;
}

// Locks the live targets, binds a new form to them, then subscribes the refresh and records the
// form as the current panel. The result is empty when no target is alive, and callers have to
// expect that.
std::shared_ptr<qn::View> ConversionSettingsHandler::createMultiSettingsView(const Targets& targets, bool anyHasAudio)
{
    // Done before the early returns, so that a trim controller from an earlier panel goes even
    // when no new panel is made.
    trimController.reset();
    if (targets.empty())
        return {};
    const auto form = zk::make_owned<qn::ConversionSettingsForm>(iconFont);
    // Held while the rows are bound.
    std::vector<std::shared_ptr<Settings>> held;
    // The rows capture these use_ptrs and not the owning pointers, which end with this function.
    // An open panel therefore does not keep its targets alive.
    Targets liveTargets;
    for (const zk::use_ptr<Settings>& target : targets)
        if (std::shared_ptr<Settings> settings = target.lock())
        {
            held.push_back(std::move(settings));
            liveTargets.push_back(target);
        }
    if (held.empty())
        return {};

    bindMultiSettingsView(*form, liveTargets, anyHasAudio);

    // Ends the refresh of the panel shown before; without this, its subscription would stay beside
    // the new one.
    updateSubscriptions.clear();
    const std::weak_ptr<qn::ConversionSettingsForm> shown = form;
    // Listening to the last target is enough, because an edit of all targets announces them in
    // order. With three targets, three updates go out, and the one refresh comes when all of them
    // hold the new value.
    updateSubscriptions.when(held.back()->update).call([this, liveTargets, shown](Settings::Update) {
        const std::shared_ptr<qn::View> current = currentPanel.lock();
        const std::shared_ptr<qn::ConversionSettingsForm> panel = shown.lock();
        // The subscription can outlast the panel's time on screen, so it refreshes the form just
        // while that is still the current one. Both pointers are weak, which keeps the
        // subscription from holding a closed form.
        if (current && panel && current.get() == panel.get())
            refreshMultiSettingsView(liveTargets, *panel);
    });
    // currentPanel does not own the form, so it lives as long as the caller keeps the returned
    // pointer.
    currentPanel = form;
    return form;
}

// Goes through the rows from top to bottom: each shows the targets' common value and gets a menu
// or subscription that writes to the live ones. The handlers copy the target list because they run
// long after this call. The direct references used here are good because the caller holds the
// targets meanwhile.
void ConversionSettingsHandler::bindMultiSettingsView(qn::ConversionSettingsForm& form, const Targets& targets,
                                                      bool anyHasAudio)
{
    const std::vector<Settings*> settings = live(targets);
    if (settings.empty())
        return;
    Settings& first = *settings.front();
    // The boxes stop with the last target; the rows reach the others through their use_ptrs.
    zk::Responder& responder = settings.back()->responder;

    if (const auto box = form.presetsBox.lock())
    {
        box->setText(qn::textFromUtf8(getCommonPresetName(targets)));
        // The boxes may outlive the handler: their menus then offer nothing.
        const std::weak_ptr<ConversionSettingsHandler*> handler = alive;
        installMenu(*box, responder, [handler, targets] {
            qn::popup::ItemList items;
            const auto held = handler.lock();
            const std::vector<Settings*> now = live(targets);
            if (!held || now.empty() || !(*held)->model || !(*held)->presetManager)
                return items;
            qn::ConversionModel* model = (*held)->model;
            qn::PresetManager* presetManager = (*held)->presetManager;
            zk::XmlStates& presets = model->getPresets();
            // Choosing a preset applies it to each live target and gives the target the preset's
            // name, not customName. A preset is ticked as soon as one target bears its name, so
            // several can be ticked at once.
            items = presetManager->createPresetPopupItems(
                presets, true,
                [targets](zk::XmlState& preset) {
                    const std::string name = preset.getName();
                    forEachLive(targets, [&](Settings& s) {
                        qn::applyPresetState(s, preset);
                        s.name = name;
                        announce(s);
                    });
                },
                [targets](zk::XmlState& preset) {
                    const std::vector<Settings*> current = live(targets);
                    return anyOf(current, [&](const Settings& s) { return s.name == preset.getName(); });
                },
                {}, nullptr);
            items.emplace_back(qn::popup::Separator());
            items.emplace_back(presetManager->createManageButton(*now.front(), presets, {}, nullptr, true,
                                                                 [targets] { forEachLive(targets, announce); }));
            qn::popup::Button save = presetManager->createSaveManageButton(
                *now.front(), presets, {}, nullptr, true, [targets](const std::string& name) {
                    forEachLive(targets, [&](Settings& s) {
                        s.name = name;
                        announce(s);
                    });
                });
            // Saving works from the first live target and then gives the saved name to all. That
            // is right only while the targets are equal; otherwise the others would bear the name
            // of a preset that does not match their values.
            save.enabled(allEqual(now, [](const Settings& s) -> const Settings& { return s; }));
            items.emplace_back(std::move(save));
            return items;
        });
    }

    setVisible(form.codecItem, extraOptionsVisible);
    if (const auto box = form.codecBox.lock(); box && extraOptionsVisible)
    {
        box->setText(qn::textFromUtf8(commonText(settings, codecName, [](const std::string& name) { return name; })));
        const std::weak_ptr<qn::PopupComboBox> weakBox = box;
        installMenu(*box, responder, [targets, weakBox] {
            qn::popup::ItemList items;
            const std::vector<Settings*> now = live(targets);
            for (const auto& codec : Settings::getCodecs())
            {
                const std::string name = codec->getName();
                qn::popup::Button button(name, [targets, weakBox, name] {
                    // With no target left there is nothing to edit, and the box must not go on to
                    // show a codec that nobody holds.
                    if (live(targets).empty())
                        return;
                    // The same order as in TargetsBinding::choose: silent writes, the box text,
                    // then the updates.
                    forEachLive(targets, [&](Settings& s) { s.setCodec(name); });
                    setBoxText(weakBox, name);
                    forEachLive(targets, rename);
                });
                button.ticked(anyOf(now, [&](const Settings& s) { return codecName(s) == name; }));
                items.emplace_back(std::move(button));
            }
            return items;
        });
    }

    if (const auto box = form.formatBox.lock())
    {
        // The choices come from the first live target's codec, even if the others use different
        // ones. Without a codec there, the menu is empty.
        std::vector<Settings::Codec::Format> formats;
        if (const Settings::Codec* codec = first.getCodec())
            formats = codec->getFormats();
        bindTargets<Settings::Codec::Format>(*box, responder, targets, &Settings::format, formats, getFormatName,
                                             targets, {}, [targets] {
                                                 // The chosen format has already been written to the
                                                 // targets when this runs. A target whose codec does
                                                 // not offer it is moved to one for that format,
                                                 // while a target whose codec does offer it keeps its
                                                 // codec.
                                                 forEachLive(targets, [](Settings& s) {
                                                     if (!s.getCodec() || !s.getCodec()->hasFormat(s.format))
                                                         s.setCodecForFormat(s.format);
                                                 });
                                             });
    }

    setVisible(form.frameRateItem,
               anyOf(settings, [](const Settings& s) { return s.getCodec() && s.getCodec()->supportsFrameRate(); }));
    if (const auto box = form.frameRateBox.lock())
        bindTargets<zk::optional<zk::FrameRate>>(*box, responder, targets, &Settings::frameRate,
                                                 Settings::getFrameRateChoices(), getFrameRateText, targets);

    setVisible(form.qualityItem, anyOf(settings, [](const Settings& s) { return s.bitrate.has_value(); }));
    // Reading gives the first bitrate found in target order: with none, 0.6 and 0.8 the slider
    // reads 0.6, and without any it reads 0. Writing skips targets that have no bitrate, so moving
    // the slider does not give them one.
    if (const auto slider = form.qualitySlider.lock())
        slider->setHandler(std::make_unique<qn::SimpleSliderHandler>(
            [targets] {
                for (const Settings* s : live(targets))
                    if (s->bitrate)
                        return *s->bitrate;
                return 0.0;
            },
            // No update: the value is read when the conversion starts.
            [targets](double value) {
                forEachLive(targets, [&](Settings& s) {
                    if (s.bitrate)
                        s.bitrate = value;
                });
            }));

    setVisible(form.keyFrameOffsetItem, anyOf(settings, [](const Settings& s) { return s.keyFrameOffset.has_value(); }));
    if (const auto box = form.keyFrameOffsetBox.lock())
        bindTargets<zk::optional<Settings::KeyFrameOffset>>(*box, responder, targets, &Settings::keyFrameOffset,
                                                            getKeyFrameOffsetBoxChoices(), getKeyFrameOffsetText,
                                                            targets);

    if (const auto box = form.sizeBox.lock())
    {
        // Turns the present size into an editable one. The first target with a size decides for
        // all: with none, 1920 x 1080 and 1280 x 720, each target gets 1920 x 1080. If no target
        // has a size, the fallback is used.
        qn::popup::Button custom("Custom", [targets] {
            Settings::Size chosen = fallbackCustomSize;
            for (const Settings* s : live(targets))
                if (s->size)
                {
                    chosen = *s->size;
                    break;
                }
            forEachLive(targets, [&](Settings& s) {
                s.size = chosen;
                s.customSize = true;
                announce(s);
            });
        });
        custom.data.isTicked = [targets] { return allCustomSize(live(targets)); };
        bindTargets<zk::optional<Settings::Size>>(
            *box, responder, targets, &Settings::size, Settings::getSizeChoices(), getSizeText, targets, { custom },
            [targets] { forEachLive(targets, [](Settings& s) { s.customSize = false; }); });
        // Comes after bindTargets, which has just put the common size into the box; for sizes set
        // by hand the word replaces it.
        if (allCustomSize(settings) && allSameSize(settings))
            box->setText("Custom");
    }

    if (const auto editor = form.sizeEditor.lock())
    {
        const int maximum = zk::GfxInfo::ZK_MAX_TEXTURE_SIZE;
        editor->setMaximumSize(maximum, maximum);
        const Settings::Size stored = first.size.value_or(Settings::Size{});
        settingsrows::setEditorFallback(*editor, stored);
        // The editor shows a single width and height, so it appears when those stand for all
        // targets. If one size is not custom or differs, it stays hidden.
        const bool editable = allCustomSize(settings) && allSameSize(settings);
        if (editable)
        {
            // Filled in before the subscriptions below are made, so that showing the stored size
            // is not taken for an edit.
            editor->setWidth(stored.width);
            editor->setHeight(stored.height);
        }
        editor->setVisible(editable);
        // Makes the handler for one side. The other side comes from the target's own size:
        // entering width 1000 for 800 x 600 stores 1000 x 600. A target without a size starts from
        // the fallback.
        const auto write = [targets](bool width) {
            return [targets, width](int value) {
                forEachLive(targets, [&](Settings& s) {
                    Settings::Size size = s.size.value_or(fallbackCustomSize);
                    (width ? size.width : size.height) = value;
                    s.size = size;
                    announce(s);
                });
            };
        };
        controlSubscriptions.when(editor->widthChanged).call(write(true));
        controlSubscriptions.when(editor->heightChanged).call(write(false));
    }

    // A scaling mode is written to the targets that have a size, but a choice renames and
    // announces all of them, hence the two lists passed below. With no sized target the row is
    // hidden.
    const Targets sized = sizedTargets(targets);
    setVisible(form.scalingItem, !sized.empty());
    if (const auto box = form.scalingBox.lock())
        bindTargets<zk::AutoSize>(*box, responder, sized, &Settings::autoSize, Settings::getAutoSizeChoices(),
                                  Settings::autoSizeToString, targets);

    if (anyHasAudio)
    {
        showingAudioState = true;
        form.setAudioToggleState(commonAudioState(settings));
        showingAudioState = false;
        if (const auto header = form.audioHeader.lock())
            controlSubscriptions.when(header->foldSignal).call([this, targets](bool on) {
                // The flag is up while the handler itself moves the toggle. Without this check,
                // showing two targets that differ, one on and one off, would come back as an edit
                // and switch audio off in both.
                if (showingAudioState)
                    return;
                Settings* last = nullptr;
                // The last live target is remembered for the announcement, because the panel's
                // refresh is subscribed at the end of the list. Nothing is emitted inside the
                // loop, so the pointer is still good after it.
                forEachLive(targets, [&](Settings& s) {
                    s.audioEnabled = on;
                    last = &s;
                });
                // One announcement for the whole edit.
                if (last)
                    announce(*last);
            });
        if (const auto box = form.sampleRateBox.lock())
            bindTargets<zk::optional<double>>(*box, responder, targets, &Settings::sampleRate,
                                              Settings::getSampleRateChoices(), getSampleRateText, targets);
        if (const auto box = form.bitDepthBox.lock())
            bindTargets<zk::optional<unsigned long>>(*box, responder, targets, &Settings::bitDepth,
                                                     Settings::getBitDepthChoices(), getBitDepthText, targets);
    }
    else
        form.setAudioSectionVisible(false);

    // No trim controller goes with a panel for several targets, so the section has nothing to
    // show.
    form.setTrimSectionVisible(false);

    if (const auto box = form.outputFolderBox.lock())
    {
        const auto destinationText = [](const std::vector<Settings*>& now) {
            return commonText(now, [](const Settings& s) -> const Settings::OutputPath& { return s.outputPath; },
                              getDestinationText);
        };
        box->setText(qn::textFromUtf8(destinationText(settings)));
        const std::weak_ptr<qn::PopupComboBox> weakBox = box;
        const std::weak_ptr<ConversionSettingsHandler*> handler = alive;
        installMenu(*box, responder, [handler, targets, weakBox, destinationText] {
            // The text is read again at each opening, since a target that has gone may have been
            // the one that differed.
            setBoxText(weakBox, destinationText(live(targets)));
            const auto held = handler.lock();
            if (!held)
                return qn::popup::ItemList();
            return (*held)->createOutputFolderItems({}, [targets, weakBox](const Settings::OutputPath& chosen) {
                if (live(targets).empty())
                    return;
                setBoxText(weakBox, getDestinationText(chosen));
                // The update goes out without a rename, so the targets keep their preset name when
                // a folder is chosen.
                forEachLive(targets, [&](Settings& s) {
                    s.outputPath = chosen;
                    announce(s);
                });
            });
        });
    }

    if (const auto field = form.filenameField.lock())
    {
        const std::string initial =
            commonText(settings, [](const Settings& s) -> const std::string& { return s.outputFileName; },
                       [](const std::string& name) { return name; });
        field->setText(initial, false);
        qn::Field* raw = field.get();
        controlSubscriptions.when(field->textChanged, field->editingFinished)
            .call([targets, raw, initial](const std::string& typed) {
                // Finishing without a change reports the text the field began with. Without this
                // check, leaving a field that reads "Multiple Values" would name the files
                // "Multiple Values_1", "Multiple Values_2" and so on.
                if (typed == initial || live(targets).empty())
                    return;
                const juce::String base = juce::File::createLegalFileName(qn::textFromUtf8(typed)).trim();
                if (base.isEmpty())
                {
                    raw->setText(initial, false);
                    return;
                }
                nameTargets(targets, base);
                // The field shows the base without a number. If both signals report the same text,
                // the names are built from that base again and not from the numbered ones, so no
                // second number is added.
                raw->setText(base, false);
            });
    }
}

// Brings an open panel up to date after an update, setting texts, visibility and values but
// leaving the menus and subscriptions in place, apart from the Scaling menu. It must not announce
// a target itself, as that would call it again.
void ConversionSettingsHandler::refreshMultiSettingsView(const Targets& targets, qn::ConversionSettingsForm& form)
{
    const std::vector<Settings*> settings = live(targets);
    if (settings.empty())
        return;
    const Settings& first = *settings.front();

    setBoxText(form.presetsBox, getCommonPresetName(targets));

    setVisible(form.codecItem, extraOptionsVisible);
    if (extraOptionsVisible)
        setBoxText(form.codecBox, commonText(settings, codecName, [](const std::string& name) { return name; }));

    setBoxText(form.formatBox,
               commonText(settings, [](const Settings& s) -> const Settings::Codec::Format& { return s.format; },
                          getFormatName));

    setVisible(form.frameRateItem,
               anyOf(settings, [](const Settings& s) { return s.getCodec() && s.getCodec()->supportsFrameRate(); }));
    setBoxText(form.frameRateBox,
               commonText(settings, [](const Settings& s) -> const zk::optional<zk::FrameRate>& { return s.frameRate; },
                          getFrameRateText));

    setVisible(form.qualityItem, anyOf(settings, [](const Settings& s) { return s.bitrate.has_value(); }));
    if (const auto slider = form.qualitySlider.lock())
    {
        const bool same = allEqual(settings, [](const Settings& s) { return s.bitrate; });
        // Differing bitrates, such as 0.6 and 0.8, put the slider at 0. No notification is sent,
        // since it would write that 0 back into the targets.
        slider->setValue(same && first.bitrate ? *first.bitrate : 0.0, juce::dontSendNotification);
    }

    setVisible(form.keyFrameOffsetItem, anyOf(settings, [](const Settings& s) { return s.keyFrameOffset.has_value(); }));
    setBoxText(form.keyFrameOffsetBox,
               commonText(
                   settings,
                   [](const Settings& s) -> const zk::optional<Settings::KeyFrameOffset>& { return s.keyFrameOffset; },
                   getKeyFrameOffsetText));

    setBoxText(form.scalingBox, commonText(settings, [](const Settings& s) { return s.autoSize; },
                                           Settings::autoSizeToString));

    if (const auto editor = form.sizeEditor.lock())
    {
        const bool custom = allCustomSize(settings);
        const bool same = allSameSize(settings);
        // The flag decides the text, not the numbers: two custom targets of 800 x 600 and 640 x
        // 480 still read "Custom", while the editor below stays hidden because the sizes differ.
        setBoxText(form.sizeBox,
                   custom ? std::string("Custom")
                          : commonText(settings, [](const Settings& s) -> const zk::optional<Settings::Size>& {
                                return s.size;
                            }, getSizeText));
        if (custom && same)
        {
            const Settings::Size size = first.size.value_or(Settings::Size{});
            editor->setWidth(size.width);
            editor->setHeight(size.height);
        }
        editor->setVisible(custom && same);
    }

    if (const auto box = form.scalingBox.lock())
    {
        const Targets sized = sizedTargets(targets);
        setVisible(form.scalingItem, !sized.empty());
        // Bound again because the set of sized targets may have changed, and the menu's binding
        // holds the list it was made with. This also replaces the text set further up from all
        // targets with the value common to the sized ones.
        if (!sized.empty())
            bindTargets<zk::AutoSize>(*box, responder, sized, &Settings::autoSize, Settings::getAutoSizeChoices(),
                                      Settings::autoSizeToString, targets);
    }

    // Guarded as in the binding, since the header notifies its subscriber here too.
    showingAudioState = true;
    form.setAudioToggleState(commonAudioState(settings));
    showingAudioState = false;

    setBoxText(form.sampleRateBox,
               commonText(settings, [](const Settings& s) -> const zk::optional<double>& { return s.sampleRate; },
                          getSampleRateText));
    setBoxText(form.bitDepthBox,
               commonText(settings, [](const Settings& s) -> const zk::optional<unsigned long>& { return s.bitDepth; },
                          getBitDepthText));
    // The last text to be refreshed. The filename field is left out and keeps the typed base,
    // which is not the numbered name that a target stores.
    setBoxText(form.outputFolderBox,
               commonText(settings, [](const Settings& s) -> const Settings::OutputPath& { return s.outputPath; },
                          getDestinationText));
}

} // namespace tarnel
