/*
 * Configures the wrapped statistics graph once, at construction: timing layout, long labels kept,
 * white text, green markers, and red ones for samples without a label.
 */
#include "tarnel/coreext/ZKTimGraph.h"

#include "math/ZKColor.h"

namespace zk {

TimGraph::TimGraph(float windowSeconds, Graph::Clock clockMs, const FrameClock* frameClock)
    : graph(windowSeconds, std::move(clockMs), frameClock)
{
    graph.setLayout(Graph::LAYOUT_TIMING);
    graph.setKeepsLongLabels(true);
    GraphStyle style;
    style.setTextColor(Color::white);
    style.setMarkerColor(Color(0.0f, 1.0f, 0.0f, 1.0f));
    style.setUnlabelledMarkerColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
    graph.setStyle(style);
}

} // namespace zk
