// libFuzzer driver for FuzzEventFile (entry.cpp).
#include <cstddef>
#include <cstdint>

int FuzzEventFile(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzEventFile(data, size);
}
