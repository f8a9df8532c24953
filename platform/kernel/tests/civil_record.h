// A calendar record built field by field, as the tests of the calendar and the clock write
// their dates; the day of week is left 0 for the conversions to fill in.
#pragma once

#include <cstdint>

#include "platform/kernel/types.h"

namespace handset::testing {

inline SYSTEMTIME Civil(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    SYSTEMTIME t{};
    t.year = uint16_t(y);
    t.month = uint16_t(mo);
    t.day = uint16_t(d);
    t.hour = uint16_t(h);
    t.minute = uint16_t(mi);
    t.second = uint16_t(s);
    t.milliseconds = uint16_t(ms);
    return t;
}

}  // namespace handset::testing
