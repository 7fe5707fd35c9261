#pragma once

#include "look/QNKestrovaLookAndFeelInstance.h"

namespace qn {

// The UI library's application-wide look, also a process-wide singleton made on first use.
// It draws as the base look; the specialised looks it is to own join it as they land.
class KestrovaLookAndFeel : public KestrovaLookAndFeelInstance
{
public:
    KestrovaLookAndFeel();
    ~KestrovaLookAndFeel() override;

    // The singleton: made once, on the first call from any thread; null after deleteInstance (the
    // shell's "Clean up LookAndFeel") and when called from inside its own constructor.
    static KestrovaLookAndFeel* getInstance();
    static void deleteInstance();
};

} // namespace qn
