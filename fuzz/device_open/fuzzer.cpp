// libFuzzer driver for FuzzDeviceOpen (entry.cpp).
#include <cstddef>
#include <cstdint>

int FuzzDeviceOpen(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzDeviceOpen(data, size);
}
