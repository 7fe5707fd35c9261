#pragma once

// What the settings panels of one target and of several share when they fill their rows.

#include "qn/app/QNWellFormedText.h"
#include "qn/conversion/QNConversionSettings.h"

#include <memory>
#include <string>

namespace tarnel::settingsrows {

// The size "Custom" starts from when a target has none.
inline const qn::ConversionSettings::Size fallbackCustomSize{ 1920, 1080 };

// The size editor falls back, side by side, to the target's own size, else to the one above.
template <typename Editor>
void setEditorFallback(Editor& editor, const qn::ConversionSettings::Size& stored)
{
    editor.setFallbackSize(stored.width > 0 ? stored.width : fallbackCustomSize.width,
                           stored.height > 0 ? stored.height : fallbackCustomSize.height);
}

// Rows are held weakly: a panel may go while a posted refresh is pending.
template <typename V>
void setVisible(const std::weak_ptr<V>& handle, bool visible)
{
    if (const auto view = handle.lock())
        view->setVisible(visible);
}

template <typename V>
void setBoxText(const std::weak_ptr<V>& handle, const std::string& value)
{
    if (const auto box = handle.lock())
        box->setText(qn::textFromUtf8(value));
}

} // namespace tarnel::settingsrows
