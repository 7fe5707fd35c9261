#pragma once

#include "qn/widgets/QNParamContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

namespace qn {

// The decimals a number is shown with: the fewest, from 0 to 14, after which |v| has no
// fractional part above 1e-7; 14 when none will do.
int getNumberOfDecimals(double v);
// v with min(getNumberOfDecimals(v), 2) decimals; whole numbers print as integers, never in
// exponent form.
juce::String numberText(double v);

// A label bound to a parameter: it shows a string, a file path, a range value, the current
// choice's name or the parameter's alternative name, and sends what the user types as input
// messages, each bracketed by user state 1 and 0. A second, bool parameter may switch the text
// colour. Message thread only.
class ParamStringLabelComponent : public juce::Label, public ParamContainer
{
public:
    ParamStringLabelComponent(const juce::String& componentName, const juce::String& labelText);
    ~ParamStringLabelComponent() override;

    void setFollowsParamEnablement(bool follows) { followsParamEnablement = follows; }
    void setShowsAltName(bool shows) { showsAltName = shows; }
    bool getShowsAltName() const { return showsAltName; }
    void setUpdateNotification(juce::NotificationType type) { updateNotification = type; }
    void setClickThrough(bool on);
    void setTextColours(juce::Colour whenTrue, juce::Colour whenFalse);
    // A bool parameter whose value picks the text colour; empty drops it and refreshes the text.
    void setColourParam(std::shared_ptr<zk::ParamBase> parameter);
    const std::shared_ptr<zk::ParamBase>& getColourParam() const { return colourParam; }
    void setDisplayFactor(double factor);

    void refreshFromParam();
    void sendTextAsExpression(const juce::String& text);

    // ParamContainer.
    void updateFromParam() override;
    void paramDetached() override;
    void valueChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;
    void stateChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;

protected:
    void textWasEdited() override;
    void editorShown(juce::TextEditor* editor) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;

private:
    void show(const juce::String& text);
    void applyColour();
    // Sends user state 1, the message the function sends, then user state 0.
    void bracket(const std::function<void()>& send);

    std::function<std::string(const std::string&)> displayTransform = [](const std::string& s) { return s; };
    bool sendTransformedText = false;
    bool followsParamEnablement = true;
    bool showsAltName = false;
    double displayFactor = 1.0;
    bool colourSwitching = false;
    bool cachedEditable = false;
    juce::Colour colourWhenFalse;
    juce::Colour colourWhenTrue;
    juce::NotificationType updateNotification = juce::dontSendNotification;
    std::shared_ptr<zk::ParamBase> colourParam;
};

} // namespace qn
