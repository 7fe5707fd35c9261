// Every widget test program runs on JUCE's message loop, whichever of its files include the loop.
#include "JuceLoop.h"
