// libFuzzer driver for FuzzUtf16 (entry.cpp).
#include <cstddef>
#include <cstdint>

int FuzzUtf16(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzUtf16(data, size);
}
