// A client process for the engine's tests: loads an engine library by device path, calls
// CalculateEvents a number of times with a pause between the calls, and unloads it.
//   engine_caller "<library device path>|<calls>|<pause in microseconds>"
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/kernel/module.h"

int main(int argc, char** argv) {
    std::string line = handset::CommandLineFromArgs(argc, argv);
    size_t first = line.find('|'), second = line.rfind('|');
    if (first == std::string::npos || second == first) return 2;
    std::string library = line.substr(0, first);
    int calls = std::atoi(line.substr(first + 1, second - first - 1).c_str());
    int pause = std::atoi(line.substr(second + 1).c_str());
    handset::ModuleHandle module = handset::LoadLibrary(library);
    if (module == nullptr) return 3;
    auto calculate =
        reinterpret_cast<int32_t (*)()>(handset::GetProcAddress(module, "CalculateEvents"));
    if (calculate == nullptr) return 4;
    int posted = 0;
    for (int i = 0; i < calls; ++i) {
        posted += calculate();
        if (pause > 0) usleep(static_cast<useconds_t>(pause));
    }
    handset::FreeLibrary(module);
    return posted == calls ? 0 : 5;
}
