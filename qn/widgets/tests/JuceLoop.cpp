// Every widget test program runs on JUCE's message loop, whichever of its files include the loop.
#include "qn/widgets/tests/JuceLoop.h"
