// handset notifications: the list scripts rely on, in text and as JSON.
#include <gtest/gtest.h>

#include "handset/tests/cli_harness.h"
#include "platform/notify/notify.h"

namespace handset::testing {
namespace {

// Builds a moment from its parts, milliseconds last: At(2030, 6, 3, 9, 0, 30, 5) is 09:00:30.005.
SYSTEMTIME At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
              uint16_t second, uint16_t ms) {
    SYSTEMTIME t;
    t.year = year, t.month = month, t.day = day, t.hour = hour, t.minute = minute;
    t.second = second, t.milliseconds = ms;
    return t;
}

TEST(HandsetNotifications, ListsTimedAndEventNotificationsAsJson) {
    InstalledHandset phone;
    EXPECT_EQ(phone.Run({"notifications", "--json"}).out, "[]\n");
    EXPECT_EQ(phone.Run({"notifications"}).out, "no notifications\n");

    // The notifications are made by direct calls in this process, which need the variable to reach
    // the phone's store. It is removed once both exist, and the command then reads them back from
    // outside.
    setenv("HANDSET_ROOT", phone.root().c_str(), 1);
    NotificationTrigger timed;
    timed.type = kTriggerTime;
    timed.application = "\\Program Files\\Belltide\\BelltideUtil.exe";
    timed.arguments = "/F=\"\\Program Files\\Belltide\\cte1A.tmp\"";
    timed.start = At(2030, 6, 3, 9, 0, 0, 0);
    timed.end = At(2030, 6, 3, 9, 0, 30, 5);
    uint32_t first = SetNotification(0, &timed, nullptr);
    NotificationTrigger event;
    event.type = kTriggerEvent;
    event.event = kEventTimeChange;
    event.application = "\\Windows\\odd name.exe";
    // A line break, a tab and a final backslash: printed raw, they would split the text row or
    // break the JSON string.
    event.arguments = "line one\nTIMECHANGE\t\\";
    uint32_t second = SetNotification(0, &event, nullptr);
    unsetenv("HANDSET_ROOT");
    // A handle of 0 means nothing was made, so the test stops before looking for the entry.
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);

    RunResult json = phone.Run({"notifications", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json list = ParseJson(json.out);
    // Fatal, because the checks below index both entries. They are expected in the order they were
    // made.
    ASSERT_EQ(list.size(), 2u) << json.out;
    const Json& time = list[0];
    EXPECT_EQ(time["handle"].integer(), first);
    EXPECT_EQ(time["type"].text(), "time");
    EXPECT_TRUE(time["event"].IsNull()) << "a timed notification has no event";
    EXPECT_EQ(time["application"].text(), timed.application);
    EXPECT_EQ(time["arguments"].text(), timed.arguments);
    // Moments carry three digits of milliseconds and the zone's offset, here that of UTC.
    EXPECT_EQ(time["start"].text(), "2030-06-03T09:00:00.000+00:00");
    EXPECT_EQ(time["end"].text(), "2030-06-03T09:00:30.005+00:00");
    const Json& raised = list[1];
    EXPECT_EQ(raised["handle"].integer(), second);
    EXPECT_EQ(raised["type"].text(), "event");
    EXPECT_EQ(raised["event"].integer(), 1);
    EXPECT_EQ(raised["application"].text(), event.application);
    EXPECT_EQ(raised["arguments"].text(), event.arguments);
    // An event has no moment of its own, so both ends read as null.
    EXPECT_TRUE(raised["start"].IsNull());
    EXPECT_TRUE(raised["end"].IsNull());

    RunResult text = phone.Run({"notifications"});
    ASSERT_EQ(text.status, 0);
    // The program path is printed as it is, while the arguments are quoted, with their inner
    // quotes and backslashes escaped.
    EXPECT_NE(text.out.find("time  2030-06-03 09:00:00.000 \\Program Files\\Belltide\\"
                            "BelltideUtil.exe \"/F=\\\"\\\\Program Files"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("event event 1"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
              "HANDLE TYPE  WHEN                    PROGRAM ARGUMENTS")
        << "a header row names the columns";
    // Three line ends are the header and two rows. The line break inside the event's arguments
    // would make a fourth if it were not escaped.
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 3) << "one line each";
}

}  // namespace
}  // namespace handset::testing
