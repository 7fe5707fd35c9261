#pragma once

// What the browser's rows of destinations, jobs and downloaded files share. Message thread.

#include "tarnel/browser/TNMediaItemView.h"
#include "tarnel/browser/ZKSelection.h"
#include "tarnel/shell/TNIconFont.h"

#include "qn/conversion/QNConversionDestinationView.h"
#include "qn/widgets/QNFontIcon.h"

#include "core/signals/ZKObserver.h"

#include <memory>

namespace tarnel::rows {

// A row of the Convert or Queue tab. Its own subscriptions (planner, settings, tracker, download,
// its selection state) end before any of its members go, so a queued delivery finished by their
// end still meets a whole row.
class BrowserRow : public qn::ConversionDestinationView
{
public:
    using qn::ConversionDestinationView::ConversionDestinationView;
    ~BrowserRow() override { rowConnections.clear(); }

    zk::Observer<BrowserRow> rowConnections{ this };
};

inline qn::FontIcon rowIcon()
{
    return qn::FontIcon{ getIconFont().withHeight(15.0f), "W" };
}

// The row's "Selected" style follows its key's selection state, now and on every change.
inline void bindSelectedStyle(BrowserRow& row, zk::Subject<zk::selection::State>& state)
{
    qn::StyleTarget::Style<int>(row, ::style::selected::id, static_cast<int>(state.getValue()));
    BrowserRow* shown = &row;
    row.rowConnections.when(state.valueChanged).call([shown](zk::selection::State value) {
        qn::StyleTarget::Style<int>(*shown, ::style::selected::id, static_cast<int>(value));
    });
}

// Appends the row to the item view's inner list, which lays itself and the item view out again.
inline void addRow(MediaItemView& itemView, std::shared_ptr<BrowserRow> row)
{
    qn::FlexList& list = itemView.getInnerList();
    list.add(std::move(row), true);
    list.updateLayout();
    itemView.updateDesiredSize();
}

} // namespace tarnel::rows
