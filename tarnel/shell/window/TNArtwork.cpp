#include "tarnel/shell/window/TNArtwork.h"

namespace tarnel::artwork {

namespace {

// A lens ring around a play mark, in the application's greys and rose, on a black ground as big as
// the view box: the drawable's bounds are the whole picture.
constexpr std::string_view kNormalLogo = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="249.4" height="244.2" viewBox="0 0 249.4 244.2">
  <rect x="0" y="0" width="249.4" height="244.2" fill="#000000"/>
  <circle cx="124.7" cy="122.1" r="118" fill="#1c1c1c" stroke="#5a5a5a" stroke-width="6"/>
  <circle cx="124.7" cy="122.1" r="86" fill="none" stroke="#e492b3" stroke-width="10"/>
  <path d="M104 82 L104 162 L168 122 Z" fill="#d8d8d8"/>
</svg>
)svg";

// The same mark under a star, with snow along the ring's foot.
constexpr std::string_view kSeasonalLogo = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="308" height="319" viewBox="0 0 308 319">
  <rect x="0" y="0" width="308" height="319" fill="#000000"/>
  <path d="M154 4 L166 36 L200 38 L173 58 L183 90 L154 71 L125 90 L135 58 L108 38 L142 36 Z" fill="#f2d36b"/>
  <circle cx="154" cy="199" r="116" fill="#1c1c1c" stroke="#5a5a5a" stroke-width="6"/>
  <circle cx="154" cy="199" r="84" fill="none" stroke="#e492b3" stroke-width="10"/>
  <path d="M134 160 L134 238 L196 199 Z" fill="#d8d8d8"/>
  <path d="M52 268 Q80 252 108 268 Q136 284 154 270 Q172 256 200 270 Q228 284 256 268 L256 300 L52 300 Z" fill="#f4f4f4"/>
</svg>
)svg";

// The mark in the upper part, thin rules framing the text area below it.
constexpr std::string_view kAboutLogo = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="318" height="637" viewBox="0 0 318 637">
  <rect x="0" y="0" width="318" height="637" fill="#000000"/>
  <circle cx="159" cy="140" r="100" fill="#1c1c1c" stroke="#5a5a5a" stroke-width="5"/>
  <circle cx="159" cy="140" r="73" fill="none" stroke="#e492b3" stroke-width="9"/>
  <path d="M142 106 L142 174 L196 140 Z" fill="#d8d8d8"/>
  <rect x="40" y="270" width="238" height="2" fill="#3a3a39"/>
  <rect x="40" y="590" width="238" height="2" fill="#3a3a39"/>
</svg>
)svg";

} // namespace

std::string_view normalLogo()
{
    return kNormalLogo;
}

std::string_view seasonalLogo()
{
    return kSeasonalLogo;
}

std::string_view aboutLogo()
{
    return kAboutLogo;
}

} // namespace tarnel::artwork
