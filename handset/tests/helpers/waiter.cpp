// A device program for the start tests: it says it is ready (its pid in <root>/ready), waits to
// be signalled, writes which signal came to <root>/signalled and exits with 7.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile sig_atomic_t gSignal = 0;

void OnSignal(int signal) {
    gSignal = signal;
}

const char* NameOf(int signal) {
    return signal == SIGINT ? "INT" : signal == SIGTERM ? "TERM" : signal == SIGHUP ? "HUP" : "?";
}

}  // namespace

int main() {
    const char* rootText = std::getenv("HANDSET_ROOT");
    if (rootText == nullptr) return 1;
    const std::string root = rootText;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    FILE* ready = std::fopen((root + "/ready.tmp").c_str(), "w");
    if (ready == nullptr) return 1;
    std::fprintf(ready, "%d\n", static_cast<int>(getpid()));
    std::fclose(ready);
    if (std::rename((root + "/ready.tmp").c_str(), (root + "/ready").c_str()) != 0) return 1;
    while (gSignal == 0) pause();
    FILE* signalled = std::fopen((root + "/signalled").c_str(), "w");
    if (signalled == nullptr) return 1;
    std::fprintf(signalled, "%s\n", NameOf(gSignal));
    std::fclose(signalled);
    return 7;
}
