// libFuzzer driver for FuzzTextTable (entry.cpp).
#include <cstddef>
#include <cstdint>

int FuzzTextTable(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzTextTable(data, size);
}
