#include "common/trace.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/shell/locale.h"

namespace belltide {

#ifdef BELLTIDE_TRACE
namespace {

constexpr size_t kDateLimit = 60;  // the locale's date and time texts are kept this short
constexpr size_t kTimeLimit = 15;

std::string Stamp(const handset::WallClock& clock) {
    handset::SYSTEMTIME now{};
    // The handset's clock is kept inside the calendar's range, so the conversion holds.
    (void)handset::FileTimeToSystemTime(clock.LocalNow(), &now);
    std::string date = handset::FormatDate(now, handset::ShortDatePicture());
    std::string time = handset::FormatTime(now, handset::TimePicture());
    if (date.size() > kDateLimit) date.resize(kDateLimit);
    if (time.size() > kTimeLimit) time.resize(kTimeLimit);
    return "[" + date + " " + time + "]";
}

std::string FormatMessage(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return std::string();
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    return std::string(text.data(), static_cast<size_t>(length));
}

// Appends one line; a file that has grown past the limit is emptied first.
void AppendToFile(const std::string& path, const std::string& line) {
    handset::File file;
    if (!file.Open(path, handset::FileAccess::Write, handset::FileDisposition::Append)) return;
    if (file.Size() > static_cast<int64_t>(kTraceSizeLimit)) {
        file.Close();
        if (!file.Open(path, handset::FileAccess::Write, handset::FileDisposition::CreateAlways)) {
            return;
        }
    }
    // A trace line that cannot be written is lost alone: the traced work goes on.
    if (file.Write(line.data(), line.size())) (void)file.Flush();
    file.Close();
}

}  // namespace
#endif

bool TraceBuiltIn() {
#ifdef BELLTIDE_TRACE
    return true;
#else
    return false;
#endif
}

void TraceLog::Write(const char* format, ...) {
#ifndef BELLTIDE_TRACE
    (void)format;
    return;
#else
    va_list args;
    va_start(args, format);
    std::string message = FormatMessage(format, args);
    va_end(args);
    AppendLine(message);
#endif
}

void TraceLog::AppendLine(const std::string& message) {
#ifdef BELLTIDE_TRACE
    std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
    if (locked_) hold.lock();
    AppendToFile(path_, Stamp(clock_) + message + "\n");
#else
    (void)message;
    (void)clock_;
#endif
}

}  // namespace belltide
