/*
 * Writes a notification record as one JSON object with the same keys in the same order for every
 * type; a key that does not apply is null, not left out.
 */
#include "handset/notification_json.h"

namespace handset::cli {

std::string NotificationTypeName(uint32_t type) {
    if (type == kTriggerTime) return "time";
    if (type == kTriggerEvent) return "event";
    // Still text, so "type" stays a JSON string: an unknown 7 gives "7".
    return std::to_string(type);
}

void NotificationJson(const NotificationEntry& entry, JsonWriter* out) {
    out->BeginObject();
    out->Key("handle").Unsigned(entry.handle);
    out->Key("type").String(NotificationTypeName(entry.type));
    // A timed record's event number means nothing.
    out->Key("event");
    // An unknown type gets null here too.
    if (entry.type == kTriggerEvent) {
        out->Unsigned(entry.event);
    } else {
        out->Null();
    }
    out->Key("application").String(entry.application);
    out->Key("arguments").String(entry.arguments);
    out->Key("start").Moment(entry.start);
    out->Key("end").Moment(entry.end);
    out->End();
}

}  // namespace handset::cli
