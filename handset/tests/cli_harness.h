// Drives the real handset command (and device programs) on temporary handsets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "testing/command.h"
#include "testing/eventually.h"
#include "testing/installed_handset.h"
#include "testing/json.h"
#include "testing/temp_handset.h"

namespace handset::testing {

// True for text of the form "YYYY-MM-DD HH:MM:SS.mmm" (digits where the form has them).
inline bool IsMomentText(std::string_view text) {
    constexpr std::string_view kForm = "0000-00-00 00:00:00.000";
    if (text.size() != kForm.size()) return false;
    for (size_t i = 0; i < kForm.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (kForm[i] == '0' ? !digit : text[i] != kForm[i]) return false;
    }
    return true;
}

// The whole lines of a text, without their line breaks; a last line without one is left out.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Chosen members of the JSON object a command printed, as "name=value name=value" (a string
// without its quotes, null as null, a missing member as ?), for tables of expected fields.
inline std::string Members(const std::string& jsonText, std::initializer_list<const char*> names) {
    const Json object = ParseJson(jsonText);
    std::string out;
    for (const char* name : names) {
        const Json& value = object[name];
        std::string shown = !object.Has(name) ? "?"
                            : value.IsNull()  ? "null"
                            : value.IsBool()  ? (value.boolean() ? "true" : "false")
                                              : value.text();
        out += (out.empty() ? "" : " ") + std::string(name) + "=" + shown;
    }
    return out;
}

// Waits until the profile utility has made `name` the active profile.
inline bool BecomesActive(const InstalledHandset& phone, const std::string& name) {
    return Eventually([&] { return phone.Run({"profile"}).out == name + "\n"; },
                      std::chrono::seconds(20), std::chrono::milliseconds(50));
}

}  // namespace handset::testing
