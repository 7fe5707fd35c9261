// DXTR DXT1 decoder on hostile streams, and encoder round trips of arbitrary block data.
#include "DxtrFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return zkfuzz::fuzzDxtr(data, size, 8, DXTR_uncompressDXT1, DXTR_compressDXT1_Workspace);
}
