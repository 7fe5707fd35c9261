/*
 * Shows one browser tab's rows as direct children of an invisible root in a JUCE tree, where they
 * are added, removed, sorted, counted and scrolled to. Rows come in as unique pointers and belong
 * to the root until takeItem hands one back. The placeholder text is painted by this view and not
 * by the inner tree, so changes that begin or end the empty state also repaint it. File drags are
 * judged by a test set from outside and passed on as signals.
 */
#include "tarnel/browser/TNMediaTreeView.h"

#include "qn/app/QNWellFormedText.h"

namespace {

// Lets JUCE's sorting calls use the stored Comparator. The casts hold because addItem and
// insertItem put nothing but MediaTreeItem rows under the root.
struct ComparatorAdaptor
{
    const MediaTreeView::Comparator& compare;
    int compareElements(juce::TreeViewItem* a, juce::TreeViewItem* b) const
    {
        return compare(static_cast<const MediaTreeItem*>(a), static_cast<const MediaTreeItem*>(b));
    }
};

} // namespace

MediaTreeView::TreeViewWrapper::TreeViewWrapper()
{
    setWantsKeyboardFocus(false);
    setRootItemVisible(false);
    setDefaultOpenness(true);
    setIndentSize(0);
    setOpenCloseButtonsVisible(false);
    auto& viewport = *getViewport();
    viewport.setScrollBarsShown(true, false, true, false);
    // The viewport itself lets clicks through while its children, the rows, still get theirs.
    viewport.setInterceptsMouseClicks(false, true);
    viewport.setWantsKeyboardFocus(false);
}

// The typed null pointer picks the media item constructor, as a bare nullptr would fit both. The
// root stands for no item and serves just as the rows' parent.
MediaTreeView::MediaTreeView(zk::optional<std::string> placeholder)
    : qn::View("mediaTreeView"), root(std::make_unique<MediaTreeItem>(std::shared_ptr<media::Item>())),
      placeholderText(std::move(placeholder))
{
    root->setOpen(true);
    wrapper.setRootItem(root.get());
    addAndMakeVisible(wrapper);
}

MediaTreeView::~MediaTreeView()
{
    // The tree holds the root by plain pointer, and root, declared after wrapper, would be
    // destroyed before it. Detaching first keeps the tree from reaching a deleted root.
    wrapper.setRootItem(nullptr);
    root.reset();
}

int MediaTreeView::getNumItems() const
{
    return root ? root->getNumSubItems() : 0;
}

MediaTreeItem* MediaTreeView::getItem(int index) const
{
    return root ? static_cast<MediaTreeItem*>(root->getSubItem(index)) : nullptr;
}

int MediaTreeView::indexOf(const MediaTreeItem* item) const
{
    for (int i = 0; i < getNumItems(); ++i)
        if (getItem(i) == item)
            return i;
    return -1;
}

void MediaTreeView::addItem(std::unique_ptr<MediaTreeItem> item)
{
    if (!item)
        return;
    // Taken before the insertion, since the placeholder has to vanish only when the first row
    // arrives.
    const bool wasEmpty = getNumItems() == 0;
    if (comparator)
    {
        ComparatorAdaptor adaptor{ *comparator };
        root->addSubItemSorted(adaptor, item.release());
    }
    else
    {
        root->addSubItem(item.release());
    }
    if (wasEmpty)
        repaint();
}

// Puts the row at the given index without asking the comparator, so a sorted list may be out of
// order until it is sorted again.
void MediaTreeView::insertItem(std::unique_ptr<MediaTreeItem> item, int index)
{
    if (item)
        root->addSubItem(item.release(), index);
    repaint();
}

void MediaTreeView::removeItem(int index)
{
    root->removeSubItem(index, true);
    if (getNumItems() == 0)
        repaint();
}

std::unique_ptr<MediaTreeItem> MediaTreeView::takeItem(int index)
{
    auto* item = getItem(index);
    if (!item)
        return nullptr;
    // False leaves the row undeleted, so its ownership passes to the caller.
    root->removeSubItem(index, false);
    return std::unique_ptr<MediaTreeItem>(item);
}

void MediaTreeView::clearItems()
{
    root->clearSubItems();
    repaint();
}

// Sorts the present rows at once; later addItem calls insert by the same comparator, which must
// hold a callable function.
void MediaTreeView::setSortComparator(Comparator compare)
{
    comparator = std::move(compare);
    ComparatorAdaptor adaptor{ *comparator };
    root->sortSubItems(adaptor);
}

void MediaTreeView::treeHasChanged()
{
    root->treeHasChanged();
}

void MediaTreeView::scrollToKeepItemVisible(MediaTreeItem& item)
{
    // The row number is kept instead of the item, which may be deleted before the message runs.
    const int row = item.getRowNumberInTree();
    juce::Component::SafePointer<MediaTreeView> self(this);
    juce::MessageManager::callAsync([self, row] {
        if (!self)
            return;
        juce::TreeViewItem* found = self->wrapper.getItemOnRow(row);
        if (!found || found->getOwnerView() != &self->wrapper)
            return;
        // The tree lays its rows out on a later message: their heights give the top now.
        int y = 0;
        // Rows of height 40 and 60 above the one found give y = 100.
        for (int i = 0; i < self->getNumItems() && self->getItem(i) != found; ++i)
            y += self->getItem(i)->getItemHeight();
        auto* viewport = self->wrapper.getViewport();
        viewport->setViewPosition(viewport->getViewPositionX(), y);
    });
}

void MediaTreeView::scrollToFirstSelected()
{
    if (auto* first = getSelectedItem(0))
        scrollToKeepItemVisible(*first);
}

int MediaTreeView::getNumSelectedItems() const
{
    int count = 0;
    for (int i = 0; i < getNumItems(); ++i)
        if (getItem(i)->isSelected())
            ++count;
    return count;
}

MediaTreeItem* MediaTreeView::getSelectedItem(int index) const
{
    // The index goes down only on selected rows. With rows 0, 2 and 5 selected, index 1 passes row
    // 0 and returns row 2; too large an index ends in null.
    for (int i = 0; i < getNumItems(); ++i)
        if (getItem(i)->isSelected() && index-- == 0)
            return getItem(i);
    return nullptr;
}

MediaTreeItem* MediaTreeView::getLastSelectedItem() const
{
    for (int i = getNumItems(); --i >= 0;)
        if (getItem(i)->isSelected())
            return getItem(i);
    return nullptr;
}

MediaTreeItem* MediaTreeView::getLastItem() const
{
    const int n = getNumItems();
    return n > 0 ? getItem(n - 1) : nullptr;
}

void MediaTreeView::setFileDragTest(std::function<bool(const juce::String&)> test)
{
    fileTest = std::move(test);
}

bool MediaTreeView::isInterestedInFileDrag(const juce::StringArray& files)
{
    if (!fileTest)
        return false;
    // One accepted file is enough for the whole drag. The drop then passes on everything
    // wellFormedOnly keeps, not just the files the test accepts.
    for (const auto& file : qn::wellFormedOnly(files))
        if (fileTest(file))
            return true;
    return false;
}

void MediaTreeView::fileDragEnter(const juce::StringArray&, int, int)
{
    fileDragEntered();
}

void MediaTreeView::fileDragMove(const juce::StringArray&, int, int) {}

void MediaTreeView::fileDragExit(const juce::StringArray&)
{
    fileDragExited();
}

void MediaTreeView::filesDropped(const juce::StringArray& files, int, int)
{
    // JUCE reports a drop in place of an exit, so the exit is signalled here to pair with the
    // earlier enter.
    fileDragExited();
    filesDroppedSignal(qn::wellFormedOnly(files));
}

void MediaTreeView::paintOverChildren(juce::Graphics& g)
{
    if (!placeholderText || getNumItems() > 0)
        return;
    g.setColour(juce::Colour(0xff3f3f3f));
    g.setFont(juce::Font(14.0f));
    // A band 30 high around the middle: a height of 200 puts it from 85 to 115.
    const int top = getHeight() / 2 - 15;
    g.drawText(qn::textFromUtf8(*placeholderText), juce::Rectangle<int>(0, top, getWidth(), 30),
               juce::Justification::centred, true);
}

void MediaTreeView::resized()
{
    wrapper.setBounds(getLocalBounds());
}
