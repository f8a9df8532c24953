/*
 * Splits a date-and-time picture such as "hh:mm tt" into fields, and uses them to format a
 * SYSTEMTIME and to edit it by steps or typed digits. SetPicture comes first, because the other
 * methods work on the list it builds in fields_. The field number that Step and ApplyDigits take
 * is an index into that list, as EditableFields returns it. Edits are made on a copy that replaces
 * the caller's value only when IsValidSystemTime accepts it, so a refused edit changes nothing.
 */
#include "platform/ui/controls/datetime_fields.h"

#include <cstdio>

namespace handset {
namespace {

// Stepping the year wraps within the years a four-digit year field can show.
constexpr int kLastSteppedYear = 9999;

// In calendar order, because FormatField finds the name by month number.
constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};
// Starts with Sunday to match the numbering of DayOfWeekOf.
constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// Case matters: M is the month and m the minute, H the 24-hour clock and h the 12-hour one. A
// letter not listed is plain text.
PictureFieldKind KindOfLetter(char letter) {
    switch (letter) {
        case 'd':
            return PictureFieldKind::Day;
        case 'M':
            return PictureFieldKind::Month;
        case 'y':
            return PictureFieldKind::Year;
        case 'h':
            return PictureFieldKind::Hour12;
        case 'H':
            return PictureFieldKind::Hour24;
        case 'm':
            return PictureFieldKind::Minute;
        case 's':
            return PictureFieldKind::Second;
        case 't':
            return PictureFieldKind::AmPm;
        default:
            return PictureFieldKind::Literal;
    }
}

// The width is a minimum, so a longer number is not cut: 12 at width 1 gives "12", and 7 at width
// 2 gives "07".
std::string Padded(int number, size_t width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", static_cast<int>(width), number);
    return text;
}

// Day of week (0 = Sunday) from the date, so the record's own field is not trusted.
int DayOfWeekOf(const SYSTEMTIME& v) {
    return DayOfWeek(DaysFromCivil(v.year, v.month, v.day));
}

// The length of the token picks the form: for March, "M" gives 3, "MM" 03, "MMM" Mar and "MMMM"
// March.
std::string FormatField(const PictureField& f, const SYSTEMTIME& v) {
    size_t n = f.token.size();
    switch (f.kind) {
        case PictureFieldKind::Literal:
            return f.token;
        case PictureFieldKind::Day:
            return Padded(v.day, n >= 2 ? 2 : 1);
        case PictureFieldKind::DayName: {
            std::string name = kDayNames[DayOfWeekOf(v)];
            return n == 3 ? name.substr(0, 3) : name;
        }
        case PictureFieldKind::Month:
            if (n >= 3) {
                // Month 1 maps to element 0 and 12 to element 11; the remainder keeps the index
                // inside the table even for month 0.
                std::string name = kMonthNames[(v.month + 11) % 12];
                return n == 3 ? name.substr(0, 3) : name;
            }
            return Padded(v.month, n);
        case PictureFieldKind::Year:
            return n <= 2 ? Padded(v.year % 100, 2) : Padded(v.year, 4);
        case PictureFieldKind::Hour12:
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            return Padded(v.hour % 12 == 0 ? 12 : v.hour % 12, n);
        case PictureFieldKind::Hour24:
            return Padded(v.hour, n);
        case PictureFieldKind::Minute:
            return Padded(v.minute, n);
        case PictureFieldKind::Second:
            return Padded(v.second, n);
        case PictureFieldKind::AmPm: {
            std::string mark = v.hour < 12 ? "AM" : "PM";
            return n == 1 ? mark.substr(0, 1) : mark;
        }
    }
    return {};
}

// Brings a value back into low..high, both included. The span is added because a C++ remainder can
// be negative: stepping month 1 down gives Wrap(0, 1, 12), where -1 becomes 11 and the result is
// 12.
int Wrap(int value, int low, int high) {
    int span = high - low + 1;
    return low + ((value - low) % span + span) % span;
}

// Keeps the date real after a change of month or year: 31 January stepped to February becomes the
// 28th or 29th.
void CapDay(SYSTEMTIME* v) {
    int last = DaysInMonth(v->year, v->month);
    if (v->day > last) v->day = static_cast<uint16_t>(last);
}

// Largest number of digits a field takes when typed.
size_t DigitsOf(const PictureField& f) {
    if (f.kind == PictureFieldKind::Year) return f.token.size() <= 2 ? 2 : 4;
    return 2;
}

// Writes the typed number into the field; false when the field cannot hold it.
bool PutNumber(const PictureField& f, int number, size_t digits, SYSTEMTIME* v) {
    switch (f.kind) {
        case PictureFieldKind::Day:
            v->day = static_cast<uint16_t>(number);
            break;
        case PictureFieldKind::Month:
            v->month = static_cast<uint16_t>(number);
            break;
        case PictureFieldKind::Year:
            // Two typed digits mean a year from 2000 to 2099, so "07" is 2007.
            v->year = static_cast<uint16_t>(digits <= 2 ? 2000 + number : number);
            break;
        case PictureFieldKind::Hour12:
            // Checked here because the conversion below would turn 0 or 13 into an hour that looks
            // valid.
            if (number < 1 || number > 12) return false;
            // Typing keeps the half of the day: at 15:00, a typed 4 gives 16 and a typed 12 gives
            // 12, while in the morning 12 gives 0.
            v->hour = static_cast<uint16_t>(number % 12 + (v->hour >= 12 ? 12 : 0));
            break;
        case PictureFieldKind::Hour24:
            v->hour = static_cast<uint16_t>(number);
            break;
        case PictureFieldKind::Minute:
            v->minute = static_cast<uint16_t>(number);
            break;
        case PictureFieldKind::Second:
            v->second = static_cast<uint16_t>(number);
            break;
        default:
            return false;
    }
    // The whole record is judged, since the days allowed depend on the month and year.
    return IsValidSystemTime(*v);
}

// Whether a further digit after `number` could still give a value of the field.
bool CouldExtend(const PictureField& f, int number, size_t typed) {
    if (typed >= DigitsOf(f)) return false;
    // Holds for minutes and seconds; the other numeric kinds set their own limit or return.
    int limit = 59;
    switch (f.kind) {
        case PictureFieldKind::Day:
            limit = 31;
            break;
        case PictureFieldKind::Month:
            limit = 12;
            break;
        case PictureFieldKind::Hour12:
            limit = 12;
            break;
        case PictureFieldKind::Hour24:
            limit = 23;
            break;
        case PictureFieldKind::Year:
            return true;
        default:
            break;
    }
    // The smallest number a further digit can give is number * 10. For a day, 3 can go on (30 fits
    // in 31), but 4 cannot (40).
    return number * 10 <= limit;
}

}  // namespace

// Rebuilds the list from scratch, so field numbers from an earlier picture no longer apply. A run
// of one letter makes one field, and neighbouring pieces of plain text are joined into one
// literal.
void DateTimeFields::SetPicture(std::string_view picture) {
    fields_.clear();
    auto addLiteral = [this](std::string text) {
        if (!fields_.empty() && fields_.back().kind == PictureFieldKind::Literal)
            fields_.back().token += text;
        else
            fields_.push_back({PictureFieldKind::Literal, std::move(text)});
    };
    for (size_t i = 0; i < picture.size();) {
        char c = picture[i];
        if (c == '\'') {
            size_t close = picture.find('\'', i + 1);
            // A quote that is never closed takes the rest of the picture as text.
            if (close == std::string_view::npos) close = picture.size();
            addLiteral(std::string(picture.substr(i + 1, close - i - 1)));
            i = close + 1;
            continue;
        }
        PictureFieldKind kind = KindOfLetter(c);
        if (kind == PictureFieldKind::Literal) {
            addLiteral(std::string(1, c));
            ++i;
            continue;
        }
        size_t run = i;
        while (run < picture.size() && picture[run] == c) ++run;
        std::string token(picture.substr(i, run - i));
        // "d" and "dd" are the day number; three or more letters are the weekday name, which
        // EditableFields leaves out.
        if (kind == PictureFieldKind::Day && token.size() >= 3) kind = PictureFieldKind::DayName;
        fields_.push_back({kind, token});
        i = run;
    }
}

// Gives positions in fields_, not a count of editable fields: for "hh:mm" they are 0 and 2, with
// the colon at 1.
std::vector<int> DateTimeFields::EditableFields() const {
    std::vector<int> editable;
    for (size_t i = 0; i < fields_.size(); ++i) {
        PictureFieldKind kind = fields_[i].kind;
        if (kind != PictureFieldKind::Literal && kind != PictureFieldKind::DayName)
            editable.push_back(static_cast<int>(i));
    }
    return editable;
}

// When spans are asked for, there is one for each field, literals included, so a field number also
// finds its span. Each runs from its first character to one past its last.
std::string DateTimeFields::Format(const SYSTEMTIME& value, std::vector<FieldSpan>* spans) const {
    std::string text;
    if (spans) spans->clear();
    for (const PictureField& field : fields_) {
        size_t begin = text.size();
        text += FormatField(field, value);
        if (spans) spans->push_back({begin, text.size()});
    }
    return text;
}

// Steps one field round its range without carrying into the next: minute 59 plus 1 gives 0 in the
// same hour. False for literals and weekday names.
bool DateTimeFields::Step(int field, int delta, SYSTEMTIME* v) const {
    if (field < 0 || static_cast<size_t>(field) >= fields_.size()) return false;
    SYSTEMTIME next = *v;
    switch (fields_[field].kind) {
        case PictureFieldKind::Day:
            next.day =
                static_cast<uint16_t>(Wrap(v->day + delta, 1, DaysInMonth(v->year, v->month)));
            break;
        case PictureFieldKind::Month:
            next.month = static_cast<uint16_t>(Wrap(v->month + delta, 1, 12));
            CapDay(&next);
            break;
        case PictureFieldKind::Year:
            next.year = static_cast<uint16_t>(Wrap(v->year + delta, kMinYear, kLastSteppedYear));
            CapDay(&next);
            break;
        case PictureFieldKind::Hour12:
        case PictureFieldKind::Hour24:
            // Both hour kinds step through the full day, so a 12-hour field going from 11 to 12
            // also changes AM to PM.
            next.hour = static_cast<uint16_t>(Wrap(v->hour + delta, 0, 23));
            break;
        case PictureFieldKind::Minute:
            next.minute = static_cast<uint16_t>(Wrap(v->minute + delta, 0, 59));
            break;
        case PictureFieldKind::Second:
            next.second = static_cast<uint16_t>(Wrap(v->second + delta, 0, 59));
            break;
        case PictureFieldKind::AmPm:
            // Turns the half of the day over whatever delta is: 15 becomes 3, and 3 becomes 15.
            next.hour = static_cast<uint16_t>((v->hour + 12) % 24);
            break;
        default:
            return false;
    }
    if (!IsValidSystemTime(next)) return false;
    *v = next;
    return true;
}

// Takes all the digits typed so far, not just the newest. For a day, "3" is stored at once with
// *complete false, as 30 or 31 may follow; "31" then sets it true. True can also mean that the
// digits are fine so far but nothing has been stored yet.
bool DateTimeFields::ApplyDigits(int field, std::string_view digits, SYSTEMTIME* v,
                                 bool* complete) const {
    *complete = true;
    if (field < 0 || static_cast<size_t>(field) >= fields_.size() || digits.empty()) return false;
    const PictureField& f = fields_[field];
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    *complete = !CouldExtend(f, number, digits.size());
    // A year is only meaningful once all its digits are in.
    if (f.kind == PictureFieldKind::Year && digits.size() < DigitsOf(f)) return true;
    // A leading zero alone ("0" of "07") waits for the next digit.
    if (number == 0 && !*complete) return true;
    SYSTEMTIME next = *v;
    // Two zeros typed for a day or month get this far, as no further digit can follow, and are
    // then judged like any other number.
    if (!PutNumber(f, number, digits.size(), &next)) return false;
    *v = next;
    return true;
}

}  // namespace handset
