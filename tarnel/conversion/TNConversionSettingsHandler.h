#pragma once

// Builds and binds the conversion settings panels. For now it holds the combo-box binding that
// every settings box shares: the box shows the bound value's text, its menu lists the choices
// (ticking those equal to a bound value) and a choice writes the value into every bound target,
// names the targets "Custom" and announces the edit.
//
// A binding lives in the box's menu strategy and writes into settings it does not own: it is
// registered with a responder that outlives it no longer than those settings do. Menu entries
// reach the binding weakly, so an entry of a menu still open when the binding went does nothing.
// Message thread only.

#include "qn/conversion/QNConversionSettings.h"
#include "qn/widgets/QNPopupComboBox.h"
#include "qn/widgets/QNPopupItems.h"
#include "qn/widgets/QNPopupMenuFactory.h"
#include "tarnel/coreext/ZKResponder.h"

#include "animation/time/ZKFrameRate.h"
#include "core/ZKOptional.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarnel {

class ConversionSettingsHandler
{
public:
    using Settings = qn::ConversionSettings;

    // The texts the boxes show for their values.
    static std::string getFormatName(const Settings::Codec::Format& format);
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
};

} // namespace tarnel
