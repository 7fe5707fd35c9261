// DXTR DXT5 decoder on hostile streams, and encoder round trips of arbitrary block data.
#include "DxtrFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return zkfuzz::fuzzDxtr(data, size, 16, DXTR_uncompressDXT5, DXTR_compressDXT5_Workspace);
}
