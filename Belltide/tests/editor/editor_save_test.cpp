// What Done writes into the entry, driven by keys: the kind, the moment to the minute with the
// Next-24-hours rule, the days, the status and the profile.
#include "Belltide/tests/editor/editor_fixture.h"

namespace belltide::testing {
namespace {

// Types a time of day into the focused time picker, hour field first.
void TypeTime(const char* fourDigits) {
    for (const char* digit = fourDigits; *digit; ++digit) Press(uint32_t(*digit));
}

struct DoneCase {
    const char* name;
    uint32_t kind;                     // the entry's kind when the form opens
    std::function<void(HWND)> script;  // ends on the form, before Done
    uint32_t storedKind;
    FILETIME storedMoment;
    uint32_t storedDays;
    uint32_t storedEnabled;
    int32_t storedProfile;
};

class DoneTest : public EditorTest, public ::testing::WithParamInterface<int> {};

// The entry every case starts from: 1 July 2025 08:30:45, Tuesday and Thursday, on, Silent.
void Prepare(PPItem* entry) {
    entry->dateTime = MomentOf(2025, 7, 1, 8, 30, 45);
    entry->daysOfWeek = 0x0A;
    entry->profileIndex = 1;
}

std::vector<DoneCase> Cases() {
    auto toNext24 = [](HWND) {
        Press(VK_DOWN);  // Occurs
        Press(VK_LEFT);  // Once -> Next 24 hours
        Press(VK_DOWN);  // the time: the date row is gone
    };
    return {
        {"Next24AtTheCurrentMinuteIsTomorrow", OCCURS_ONCE,
         [=](HWND d) { toNext24(d), TypeTime("1015"); }, OCCURS_NEXT24H,
         MomentOf(2025, 6, 19, 10, 15), 0, 1, 1},
        {"Next24AtTheNextMinuteIsToday", OCCURS_ONCE,
         [=](HWND d) { toNext24(d), TypeTime("1016"); }, OCCURS_NEXT24H,
         MomentOf(2025, 6, 18, 10, 16), 0, 1, 1},
        {"Next24EarlierTodayIsTomorrow", OCCURS_ONCE,
         [=](HWND d) { toNext24(d), TypeTime("0005"); }, OCCURS_NEXT24H,
         MomentOf(2025, 6, 19, 0, 5), 0, 1, 1},
        {"OnceInThePastIsStoredAsChosen", OCCURS_ONCE,
         [](HWND d) {
             SetPicker(d, kDatePicker, 2020, 2, 29, 0, 0),
                 SetPicker(d, kTimePicker, 2000, 1, 1, 7, 5);
         },
         OCCURS_ONCE, MomentOf(2020, 2, 29, 7, 5), 0, 1, 1},
        {"OnceUnchangedDropsTheSeconds", OCCURS_ONCE, [](HWND) {}, OCCURS_ONCE,
         MomentOf(2025, 7, 1, 8, 30), 0, 1, 1},
        {"WeeklyWithNoBoxStoresNoDays", OCCURS_WEEKLY,
         [](HWND d) {
             for (int k = 0; k < kDayBoxCount; ++k)
                 CheckDlgButton(d, kFirstDayBox + k, BST_UNCHECKED);
         },
         OCCURS_WEEKLY, MomentOf(2025, 7, 1, 8, 30), 0, 1, 1},
        {"WeeklyByKeysWithMondayUnticked", OCCURS_ONCE,
         [](HWND d) {
             Press(VK_DOWN), Press(VK_RIGHT);  // Once -> Weekly: all days
             Press(VK_DOWN, 2);                // past the time to Monday
             EXPECT_EQ(GetFocus(), GetDlgItem(d, kFirstDayBox));
             Press(VK_RETURN);
         },
         OCCURS_WEEKLY, MomentOf(2025, 7, 1, 8, 30), 0x7E, 1, 1},
        {"ProfileAndStatusByKeys", OCCURS_WEEKLY,
         [](HWND d) {
             Press(VK_RIGHT);     // Silent -> Meeting
             Press(VK_DOWN, 12);  // down to the last stop, the status
             EXPECT_EQ(GetFocus(), GetDlgItem(d, kStatusList));
             Press(VK_LEFT);  // On -> Off
         },
         OCCURS_WEEKLY, MomentOf(2025, 7, 1, 8, 30), 0x0A, 0, 2},
    };
}

TEST_P(DoneTest, StoresTheForm) {
    const DoneCase c = Cases()[size_t(GetParam())];
    SCOPED_TRACE(c.name);
    PPItem entry(c.kind, 0, clock_);
    Prepare(&entry);
    intptr_t result = RunEditor(entry, [&](HWND dialog) {
        c.script(dialog);
        Press(VK_F1);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(entry.kind, c.storedKind);
    EXPECT_EQ(FormatMoment(entry.dateTime), FormatMoment(c.storedMoment));
    EXPECT_EQ(entry.daysOfWeek, c.storedDays);
    EXPECT_EQ(entry.enabled, c.storedEnabled);
    EXPECT_EQ(entry.profileIndex, c.storedProfile);
    EXPECT_EQ(entry.months, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DoneTest, ::testing::Range(0, int(Cases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(Cases()[size_t(info.param)].name);
                         });

}  // namespace
}  // namespace belltide::testing
