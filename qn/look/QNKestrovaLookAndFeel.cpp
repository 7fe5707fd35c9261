#include "look/QNKestrovaLookAndFeel.h"

#include "look/QNOnceSingleton.h"

namespace qn {

namespace {

OnceSingleton<KestrovaLookAndFeel>& singleton()
{
    static OnceSingleton<KestrovaLookAndFeel> instance;
    return instance;
}

} // namespace

KestrovaLookAndFeel::KestrovaLookAndFeel() = default;

KestrovaLookAndFeel::~KestrovaLookAndFeel()
{
    // A holder made directly leaves the singleton alone.
    singleton().forget(this);
}

KestrovaLookAndFeel* KestrovaLookAndFeel::getInstance()
{
    return singleton().get();
}

void KestrovaLookAndFeel::deleteInstance()
{
    singleton().destroy();
}

} // namespace qn
