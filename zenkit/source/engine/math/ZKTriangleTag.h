#pragma once

#include "math/ZKVector.h"

namespace zk {

// One triangle as three 2D points, in drawing order.
struct TriangleTag
{
    TVec2<float> a;
    TVec2<float> b;
    TVec2<float> c;
};

} // namespace zk
