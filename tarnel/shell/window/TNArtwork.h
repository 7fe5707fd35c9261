#pragma once

#include <string_view>

namespace tarnel::artwork {

// SVG documents kept in the program. The logos' proportions are fixed: the empty state and the
// about box place them by their drawable's bounds.

// The empty state's logo, view box 249.4 x 244.2.
std::string_view normalLogo();
// The empty state's logo of the last weeks of December, view box 308 x 319.
std::string_view seasonalLogo();
// The about box's picture, view box 318 x 637; the box's labels sit on its lower part.
std::string_view aboutLogo();

} // namespace tarnel::artwork
