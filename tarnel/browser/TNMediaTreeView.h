#pragma once

#include "tarnel/browser/TNMediaTreeItem.h"

#include "core/ZKOptional.h"
#include "core/signals/ZKSignal.h"
#include "qn/widgets/QNView.h"

#include <functional>
#include <memory>
#include <string>

// The list of one browser tab: a flat tree of rows under an invisible root, a placeholder text
// while it is empty, an optional comparator for sorted insertion, and file drops from the
// desktop. Message thread only.
class MediaTreeView : public qn::View, public juce::FileDragAndDropTarget
{
public:
    using Comparator = std::function<int(const MediaTreeItem*, const MediaTreeItem*)>;

    // The inner tree: no keyboard focus, no keys, no file drags of its own, a vertical bar only.
    class TreeViewWrapper : public juce::TreeView
    {
    public:
        TreeViewWrapper();
        bool keyPressed(const juce::KeyPress&) override { return false; }
        bool isInterestedInFileDrag(const juce::StringArray&) override { return false; }
    };

    explicit MediaTreeView(zk::optional<std::string> placeholder);
    ~MediaTreeView() override;

    int getNumItems() const;
    MediaTreeItem* getItem(int index) const;
    void addItem(std::unique_ptr<MediaTreeItem> item);
    void insertItem(std::unique_ptr<MediaTreeItem> item, int index);
    void removeItem(int index);
    std::unique_ptr<MediaTreeItem> takeItem(int index);
    void clearItems();
    int indexOf(const MediaTreeItem* item) const;

    void setSortComparator(Comparator comparator);
    bool hasSortComparator() const { return comparator.has_value(); }
    void treeHasChanged();

    // Takes the row's number now and, on a later message, scrolls the row found at that number
    // to the top; nothing when there is none, or when this view is gone by then.
    void scrollToKeepItemVisible(MediaTreeItem& item);
    void scrollToFirstSelected();

    int getNumSelectedItems() const;
    MediaTreeItem* getSelectedItem(int index) const;
    MediaTreeItem* getLastSelectedItem() const;
    MediaTreeItem* getLastItem() const;
    juce::TreeViewItem* getRootItem() const { return root.get(); }
    TreeViewWrapper& getTreeView() { return wrapper; }

    void setFileDragTest(std::function<bool(const juce::String&)> test);
    const zk::optional<std::string>& getPlaceholder() const { return placeholderText; }

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    zk::Signal<juce::StringArray> filesDroppedSignal{ zk::TTM_IMMEDIATE };
    zk::Signal<> fileDragEntered{ zk::TTM_IMMEDIATE };
    zk::Signal<> fileDragExited{ zk::TTM_IMMEDIATE };

private:
    TreeViewWrapper wrapper;
    std::unique_ptr<MediaTreeItem> root;
    zk::optional<Comparator> comparator;
    zk::optional<std::string> placeholderText;
    std::function<bool(const juce::String&)> fileTest;
};
