#pragma once

#include "math/ZKColor.h"

namespace zk {

// The colours of a statistics graph (the graphics layer copies them when drawing).
class GraphStyle
{
public:
    GraphStyle() = default;

    void setBGColor(const Color& c) { bgColor = c; }
    void setLineColor(const Color& c) { lineColor = c; }
    void setPointColor(const Color& c) { pointColor = c; }
    void setOutlineColor(const Color& c) { outlineColor = c; }
    void setTextColor(const Color& c) { textColor = c; }
    void setMarkerColor(const Color& c) { markerColor = c; }
    // Markers for entries without a label; only the timing layout draws them.
    void setUnlabelledMarkerColor(const Color& c) { unlabelledMarkerColor = c; }

    const Color& getBGColor() const { return bgColor; }
    const Color& getLineColor() const { return lineColor; }
    const Color& getPointColor() const { return pointColor; }
    const Color& getOutlineColor() const { return outlineColor; }
    const Color& getTextColor() const { return textColor; }
    const Color& getMarkerColor() const { return markerColor; }
    const Color& getUnlabelledMarkerColor() const { return unlabelledMarkerColor; }

private:
    Color bgColor{ 0.0f, 0.0f, 0.0f, 0.7f };
    Color lineColor{ 0.7f, 0.7f, 0.7f, 1.0f };
    Color pointColor{ 0.0f, 1.0f, 0.0f, 1.0f };
    Color outlineColor{ 1.0f, 0.0f, 0.0f, 1.0f };
    Color textColor{ Color::white };
    Color markerColor{ 1.0f, 1.0f, 0.0f, 1.0f };
    Color unlabelledMarkerColor{ 0.0f, 0.0f, 0.0f, 0.0f };
};

} // namespace zk
