// libFuzzer driver for FuzzEngineReader (entry.cpp).
#include <cstddef>
#include <cstdint>

int FuzzEngineReader(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzEngineReader(data, size);
}
