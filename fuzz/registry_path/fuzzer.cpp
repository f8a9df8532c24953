// libFuzzer driver for FuzzRegistryPath (entry.cpp).
#include <cstddef>
#include <cstdint>

int FuzzRegistryPath(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzRegistryPath(data, size);
}
