// A notification record as every command shows it in JSON ("notifications", "schedule
// --armed", "status"), so one record reads the same wherever it appears.
#pragma once

#include <string>

#include "handset/json_writer.h"
#include "platform/notify/notify.h"

namespace handset::cli {

// "time", "event", or the number of a type the handset does not know.
std::string NotificationTypeName(uint32_t type);
void NotificationJson(const NotificationEntry& entry, JsonWriter* out);

}  // namespace handset::cli
