/*
 * Builds JSON front to back in one string, with a stack of open brackets standing for the nesting.
 * Values pass through BeforeValue, which either uses up the key just written or, inside an array,
 * adds the comma and line break; Key does that work for object members. An object therefore needs
 * Key before its values, and End must not follow a bare key; only asserts check this. Moments
 * become ISO text first, and one that has no calendar form is written as null.
 */
#include "handset/json_writer.h"

#include <cassert>
#include <cmath>
#include <cstdio>

#include "handset/cli_util.h"
#include "platform/kernel/clock.h"

namespace handset::cli {

namespace {

// The offset is only printed, not applied, so the time passed in must already be local. An empty
// result means the moment has no calendar form.
std::string IsoText(FILETIME local, int32_t offsetMinutes) {
    SYSTEMTIME t;
    if (!FileTimeToSystemTime(local, &t)) return std::string();
    char text[48];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.milliseconds);
    return text + FormatZone(offsetMinutes);
}

[[maybe_unused]] bool IsSnakeCase(std::string_view key) {
    if (key.empty() || key[0] < 'a' || key[0] > 'z') return false;
    for (char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

}  // namespace

std::string IsoMoment(FILETIME local, const ZoneRef& zone) {
    FILETIME utc, shown;
    ZoneFacts facts;
    // A zone the database lost answers as UTC, as the clock itself runs then.
    ZoneLocalToUtc(zone, local, &utc);
    // The way back from UTC replaces a local time the zone skips with one it really shows, and
    // gives the offset in force at that instant. That is why the result, not the argument, is
    // printed.
    ZoneUtcToLocal(zone, utc, &shown, &facts);
    return IsoText(shown, facts.offsetMinutes);
}

std::string IsoMoment(FILETIME local, FILETIME utc) {
    const int64_t difference = static_cast<int64_t>(local.ticks - utc.ticks);
    // Division drops the fraction towards zero, so half a minute is added in the direction of the
    // sign first. A difference of 59 min 59.9 s becomes 60 min 29.9 s and gives 60; its negative
    // gives -60.
    const int64_t minute = static_cast<int64_t>(kTicksPerMinute);
    // The two were read an instant apart; the offset is whole minutes.
    const int64_t minutes = (difference + (difference < 0 ? -minute / 2 : minute / 2)) / minute;
    return IsoText(local, static_cast<int32_t>(minutes));
}

JsonWriter& JsonWriter::Open(char bracket) {
    BeforeValue();
    out_ += bracket;
    levels_.push_back({bracket == '{' ? '}' : ']'});
    return *this;
}

JsonWriter& JsonWriter::End() {
    assert(!levels_.empty() && !keyPending_);
    const Level level = levels_.back();
    levels_.pop_back();
    // The level is already popped, so the closing bracket is indented like the line that opened
    // it. An empty object or array closes at once, as {} or [].
    if (level.members != 0) NewLine();
    out_ += level.closing;
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
    assert(!levels_.empty() && levels_.back().closing == '}' && !keyPending_);
    assert(IsSnakeCase(key));
    // The comma belongs to the member and is written before its key; keyPending_ then keeps
    // BeforeValue from counting the member again.
    if (levels_.back().members++ != 0) out_ += ',';
    NewLine();
    out_ += JsonString(key);
    out_ += ": ";
    keyPending_ = true;
    return *this;
}

void JsonWriter::BeforeValue() {
    if (keyPending_) {
        keyPending_ = false;
        return;
    }
    // A value outside any bracket is the whole document and takes no comma or indent.
    if (levels_.empty()) return;
    assert(levels_.back().closing == ']');
    if (levels_.back().members++ != 0) out_ += ',';
    NewLine();
}

void JsonWriter::NewLine() {
    if (layout_ == Layout::OneLine) {
        // Only a comma earns a space, so nothing follows an opening bracket: [1, 2].
        if (!out_.empty() && out_.back() == ',') out_ += ' ';
        return;
    }
    out_ += '\n';
    out_.append(2 * levels_.size(), ' ');
}

void JsonWriter::Raw(std::string_view text) {
    BeforeValue();
    out_.append(text);
}

JsonWriter& JsonWriter::String(std::string_view text) {
    Raw(JsonString(text));
    return *this;
}

JsonWriter& JsonWriter::StringOrNull(const std::string* text) {
    return text ? String(*text) : Null();
}

JsonWriter& JsonWriter::Integer(int64_t number) {
    Raw(std::to_string(number));
    return *this;
}

JsonWriter& JsonWriter::Unsigned(uint64_t number) {
    Raw(std::to_string(number));
    return *this;
}

JsonWriter& JsonWriter::Number(double number, int decimals) {
    if (!std::isfinite(number)) return Null();
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, number);
    Raw(text);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    Raw(value ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::Null() {
    Raw("null");
    return *this;
}

const ZoneRef& JsonWriter::Zone() {
    if (!zone_) {
        // A handset without a clock file runs on the defaults, as every clock reader does.
        ClockSettings settings;
        ReadClockSettings(&settings);
        // Kept for the writer's life, so the moments of one document share a zone even if the
        // settings change meanwhile.
        zone_ = ZoneOf(settings);
    }
    return *zone_;
}

JsonWriter& JsonWriter::Moment(FILETIME local) {
    const std::string text = IsoMoment(local, Zone());
    return text.empty() ? Null() : String(std::string_view(text));
}

JsonWriter& JsonWriter::Moment(const std::optional<FILETIME>& local) {
    return local ? Moment(*local) : Null();
}

JsonWriter& JsonWriter::Moment(FILETIME local, FILETIME utc) {
    const std::string text = IsoMoment(local, utc);
    return text.empty() ? Null() : String(std::string_view(text));
}

JsonWriter& JsonWriter::Moment(const SYSTEMTIME& local) {
    FILETIME moment;
    if (IsEmptySystemTime(local) || !SystemTimeToFileTime(local, &moment)) return Null();
    return Moment(moment);
}

std::string JsonWriter::Text() const {
    return levels_.empty() && !out_.empty() ? out_ + "\n" : out_;
}

bool JsonWriter::Print() const {
    const std::string text = Text();
    // The flush brings out errors that buffering would hide, such as a full disk.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

}  // namespace handset::cli
