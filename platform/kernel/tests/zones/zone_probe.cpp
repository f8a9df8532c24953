// Answers conversions for the tz cross-check: each input line "ZONE u TICKS" (UTC to local)
// or "ZONE l TICKS" (local to UTC) gets one line with the answer's ticks.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/kernel/timezone.h"

int main() {
    std::string zone, kind;
    unsigned long long ticks = 0;
    while (std::cin >> zone >> kind >> ticks) {
        const handset::ZoneRef ref{zone, 0};
        handset::FILETIME out;
        const bool known = kind == "u" ? handset::ZoneUtcToLocal(ref, {ticks}, &out)
                                       : handset::ZoneLocalToUtc(ref, {ticks}, &out);
        if (!known) {
            std::printf("unknown\n");
            continue;
        }
        std::printf("%llu\n", static_cast<unsigned long long>(out.ticks));
    }
    return 0;
}
