#include "qn/widgets/QNWindow.h"

#include "qn/app/QNWellFormedText.h"
#include "core/signals/ZKUsePtr.h"

#include <algorithm>

namespace qn {

Window::Window(std::string title, zk::owned_ptr<View> contentView, bool followWidth, bool followHeight)
    : juce::DocumentWindow(qn::textFromUtf8(title), juce::Colours::black,
                           juce::DocumentWindow::closeButton, true),
      followDesiredWidth(followWidth), followDesiredHeight(followHeight), content(std::move(contentView))
{
    if (content)
    {
        observer.when(content->style[style::desired_size::id].getSubject().valueChanged)
            .call(zk::make_discard_call([this] { updateSizeFromContent(); }))
            .onThread(zk::TTM_IMMEDIATE);
        content->setSize(1, 1);
    }
    setUsingNativeTitleBar(true);
    setResizable(false, false);
    // The X11 peer raises and activates the window on every press already; JUCE's own raise
    // would take the focus "directly" before the click could, and the signal reports the click.
    setBroughtToFrontOnMouseClick(false);
    if (content)
        setContentNonOwned(content.get(), true);
    updateSizeFromContent();
}

Window::~Window()
{
    // The view is shown non-owned: when this was its last holder it goes now, leaving the
    // window, and the base never deletes it.
    if (content && getContentComponent() == content.get())
        clearContentComponent();
    content.reset();
    observer.clear();
}

void Window::updateSizeFromContent()
{
    if (!followDesiredWidth && !followDesiredHeight)
        return;
    const zk::optional<style::ViewSize> desired =
        content ? content->style.get<style::desired_size>() : zk::optional<style::ViewSize>();
    if (!desired)
    {
        setSize(240, 400);
        return;
    }
    const int width = std::max(0, desired->width);
    const int height = std::max(0, desired->height);
    if (followDesiredWidth && followDesiredHeight)
        setSize(width, height);
    else if (followDesiredWidth)
        setSize(width, getHeight());
    else
        setSize(getWidth(), height);
    juce::DocumentWindow::resized();
}

void Window::centre()
{
    centreWithSize(getWidth(), getHeight());
}

void Window::visibilityChanged()
{
    if (isVisible())
        shownSignal();
}

void Window::focusGained(FocusChangeType cause)
{
    focusGainedSignal(cause);
}

void Window::resized()
{
    juce::DocumentWindow::resized();
}

void Window::closeButtonPressed()
{
    closeButtonSignal();
}

} // namespace qn
