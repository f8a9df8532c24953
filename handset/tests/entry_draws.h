// Random schedule entries for the schedule command's tests: rules as the command's words and
// the application make them.
#pragma once

#include <random>

#include "common/storage_item.h"

namespace handset::testing {

// A monthly rule: every month or a random set, on a day from firstDay to lastDay (0 the last,
// below it days before the last), an nth or last weekday, or an nth or last work or weekend
// day of those that months have.
inline void DrawMonthlyRule(std::mt19937& rng, int firstDay, int lastDay,
                            belltide::EntryFields* e) {
    using namespace belltide;
    e->kind = OCCURS_MONTHLY;
    e->months = rng() % 2 ? kEveryMonth : 1 + rng() % 0xFFF;
    e->monthlyType = static_cast<uint16_t>(rng() % 4);
    if (e->monthlyType == MONTHLY_BYDAY) {
        e->monthDay = firstDay + static_cast<int32_t>(rng() % uint32_t(lastDay - firstDay + 1));
    } else if (e->monthlyType == MONTHLY_BYWEEKDAY) {
        e->weekIndex = static_cast<int32_t>(rng() % 5);
        e->weekday = 1u << (rng() % 7);
    } else {
        const int most = e->monthlyType == MONTHLY_BYWORKDAYS ? 23 : 10;
        e->monthDay = rng() % 4 ? 1 + static_cast<int32_t>(rng() % uint32_t(most)) : -1;
    }
}

}  // namespace handset::testing
