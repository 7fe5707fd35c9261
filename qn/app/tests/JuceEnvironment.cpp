// These tests run on JUCE's message loop: the UI library's test environment registers it.
#include "qn/widgets/tests/JuceLoop.h"
