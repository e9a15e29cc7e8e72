// libFuzzer's entry point for the one target this program was built for.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return zelvanor::fuzz::ZELVANOR_FUZZ_FUNCTION(data, size);
}
