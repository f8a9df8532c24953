// NextOccurrence per kind beside libical's iterator for the same weekly and monthly rules,
// and FindNearestEvent over schedule files of 10, 1,000 and 10,000 mixed entries. The ratios
// against libical are printed after the run.
#include <benchmark/benchmark.h>
#include <libical/ical.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/moments.h"
#include "bench/schedule_file.h"
#include "common/engine_list.h"
#include "common/nearest_event.h"
#include "common/occurrence.h"
#include "platform/kernel/clock.h"
#include "testing/temp_handset.h"

namespace {

using belltide::EngineItem;
using belltide::FILETIME;

using belltide::bench::At;

// 1,024 reference moments over 2010-2030, to the second.
const std::vector<FILETIME>& References() {
    // Built on the first call and kept, so the moments are generated once and the benchmarks step
    // through the same ones in the same order.
    static const std::vector<FILETIME> moments =
        belltide::bench::RandomMoments("2010-01-01 00:00:00", 20);
    return moments;
}

// The mask sets bits 0, 2 and 4, counting from Monday, to match the MO,WE,FR rule that
// BM_LibicalWeekly gives libical. The start moment is also the one RunLibical uses, so a change
// here has to be made there too.
EngineItem Weekly() {
    EngineItem e;
    e.kind = belltide::OCCURS_WEEKLY;
    e.dateTime = At("2000-01-01 08:30:00");
    e.daysOfWeek = 0x15;  // Monday, Wednesday, Friday
    return e;
}

// All twelve month bits are set because the libical rules paired with these entries name no
// months.
EngineItem Monthly(uint16_t type, int32_t monthDay, int32_t weekIndex = 0, uint32_t weekday = 0) {
    EngineItem e;
    e.kind = belltide::OCCURS_MONTHLY;
    e.dateTime = At("2000-01-01 08:30:00");
    e.months = 0xFFF;
    e.monthlyType = type;
    e.monthDay = monthDay;
    e.weekIndex = weekIndex;
    e.weekday = weekday;
    return e;
}

EngineItem OneTime(uint32_t kind, const char* when) {
    EngineItem e;
    e.kind = kind;
    e.dateTime = At(when);
    return e;
}

// The entry is built by the caller, outside the timed loop, so only the search and the indexing
// are measured.
void RunNext(benchmark::State& state, const EngineItem& entry) {
    const auto& rs = References();
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index without a division: i = 1024 reads moment 0 again. It relies on
        // References holding at least 1,024 moments.
        benchmark::DoNotOptimize(belltide::NextOccurrence(entry, rs[i++ & 1023]));
    }
}

void BM_NextWeekly(benchmark::State& s) {
    RunNext(s, Weekly());
}
void BM_NextOnce(benchmark::State& s) {
    RunNext(s, OneTime(belltide::OCCURS_ONCE, "2020-06-01 08:30:00"));
}
void BM_NextYearly(benchmark::State& s) {
    // 29 February exists only in leap years, so the entry's date cannot simply be carried into
    // every year.
    RunNext(s, OneTime(belltide::OCCURS_YEARLY, "2008-02-29 08:30:00"));
}
void BM_NextMonthlyByDay(benchmark::State& s) {
    RunNext(s, Monthly(belltide::MONTHLY_BYDAY, 31));
}
void BM_NextMonthlyByWeekday(benchmark::State& s) {
    // Weekday 16 is bit 4, Friday when counting from Monday. The paired libical rule is
    // BYDAY=-1FR, the last Friday of the month.
    RunNext(s, Monthly(belltide::MONTHLY_BYWEEKDAY, 1, 4, 16));
}
void BM_NextMonthlyByWorkdays(benchmark::State& s) {
    RunNext(s, Monthly(belltide::MONTHLY_BYWORKDAYS, 23));
}
void BM_NextMonthlyNever(benchmark::State& s) {
    RunNext(s, Monthly(belltide::MONTHLY_BYDAY, 30, 0, 0));
}

// Starting from the null time leaves the zone unset, so both sides compare plain local fields.
// Anything below a second is dropped.
icaltimetype Ical(FILETIME moment) {
    handset::SYSTEMTIME t{};
    handset::FileTimeToSystemTime(moment, &t);
    icaltimetype out = icaltime_null_time();
    out.year = t.year, out.month = t.month, out.day = t.day;
    out.hour = t.hour, out.minute = t.minute, out.second = t.second;
    return out;
}

// libical's next instance after R: iterator created, started at R (inclusive), one next,
// and one more when that equals R.
void RunLibical(benchmark::State& state, const char* rule) {
    // The rule is parsed and the moments converted before the loop, so libical's time includes
    // neither.
    icalrecurrencetype recurrence = icalrecurrencetype_from_string(rule);
    icaltimetype start = Ical(At("2000-01-01 08:30:00"));
    std::vector<icaltimetype> rs;
    for (FILETIME r : References()) rs.push_back(Ical(r));
    size_t i = 0;
    for (auto _ : state) {
        const icaltimetype& r = rs[i++ & 1023];
        icalrecur_iterator* it = icalrecur_iterator_new(recurrence, start);
        // Moving the start lets the iterator begin near the moment instead of being stepped
        // through every instance since 2000.
        icalrecur_iterator_set_start(it, r);
        icaltimetype next = icalrecur_iterator_next(it);
        if (icaltime_compare(next, r) == 0) next = icalrecur_iterator_next(it);
        benchmark::DoNotOptimize(next);
        // Each iteration owns a new iterator, so its release is part of the measured cost.
        icalrecur_iterator_free(it);
    }
}

void BM_LibicalWeekly(benchmark::State& s) {
    RunLibical(s, "FREQ=WEEKLY;BYDAY=MO,WE,FR");
}
void BM_LibicalMonthlyByDay(benchmark::State& s) {
    RunLibical(s, "FREQ=MONTHLY;BYMONTHDAY=31");
}
void BM_LibicalMonthlyByWeekday(benchmark::State& s) {
    RunLibical(s, "FREQ=MONTHLY;BYDAY=-1FR");
}
void BM_LibicalMonthlyByWorkdays(benchmark::State& s) {
    // The 23rd weekday exists only in a 31-day month that begins on Monday, Tuesday or Wednesday,
    // so libical has to pass over the other months.
    RunLibical(s, "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=23");
}

// A schedule of n mixed entries (weekly, once, next 24 hours, monthly of every rule, yearly),
// all on, with a profile name payload.
std::vector<EngineItem> Mixed(size_t n) {
    // Seeding with the size makes repeated runs of one build search the same entries.
    std::mt19937 random(static_cast<unsigned>(n));
    std::vector<EngineItem> entries;
    // "Normal" in 16-bit little-endian characters with its terminator: seven units, 14 bytes.
    const uint8_t name[] = {'N', 0, 'o', 0, 'r', 0, 'm', 0, 'a', 0, 'l', 0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
        EngineItem e;
        switch (i % 6) {
            case 0:
                e = Weekly();
                // The range 1 to 127 covers the seven day bits and never yields an empty mask.
                e.daysOfWeek = 1 + random() % 127;
                break;
            case 1:
                // Later than the reference moments, so this entry is still to come for each
                // search.
                e = OneTime(belltide::OCCURS_ONCE, "2031-01-01 08:30:00");
                break;
            case 2:
                e = OneTime(belltide::OCCURS_NEXT24H, "2009-01-01 08:30:00");
                break;
            case 3:
                // The day stays within 1 to 23 because the same number may be read as a workday
                // count, and no month has more than 23 workdays.
                e = Monthly(static_cast<uint16_t>(random() % 4), 1 + random() % 23, random() % 5,
                            1u << (random() % 7));
                break;
            case 4:
                // Yields 0, -1 or -2. The cast comes before the minus sign because negating the
                // unsigned random value would wrap.
                e = Monthly(belltide::MONTHLY_BYDAY, -static_cast<int32_t>(random() % 3));
                break;
            default:
                e = OneTime(belltide::OCCURS_YEARLY, "2008-02-29 08:30:00");
        }
        // Adds 0 to 1,439 minutes, which can cross midnight: from 08:30, 930 minutes or more lands
        // on the next day, so a 29 February entry may become 1 March.
        e.dateTime.ticks += (random() % 1440) * handset::kTicksPerMinute;
        e.id = static_cast<uint32_t>(i + 1);
        e.payload.assign(name, name + sizeof name);
        entries.push_back(e);
    }
    return entries;
}

// Writes the file through its host path but returns the device path, which is what
// FindNearestEvent is given. A repeated call with the same size overwrites the file.
std::string HandsetWith(size_t n) {
    // The handset folder of the schedule files, removed when the program ends.
    static const handset::testing::TempHandset handset({"bench-occurrence"});
    const std::string& root = handset.root();
    std::string name = "storage" + std::to_string(n) + ".dat";
    const std::string bytes = belltide::bench::ScheduleFileBytes(Mixed(n));
    FILE* f = std::fopen((root + "/" + name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return "\\" + name;
}

// The engine's question as it asks it: the file read afresh, then the search.
void BM_FindNearestEvent(benchmark::State& state) {
    // The file is built and written here, before timing starts.
    std::string path = HandsetWith(static_cast<size_t>(state.range(0)));
    const auto& rs = References();
    size_t i = 0;
    for (auto _ : state) {
        EngineItem nearest;
        benchmark::DoNotOptimize(belltide::FindNearestEvent(path, rs[i++ & 1023], &nearest));
    }
}

BENCHMARK(BM_NextWeekly);
BENCHMARK(BM_LibicalWeekly);
BENCHMARK(BM_NextMonthlyByDay);
BENCHMARK(BM_LibicalMonthlyByDay);
BENCHMARK(BM_NextMonthlyByWeekday);
BENCHMARK(BM_LibicalMonthlyByWeekday);
BENCHMARK(BM_NextMonthlyByWorkdays);
BENCHMARK(BM_LibicalMonthlyByWorkdays);
BENCHMARK(BM_NextMonthlyNever);
BENCHMARK(BM_NextOnce);
BENCHMARK(BM_NextYearly);
BENCHMARK(BM_FindNearestEvent)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Plain text: the console output is kept in files, where colour codes would be noise.
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // The adjusted time is in the run's own unit, so dividing by the multiplier gives
            // seconds: 2.5 ms / 1000 = 0.0025. When a benchmark is repeated, the last run under
            // the same name is kept.
            times_[run.benchmark_name()] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        // The base class still prints the usual table.
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        // These names must match the registered functions, or the pair is silently left out.
        const char* pairs[][2] = {{"BM_NextWeekly", "BM_LibicalWeekly"},
                                  {"BM_NextMonthlyByDay", "BM_LibicalMonthlyByDay"},
                                  {"BM_NextMonthlyByWeekday", "BM_LibicalMonthlyByWeekday"},
                                  {"BM_NextMonthlyByWorkdays", "BM_LibicalMonthlyByWorkdays"}};
        std::printf("\nlibical time / NextOccurrence time (same rule, same moments):\n");
        for (auto& pair : pairs) {
            auto ours = times_.find(pair[0]), theirs = times_.find(pair[1]);
            // A command-line filter may have excluded either half of a pair; the last test
            // prevents a division by zero.
            if (ours == times_.end() || theirs == times_.end() || ours->second <= 0) continue;
            // Adding 7 skips "BM_Next", leaving "Weekly". With libical at 900 ns and
            // NextOccurrence at 300 ns it prints 3.0x, so above 1 means NextOccurrence is faster.
            std::printf("  %-26s %8.1fx\n", pair[0] + 7, theirs->second / ours->second);
        }
    }

  private:
    std::map<std::string, double> times_;  // seconds per iteration
};

}  // namespace

// Written out instead of using BENCHMARK_MAIN because the reporter must outlive the run for its
// ratios to be printed.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
