// libFuzzer driver for FuzzParameters (entry.cpp).
#include <cstddef>
#include <cstdint>

int FuzzParameters(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzParameters(data, size);
}
