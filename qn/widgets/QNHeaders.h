#pragma once

#include "core/signals/ZKSignal.h"
#include "qn/widgets/QNButtonDelegate.h"
#include "qn/widgets/QNFoldButton.h"
#include "qn/widgets/QNFontButton.h"
#include "qn/widgets/QNFontIcon.h"
#include "qn/widgets/QNView.h"

#include <memory>
#include <string>

namespace qn {

// Read by the section header for the line under its title; not one of the common keys.
inline const std::string lineColorKey{ "Line Color" };

// The title row of a collapsible section: the title over a 1-pixel line, and optionally a
// toggle button with a font icon at the left whose state is the section's fold state.
// Message thread only.
class SectionHeader : public View
{
public:
    explicit SectionHeader(std::string title);
    ~SectionHeader() override;

    // Replaces any previous button; the new one starts on, which emits foldSignal(true) at once.
    void setIconButton(FontIcon icon);
    // Emits foldSignal when the button exists and its state changes.
    void setFoldState(bool state);
    FontButton* getIconButton() const { return iconButton.get(); }
    const std::string& getTitle() const { return title; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void styleChanged(const std::string& name) override;

    zk::Signal<bool> foldSignal{ zk::TTM_IMMEDIATE };

private:
    std::unique_ptr<FontButton> iconButton;
    std::unique_ptr<ButtonDelegate> buttonDelegate;
    std::string title;
};

// The name cell at the left of a property row: the name in a label, a menu icon in the top-left
// 24 px while hovered (or shown on request), which reports clicks, an optional fold button and an
// optional divider on the right edge. Message thread only.
class PropertyHeader : public View, public juce::Button::Listener
{
public:
    PropertyHeader(std::string name, std::string text);
    ~PropertyHeader() override;

    void setText(const std::string& text);
    void setJustification(juce::Justification justification);
    void setEditable(bool editable);
    void setMenuEnabled(bool enabled);
    bool isMenuEnabled() const { return menuEnabled; }
    void setFoldable(bool foldable);
    void setMenuIconShown(bool shown);
    bool isMenuIconVisible() const { return hovered || menuIconShown; }
    juce::Label& getLabel() { return *label; }
    FoldButton* getFoldButton() const { return foldButton.get(); }

    void mouseEnter(const juce::MouseEvent&) override {}
    void mouseExit(const juce::MouseEvent&) override {}
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void styleChanged(const std::string& name) override;
    void buttonClicked(juce::Button* button) override;

    StyleTarget::Style<bool> drawLine{ *this, "DrawLine", false };
    zk::Signal<> menuRequested{ zk::TTM_IMMEDIATE };
    zk::Signal<bool> foldSignal{ zk::TTM_IMMEDIATE };

private:
    std::unique_ptr<FoldButton> foldButton;
    std::unique_ptr<juce::Label> label;
    bool menuEnabled = true;
    bool hovered = false;
    bool menuIconShown = false;
};

// A thin line between form rows, at the bottom of the area inside its margins.
class Separator : public View
{
public:
    Separator();

    void paint(juce::Graphics& g) override;
};

} // namespace qn
