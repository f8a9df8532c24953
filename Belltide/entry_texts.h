// How an entry shows itself in words: the list's first line (profile and marker), the date
// line of a Once entry, and the monthly rule. Every word comes from the text table by key; the
// date and time use the locale's pictures that the table built at start-up.
//
// The operations themselves are the entries' virtual operations (StorageItem::ListPrefix,
// DateText, DescribeRecurrence and PPItem::ListPrefix); these are the pieces they share with
// the editor.
#pragma once

#include <string>
#include <string_view>

#include "common/time_values.h"

namespace belltide {

// "time, date day" of a moment with the table's pictures: "14:05, 18.06.2025 Wed".
std::string MomentText(FILETIME moment);

// The format with its first "%s" replaced by the word; any other "%" stays as it is, so a
// text file cannot make the formatting read arguments that are not there.
std::string FillPlaceholder(std::string_view format, std::string_view word);

// Item `number` (counting from 1) of a list separated by ","; empty when there is none.
std::string ListItem(std::string_view list, int number);

// The monthly rule in words (monthlyType, monthDay, weekIndex, weekday); empty when the rule
// has none.
std::string DescribeMonthlyRule(uint16_t monthlyType, int32_t monthDay, int32_t weekIndex,
                                uint32_t weekday);

}  // namespace belltide
