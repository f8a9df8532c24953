// A device program for the kernel and shell tests. What it does is chosen by environment
// variables, since its command line is the thing under test:
//   PROBE_OUT      file it writes its report to (written whole, then renamed into place)
//   PROBE_MODE     "echo" (default): the argument count, HANDSET_ROOT and the command line
//                  "paths": its own device path, from the program file and from an address
//                  "file": the device and inode of the file it runs from, whatever its name
//   PROBE_SLEEP_MS sleep this long before reporting
//   PROBE_EXIT     exit status
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel/module.h"
#include "platform/kernel/thread.h"

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool WriteReport(const std::string& path, const std::string& report) {
    std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(report.data(), 1, report.size(), file) == report.size();
    ok = std::fclose(file) == 0 && ok;
    return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string PathsReport() {
    std::string fromFile, fromAddress;
    bool fileOk = handset::GetProgramPath(&fromFile);
    bool addressOk =
        handset::GetModulePathOfAddress(reinterpret_cast<const void*>(&PathsReport), &fromAddress);
    return (fileOk ? fromFile : "failed") + "\n" + (addressOk ? fromAddress : "failed");
}

}  // namespace

int main(int argc, char** argv) {
    std::string commandLine = handset::CommandLineFromArgs(argc, argv);
    if (!Variable("PROBE_SLEEP_MS").empty()) {
        handset::Sleep(static_cast<uint32_t>(std::atol(Variable("PROBE_SLEEP_MS").c_str())));
    }
    std::string report;
    struct stat self {};
    if (Variable("PROBE_MODE") == "paths") {
        report = PathsReport();
    } else if (Variable("PROBE_MODE") == "file") {
        report = stat("/proc/self/exe", &self) == 0
                     ? std::to_string(self.st_dev) + ":" + std::to_string(self.st_ino)
                     : "failed";
    } else {
        report = "argc=" + std::to_string(argc) + "\nroot=" + Variable("HANDSET_ROOT") +
                 "\nline=" + commandLine;
    }
    if (!Variable("PROBE_OUT").empty() && !WriteReport(Variable("PROBE_OUT"), report)) return 99;
    return std::atoi(Variable("PROBE_EXIT").c_str());
}
