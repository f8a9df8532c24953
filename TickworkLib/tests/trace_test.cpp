// The trace: absent from the delivered programs, and with the traced test builds a line per
// step in the form "[date time]message", emptied once it grows past 128 000 bytes.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/shell/locale.h"
#include "testing/engine_fixture.h"

namespace tickwork::testing {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The message of each line, after checking that the line starts with the stamp.
std::vector<std::string> Messages(const std::string& text, const std::string& date) {
    std::vector<std::string> messages;
    for (const std::string& line : Lines(text)) {
        // "[" date " " time "]" message, with no space after the bracket.
        size_t space = line.find(' '), close = line.find(']');
        bool stamped = line.rfind('[', 0) == 0 && space != std::string::npos &&
                       close != std::string::npos && space < close && close > space + 1;
        EXPECT_TRUE(stamped) << line;
        if (!stamped) continue;
        EXPECT_EQ(line.substr(1, space - 1), date) << line;
        messages.push_back(line.substr(close + 1));
    }
    return messages;
}

class EngineTrace : public ::testing::Test {
  protected:
    void Arm(const InstalledHandset& phone) {
        ASSERT_EQ(phone.Run({"clock", "set", "2027-01-01 08:30:00"}).status, 0);
        ASSERT_TRUE(WriteSchedule(
            kClientFolder, {Entry(1, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting")}));
        ASSERT_EQ(phone.Switcher(""), 0);
    }
    std::string EngineLog(const InstalledHandset& phone) {
        return phone.Host("Program Files/Belltide/Tickwork3_log.txt");
    }
    std::string SwitcherLog(const InstalledHandset& phone) {
        return phone.Host("Program Files/Belltide/BelltideUtil_log.txt");
    }
};

TEST_F(EngineTrace, DeliveredProgramsWriteNoTraceFile) {
    InstalledHandset phone;
    Arm(phone);
    EXPECT_EQ(phone.Switcher("/F=\"\\missing.tmp\""), 255);
    auto files = EventFiles(kClientFolder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(phone.Switcher("/F=\"" + std::string(kClientFolder) + files[0] + "\""), 0);
    EXPECT_FALSE(fs::exists(EngineLog(phone)));
    EXPECT_FALSE(fs::exists(SwitcherLog(phone)));
}

TEST_F(EngineTrace, TracedBuildsWriteOneStampedLinePerStep) {
    InstalledHandset phone(EngineBuild::Traced, /*tracedSwitcher=*/true);
    Arm(phone);
    std::string date = handset::FormatDate(handset::GetLocalTime(), handset::ShortDatePicture());
    auto messages = Messages(handset::testing::ReadFile(EngineLog(phone)), date);
    auto state = StateHandles(kClientFolder);
    ASSERT_EQ(state.size(), 2u);
    std::string eventFile = std::string(kClientFolder) + EventFiles(kClientFolder).at(0);
    // The unload's first line comes before the run's: the switcher unloads right after the
    // call, and the unload waits for the run.
    std::vector<std::string> expected = {
        "Checking 0 events ",
        "Loading \\Program Files\\Belltide\\storage.dat",
        "Collecting equal times",
        "Writing event file " + eventFile,
        "Writing event data 1",
        "Setting system event",
        "Event handle = " + std::to_string(state[1]),
        // What earlier runs armed goes only once this run's arming is complete.
        "Events cleared",
        // A complete run closes with what it armed.
        "1 event(s) found, time: 2027-01-01 09:00 00:00",
    };
    size_t next = 0;
    for (const std::string& message : messages) {
        if (next < expected.size() && message == expected[next]) ++next;
    }
    EXPECT_EQ(next, expected.size())
        << "missing from the trace: " << expected[std::min(next, expected.size() - 1)];
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages[0].rfind("DLL_PROCESS_ATTACH started, handle=", 0), 0u);
    EXPECT_EQ(messages[1].rfind("DLL_PROCESS_ATTACH finished, handle=", 0), 0u);
    EXPECT_EQ(messages.back().rfind("DLL_PROCESS_DETACH finished, handle=", 0), 0u);
    EXPECT_NE(std::find_if(messages.begin(), messages.end(),
                           [](auto& m) { return m.rfind("Events file created: ", 0) == 0; }),
              messages.end());

    EXPECT_EQ(phone.Switcher("/F=\"\\no such.tmp\""), 255);
    auto switcherLines = Messages(handset::testing::ReadFile(SwitcherLog(phone)), date);
    EXPECT_EQ(
        switcherLines,
        (std::vector<std::string>{"File not found: \\no such.tmp, cmdLine: /F=\"\\no such.tmp\""}));
}

TEST_F(EngineTrace, AFileGrownPastTheLimitIsEmptiedFirst) {
    InstalledHandset phone(EngineBuild::Traced, /*tracedSwitcher=*/true);
    std::string log = std::string(kClientFolder) + "Tickwork3_log.txt";
    // From the second run on every run clears one notification, so every run has as many lines.
    ASSERT_EQ(phone.Switcher(""), 0);
    ASSERT_TRUE(handset::DeleteFile(log));
    ASSERT_EQ(phone.Switcher(""), 0);
    size_t runLines = Lines(handset::testing::ReadFile(EngineLog(phone))).size();
    ASSERT_GT(runLines, 5u);
    // 128 001 bytes: the first line of the run empties the file. 128 000 bytes: the first line
    // is appended (the file is not longer than the limit yet), and the second one empties it.
    struct Case {
        size_t size;
        size_t linesAfter;
    } cases[] = {{128'001, runLines}, {128'000, runLines - 1}, {127'000, runLines - 1}};
    for (const Case& c : cases) {
        std::string filler(c.size, 'x');
        filler.back() = '\n';
        ASSERT_TRUE(handset::WriteWholeFile(log, filler));
        ASSERT_EQ(phone.Switcher(""), 0);
        std::string text = handset::testing::ReadFile(EngineLog(phone));
        if (c.size > 127'000) {
            EXPECT_EQ(text.front(), '[') << c.size;
            EXPECT_EQ(Lines(text).size(), c.linesAfter) << c.size;
        } else {
            EXPECT_EQ(text.rfind(filler, 0), 0u) << "a file under the limit only grows";
            EXPECT_EQ(Lines(text).size(), 1 + runLines);
        }
    }
}

}  // namespace
}  // namespace tickwork::testing
