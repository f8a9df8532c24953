// libFuzzer driver for FuzzBitmap (entry.cpp).
#include <cstddef>
#include <cstdint>

int FuzzBitmap(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzBitmap(data, size);
}
