#pragma once

// Builds and binds the conversion settings panels: the panel of one target, the conversion target
// menu, the destination texts and folder chooser, and the summary of a source item. One handler
// lives as long as the main controller; it keeps the last panel it built (weakly) and refreshes
// it on every update of that panel's target.
//
// The combo-box binding every settings box shares: the box shows the bound value's text, its
// menu lists the choices (ticking those equal to a bound value) and a choice writes the value
// into every bound target, names the targets "Custom" and announces the edit.
//
// A panel may outlive its target's settings: every control other than the combo boxes reaches
// the target through a use_ptr and does nothing once it is gone.
//
// A binding lives in the box's menu strategy and writes into settings it does not own: it is
// registered with a responder that outlives it no longer than those settings do. Menu entries
// reach the binding weakly, so an entry of a menu still open when the binding went does nothing.
// Message thread only.

#include "qn/conversion/QNConversionSettings.h"
#include "qn/widgets/QNView.h"
#include "qn/widgets/QNPopupComboBox.h"
#include "qn/widgets/QNPopupItems.h"
#include "qn/widgets/QNPopupMenuFactory.h"
#include "tarnel/coreext/ZKResponder.h"

#include "animation/time/ZKFrameRate.h"
#include "core/signals/ZKObserver.h"
#include "core/signals/ZKUsePtr.h"
#include "core/ZKOptional.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace media {
class Item;
}

namespace qn {
class ConversionModel;
class ConversionSettingsForm;
class PresetManager;
} // namespace qn

namespace tarnel {

class ConversionPlanner;
class TrimController;

class ConversionSettingsHandler
{
public:
    using Settings = qn::ConversionSettings;
    // Asks the user for a folder; empty when cancelled.
    using FolderChooser = std::function<std::optional<juce::File>()>;

    // Binds combo boxes only: without the services below no panel is bound and no menu is made.
    ConversionSettingsHandler();
    // The services are borrowed and outlive the handler. An empty chooser opens JUCE's native
    // folder chooser.
    ConversionSettingsHandler(const juce::Font& iconFont, ConversionPlanner& planner, qn::ConversionModel& model,
                              qn::PresetManager& presetManager, FolderChooser folderChooser = {});
    ~ConversionSettingsHandler();

    ConversionSettingsHandler(const ConversionSettingsHandler&) = delete;
    ConversionSettingsHandler& operator=(const ConversionSettingsHandler&) = delete;

    // A new form bound to the target; unbound (showing its initial state, editing nothing) when
    // the settings are gone. The item must be alive. The form becomes the current panel.
    std::shared_ptr<qn::View> createSettingsView(const zk::use_ptr<Settings>& settings,
                                                 std::shared_ptr<media::Item> item);
    // Panels built afterwards show the Codec row; the next refresh shows or hides it.
    void setExtraOptionsVisible(bool visible);
    bool areExtraOptionsVisible() const { return extraOptionsVisible; }
    // Ends the trim controller of the current panel (the browser does before every new panel).
    void destroyTrimController();
    TrimController* getTrimController() const { return trimController.get(); }
    // The form last built, while someone holds it.
    std::shared_ptr<qn::View> getCurrentPanel() const { return currentPanel.lock(); }

    // The presets menu that adds a destination with the chosen preset for every listed item that
    // can be converted; nothing when none can.
    zk::optional<juce::PopupMenu> createConversionTargetMenu(std::vector<long long> itemIds);
    // "Same as Source", "Same as Source / Preset Name", or the folder path itself.
    static std::string getDestinationText(const Settings::OutputPath& destination);
    // An existing folder the user chose; empty when cancelled or not a folder.
    std::optional<juce::File> chooseOutputDirectory();

    // The read-only summary of a source item; its deleter announces the last owner letting go.
    std::shared_ptr<qn::View> createSourceSummary(std::shared_ptr<media::Item> item);

    // The texts the boxes show for their values.
    static std::string getFormatName(const Settings::Codec::Format& format);
    static std::string getCodecName(const Settings::Codec& codec);
    static std::string getFrameRateText(const zk::optional<zk::FrameRate>& rate);
    static std::string getKeyFrameOffsetText(const zk::optional<Settings::KeyFrameOffset>& offset);
    static std::string getSizeText(const zk::optional<Settings::Size>& size);
    static std::string getSampleRateText(const zk::optional<double>& rate);
    static std::string getBitDepthText(const zk::optional<unsigned long>& depth);
    // The key-frame box offers every offset, each present.
    static std::vector<zk::optional<Settings::KeyFrameOffset>> getKeyFrameOffsetBoxChoices();

    // Several targets: one bound value per target, in the targets' order (never empty). The box
    // shows the common text or "Multiple Values". A choice sets every value, shows its text, runs
    // the callback, then names each target "Custom" and emits its update 0, in order.
    template <typename T, typename F>
    void installComboboxHandler(qn::PopupComboBox& box, zk::Responder& responder,
                                std::vector<std::reference_wrapper<T>> values, const std::vector<T>& choices,
                                const F& toText, std::vector<std::reference_wrapper<Settings>> targets,
                                qn::popup::ItemList extraItems = {},
                                std::function<void()> afterChange = [] {})
    {
        bind<T>(box, responder, std::move(values), choices, TextFunction<T>(toText), std::move(targets),
                std::move(extraItems), std::move(afterChange), false);
    }

    // One target: a choice sets the value, shows its text, names the target "Custom", runs the
    // callback (which so sees the new name) and emits the update 0.
    template <typename T, typename F>
    void installComboboxHandler(qn::PopupComboBox& box, zk::Responder& responder, T& value,
                                const std::vector<T>& choices, const F& toText, Settings& target,
                                qn::popup::ItemList extraItems = {},
                                std::function<void()> afterChange = [] {})
    {
        bind<T>(box, responder, { std::ref(value) }, choices, TextFunction<T>(toText), { std::ref(target) },
                std::move(extraItems), std::move(afterChange), true);
    }

    // Hook-ups the handler itself ties to its lifetime (the several-targets refresh).
    zk::Responder responder;

private:
    // Row builders shared by the panels of one and of several targets.
    enum OutputFolderChoice
    {
        ChooseSameAsSource = 0,
        ChoosePresetSubDirectory = 1,
        ChooseBrowse = 2,
    };
    // "Same as Source", "Same as Source / Preset Name" (ticked as the destination is one of
    // them) and "Browse...": a choice calls back with the new destination; "Browse..." opens the
    // chooser from a posted task, after the menu has closed, and calls back only with a folder.
    qn::popup::ItemList createOutputFolderItems(const zk::optional<Settings::OutputPath>& current,
                                                std::function<void(const Settings::OutputPath&)> onChosen);
    // The typed name made a legal file name with the extension; the current name when nothing
    // of it is left. Only a file name: no folder part survives.
    static std::string makeOutputFileName(const juce::String& typed, const std::string& current,
                                          const std::string& extension);
    // The presets of the model followed by "Manage..." and "Save", over one target.
    qn::popup::ItemList createPresetsItems(const zk::use_ptr<Settings>& settings);

    // The menu builder runs each time the box opens, as long as the responder's owner lives.
    static void installMenu(qn::PopupComboBox& box, zk::Responder& responder,
                            std::function<qn::popup::ItemList()> buildItems);

    void bindSettingsView(qn::ConversionSettingsForm& form, const std::shared_ptr<Settings>& settings,
                          const zk::use_ptr<Settings>& target, const std::shared_ptr<media::Item>& item);
    void bindTrimSection(qn::ConversionSettingsForm& form, Settings& settings, const zk::use_ptr<Settings>& target,
                         const std::shared_ptr<media::Item>& item);
    void refreshSettingsView(const zk::use_ptr<Settings>& settings);

    juce::Font iconFont;
    std::weak_ptr<qn::View> currentPanel;
    ConversionPlanner* planner = nullptr;
    qn::ConversionModel* model = nullptr;
    qn::PresetManager* presetManager = nullptr;
    FolderChooser folderChooser;
    bool extraOptionsVisible = false;
    std::unique_ptr<TrimController> trimController;
    zk::Observer<ConversionSettingsHandler> controlSubscriptions{ this };
    zk::Observer<ConversionSettingsHandler> updateSubscriptions{ this };
    // What posted tasks hold: they do nothing once the handler is gone.
    std::shared_ptr<ConversionSettingsHandler*> alive;

    template <typename T>
    using TextFunction = std::function<std::string(const T&)>;

    template <typename T>
    struct Binding
    {
        std::vector<std::reference_wrapper<T>> values;
        std::vector<T> choices;
        TextFunction<T> toText;
        std::vector<std::reference_wrapper<Settings>> targets;
        qn::popup::ItemList extraItems;
        std::function<void()> afterChange;
        bool singleTarget = false;

        bool isBound(const T& choice) const
        {
            for (const std::reference_wrapper<T>& value : values)
                if (value.get() == choice)
                    return true;
            return false;
        }

        void choose(qn::PopupComboBox& box, const T& choice)
        {
            for (std::reference_wrapper<T>& value : values)
                value.get() = choice;
            box.setText(juce::String::fromUTF8(toText(choice).c_str()));
            if (singleTarget)
            {
                for (std::reference_wrapper<Settings>& target : targets)
                    target.get().name = Settings::customName;
                if (afterChange)
                    afterChange();
                for (std::reference_wrapper<Settings>& target : targets)
                    target.get().update(Settings::Changed);
                return;
            }
            if (afterChange)
                afterChange();
            for (std::reference_wrapper<Settings>& target : targets)
            {
                target.get().name = Settings::customName;
                target.get().update(Settings::Changed);
            }
        }
    };

    template <typename T>
    static void bind(qn::PopupComboBox& box, zk::Responder& responder, std::vector<std::reference_wrapper<T>> values,
                     const std::vector<T>& choices, TextFunction<T> toText,
                     std::vector<std::reference_wrapper<Settings>> targets, qn::popup::ItemList extraItems,
                     std::function<void()> afterChange, bool singleTarget)
    {
        auto binding = std::make_shared<Binding<T>>();
        binding->values = std::move(values);
        binding->choices = choices;
        binding->toText = std::move(toText);
        binding->targets = std::move(targets);
        binding->extraItems = std::move(extraItems);
        binding->afterChange = std::move(afterChange);
        binding->singleTarget = singleTarget;

        // An empty list shows nothing and offers the choices to no one.
        std::string text;
        if (!binding->values.empty())
        {
            text = binding->toText(binding->values.front().get());
            for (size_t i = 1; i < binding->values.size(); ++i)
                if (!(binding->values[i].get() == binding->values[i - 1].get()))
                {
                    text = "Multiple Values";
                    break;
                }
        }
        box.setText(juce::String::fromUTF8(text.c_str()));

        auto token = box.popupMenu.set([binding](qn::PopupComboBox& opened) {
            juce::PopupMenu menu;
            const std::weak_ptr<Binding<T>> weak = binding;
            qn::PopupComboBox* openedBox = &opened;
            for (const T& choice : binding->choices)
            {
                qn::popup::Button item(binding->toText(choice), [weak, openedBox, choice] {
                    if (const auto live = weak.lock())
                        live->choose(*openedBox, choice);
                });
                item.ticked(binding->isBound(choice));
                item.addTo(menu);
            }
            qn::PopupMenuFactory::addItems(menu, binding->extraItems);
            return menu;
        });
        responder.addConnection(box.popupMenu, std::move(token));
    }

    // ---- several targets ----
public:
    using Targets = std::vector<zk::use_ptr<Settings>>;

    // One panel that edits every live target of the list at once, in the list's order: a row
    // shows the value all of them share, else "Multiple Values". Empty when the list is empty or
    // none of its targets is alive. The panel is refreshed when its last target announces an
    // update. Every edit reaches the targets through their use_ptrs and skips those gone since,
    // so a panel may outlive some or all of its targets.
    std::shared_ptr<qn::View> createMultiSettingsView(const Targets& targets, bool anyHasAudio);
    // The name every live target has, else "Multiple Presets".
    static std::string getCommonPresetName(const Targets& targets);

private:
    // Re-reads every row of the form from the live targets.
    void refreshMultiSettingsView(const Targets& targets, qn::ConversionSettingsForm& form);

    // The several-targets box binding over use_ptrs: the values are one member of each live
    // value target; a choice sets them, shows its text, runs the callback, then names every live
    // target "Custom" and emits its update 0, in order.
    template <typename T>
    void bindTargets(qn::PopupComboBox& box, zk::Responder& responder, const Targets& valueTargets, T Settings::*member,
                     const std::vector<T>& choices, TextFunction<T> toText, const Targets& targets,
                     qn::popup::ItemList extraItems = {}, std::function<void()> afterChange = {});
    void bindMultiSettingsView(qn::ConversionSettingsForm& form, const Targets& targets, bool anyHasAudio);

    // Set while the panel itself sets the Audio header: that is no edit.
    bool showingAudioState = false;
};

} // namespace tarnel
