#pragma once

namespace tarnel {

// The product's name, which names its folders. The folders lie in the base library that the
// other application libraries build on, below the application object that also answers it.
inline constexpr const char* kProductName = "Kestrova Tarnel";

} // namespace tarnel
