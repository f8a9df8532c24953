// libFuzzer driver for FuzzShortcut (entry.cpp).
#include <cstddef>
#include <cstdint>

int FuzzShortcut(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzShortcut(data, size);
}
