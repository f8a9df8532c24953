// libFuzzer driver for FuzzWav (entry.cpp).
#include <cstddef>
#include <cstdint>

int FuzzWav(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzWav(data, size);
}
