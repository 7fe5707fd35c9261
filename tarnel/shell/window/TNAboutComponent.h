#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The about box: a borderless window with the logo, the version, the revision and the credits.
// Modal while it shows; any click, any key or a try at another window closes it, and Ctrl+C
// copies a line naming the program and the operating system. Message thread.
class AboutComponent : public juce::Component
{
public:
    AboutComponent();
    ~AboutComponent() override;

    // The "About" menu action: shows the box over the main component and returns when it closes.
    static void show();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void inputAttemptWhenModal() override;

    juce::Label& getVersionLabel() { return *versionLabel; }
    juce::Label& getRevisionLabel() { return *revisionLabel; }
    juce::Label& getCreditsLabel() { return *creditsLabel; }
    juce::Label& getYearLabel() { return *yearLabel; }

    static const char* const credits;

private:
    std::unique_ptr<juce::Drawable> logo;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<juce::Label> creditsLabel;
    std::unique_ptr<juce::Label> yearLabel;
    std::unique_ptr<juce::Label> revisionLabel;
};
