// Anchors the static library that holds the JUCE modules; their sources come in through the
// module targets linked privately.
