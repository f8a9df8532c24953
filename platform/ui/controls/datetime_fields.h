// The editable fields of a date or time picture ("M/d/yyyy", "h:mm tt") and the rules by which
// keys change them. Kept apart from the picker window so the calendar rules can be tested alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/calendar.h"
#include "platform/kernel/types.h"

namespace handset {

enum class PictureFieldKind {
    Literal,
    Day,
    DayName,
    Month,
    Year,
    Hour12,
    Hour24,
    Minute,
    Second,
    AmPm
};

struct PictureField {
    PictureFieldKind kind = PictureFieldKind::Literal;
    std::string token;  // the picture letters ("MM"), or the literal text itself
};

// One field of a formatted value: where its text starts and ends in the display string.
struct FieldSpan {
    size_t begin = 0;
    size_t end = 0;
};

class DateTimeFields {
  public:
    // Splits the picture into fields; quoted text and other characters become literals.
    void SetPicture(std::string_view picture);
    const std::vector<PictureField>& Fields() const { return fields_; }

    // Indexes into Fields() of the fields the user can edit, in display order.
    std::vector<int> EditableFields() const;

    // The value as shown; spans (one per field) locate each field's text.
    std::string Format(const SYSTEMTIME& value, std::vector<FieldSpan>* spans) const;

    // Moves the field one step up or down, wrapping inside its range. The day of month is
    // capped when a month or year step would leave it past the month's end.
    bool Step(int field, int delta, SYSTEMTIME* value) const;

    // Applies the digits typed so far into the field. A value the calendar does not have
    // (31 April, hour 25) is refused and the value stays as it was. `complete` reports that
    // no further digit could extend the entry, so the caret may move on.
    bool ApplyDigits(int field, std::string_view digits, SYSTEMTIME* value, bool* complete) const;

  private:
    std::vector<PictureField> fields_;
};

}  // namespace handset
