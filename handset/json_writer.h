// The one JSON dialect of the handset command. Every command that prints JSON builds it here,
// so all of them agree: keys in snake_case; null where a value is missing (a moment that never
// was, a name that is not set); moments as ISO 8601 local time with the UTC offset in force at
// that moment, "2026-12-18T09:00:00.000+01:00". docs/cli.md lists every field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/timezone.h"
#include "platform/kernel/types.h"

namespace handset::cli {

// "YYYY-MM-DDTHH:MM:SS.mmm+HH:MM" for a local moment of the zone. A local time the zone skips
// (the spring-forward gap) is shown as the instant it maps to, the end of the gap; one the
// zone shows twice as its first run, which is the one the handset fires. Empty for a moment
// beyond the calendar.
std::string IsoMoment(FILETIME local, const ZoneRef& zone);
// The same for a local moment whose UTC is known (a log line that carries both); the offset
// is their difference, to the minute.
std::string IsoMoment(FILETIME local, FILETIME utc);

class JsonWriter {
  public:
    // Indented: one member a line, for documents. OneLine: the whole value on one line, for
    // output that prints one value a line.
    enum class Layout { Indented, OneLine };
    explicit JsonWriter(Layout layout = Layout::Indented) : layout_(layout) {}

    JsonWriter& BeginObject() { return Open('{'); }
    JsonWriter& BeginArray() { return Open('['); }
    JsonWriter& End();
    // A key of the object being written; snake_case (lower-case letters, digits, '_').
    JsonWriter& Key(std::string_view key);

    JsonWriter& String(std::string_view text);
    JsonWriter& StringOrNull(const std::string* text);  // null for none
    JsonWriter& Integer(int64_t number);
    JsonWriter& Unsigned(uint64_t number);
    // A number with a fraction, to `decimals` places ("0.078", "-22.2"); null when it is not
    // finite, which JSON cannot hold.
    JsonWriter& Number(double number, int decimals);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    // A local moment of the handset, its offset from the handset's zone.
    JsonWriter& Moment(FILETIME local);
    JsonWriter& Moment(const std::optional<FILETIME>& local);  // null when absent
    // A local moment whose UTC is known.
    JsonWriter& Moment(FILETIME local, FILETIME utc);
    // A calendar record; null for an empty record or one no calendar holds.
    JsonWriter& Moment(const SYSTEMTIME& local);

    // The document so far, ending in a line break once it is complete.
    std::string Text() const;
    // Writes the document to standard output; false when it could not be written.
    bool Print() const;

  private:
    JsonWriter& Open(char bracket);
    void BeforeValue();
    void Raw(std::string_view text);
    void NewLine();
    const ZoneRef& Zone();

    struct Level {
        char closing;
        size_t members = 0;
    };
    Layout layout_;
    std::string out_;
    std::vector<Level> levels_;
    bool keyPending_ = false;
    std::optional<ZoneRef> zone_;
};

}  // namespace handset::cli
