// The footage tests' loopback server lies with the browser's tests; the shell's tests that start it
// ask here where.

#include <juce_core/juce_core.h>

namespace tntest {

juce::String footageServerFolder()
{
    return juce::String(ZK_SOURCE_DIR) + "/tarnel/browser/tests/data";
}

} // namespace tntest
