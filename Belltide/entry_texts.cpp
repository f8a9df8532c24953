/*
 * Turns an entry's stored numbers into the words shown for it: its monthly rule, its date and
 * time, and the prefix of its list line. DescribeMonthlyRule picks a wording by rule type and
 * leaves the day words to the small functions above it, which choose a text key and look it up.
 * The entries' own operations at the end hand their fields to these functions. A rule type,
 * weekday or moment without a wording gives an empty string.
 */
#include "Belltide/entry_texts.h"

#include <string>

#include "Belltide/pp_item.h"
#include "Belltide/profile_catalogue.h"
#include "Belltide/text_keys.h"
#include "Belltide/text_table.h"
#include "common/occurrence.h"
#include "platform/kernel/clock.h"
#include "platform/shell/locale.h"

namespace belltide {
namespace {

const std::string& Text(std::string_view key) {
    return Texts().Lookup(key);
}

// Indexes 0 to 3 pick their own key; anything else, negative values included, takes the fifth.
std::string_view WeekKey(int32_t weekIndex) {
    return weekIndex >= 0 && weekIndex < 4 ? keys::kMonthlyWeeks[size_t(weekIndex)]
                                           : keys::kMonthlyWeeks[4];
}

// The day name of one weekday bit (1 Monday .. 64 Sunday); empty for anything else.
std::string_view DayKeyOfBit(uint32_t weekday) {
    // Exactly one bit must be set: 4 matches at i = 2, while 3 (two bits) matches nothing.
    for (size_t i = 0; i < keys::kDayNames.size(); ++i) {
        if (weekday == (1u << i)) return keys::kDayNames[i];
    }
    return {};
}

std::string DescribeByDay(int32_t monthDay) {
    if (monthDay >= 1) return std::to_string(monthDay);
    // Zero and below index the texts by distance: 0 takes entry 0 and -3 entry 3, so -4 falls
    // through to the dashes.
    if (monthDay >= -3) return Text(keys::kMonthlyLastDays[size_t(-monthDay)]);
    return "-/-";
}

std::string DescribeByDayKind(std::string_view formatKey, int32_t monthDay) {
    std::string word = ListItem(Text(keys::kMonthlyDays), monthDay);
    // A day the word list does not reach is shown by its number.
    if (word.empty()) word = std::to_string(monthDay);
    return FillPlaceholder(Text(formatKey), word);
}

}  // namespace

std::string FillPlaceholder(std::string_view format, std::string_view word) {
    size_t at = format.find("%s");
    if (at == std::string_view::npos) return std::string(format);
    return std::string(format.substr(0, at)) + std::string(word) +
           std::string(format.substr(at + 2));
}

std::string ListItem(std::string_view list, int number) {
    if (number < 1) return {};
    size_t start = 0;
    // Skips number - 1 commas: for "a,b,c" and 2, start becomes 2, the next comma is at 3, and "b"
    // is returned.
    for (int i = 1; i < number; ++i) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) return {};
        start = comma + 1;
    }
    size_t end = list.find(',', start);
    return std::string(list.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string DescribeMonthlyRule(uint16_t monthlyType, int32_t monthDay, int32_t weekIndex,
                                uint32_t weekday) {
    switch (monthlyType) {
        case MONTHLY_BYDAY:
            return DescribeByDay(monthDay);
        case MONTHLY_BYWORKDAYS:
            return DescribeByDayKind(keys::kMonthlyWorkday, monthDay);
        case MONTHLY_BYWEEKENDS:
            return DescribeByDayKind(keys::kMonthlyWeekend, monthDay);
        case MONTHLY_BYWEEKDAY: {
            std::string_view dayKey = DayKeyOfBit(weekday);
            // Without a day, the week word alone would be half a rule.
            if (dayKey.empty()) return {};
            return Text(WeekKey(weekIndex)) + " " + Text(dayKey);
        }
        default:
            return {};
    }
}

std::string MomentText(FILETIME moment) {
    SYSTEMTIME calendar{};
    if (!handset::FileTimeToSystemTime(moment, &calendar)) return {};
    const TextTable& texts = Texts();
    std::string time = handset::FormatTime(calendar, texts.timePictureNoSeconds());
    std::string date = handset::FormatDate(calendar, texts.shortDatePicture());
    // dayOfWeek counts from Sunday as 0, unlike the weekday bits, which begin with Monday.
    const std::string& day = Text(keys::kMiddleDayNames[calendar.dayOfWeek % 7]);
    return time + ", " + date + " " + day;
}

// --- The entries' text operations (application build). ---

std::string StorageItem::DescribeRecurrence() {
    return DescribeMonthlyRule(monthlyType, monthDay, weekIndex, weekday);
}

std::string StorageItem::ListPrefix() {
    return {};
}

std::string StorageItem::DateText() {
    if (kind != OCCURS_ONCE) return {};
    return MomentText(dateTime);
}

std::string PPItem::ListPrefix() {
    // Looked up once and kept for the program's run.
    static const std::string offPrefix = Text(keys::kPrefixOff);
    static const std::string outdatedPrefix = Text(keys::kPrefixOutdated);
    std::string text;
    // Off takes precedence: a disabled entry is not tested for being outdated.
    if (enabled == 0) {
        text = offPrefix + " ";
    } else if (IsOutdated(*this)) {
        text = outdatedPrefix + " ";
    }
    return text + Profiles().displayName(profileIndex);
}

}  // namespace belltide
