// The handset's disk fills at a random instant of a switch on its real road (package,
// service, due notification claimed): 0 to 40 ms after the due switcher has started, a file
// takes every byte left. Whatever the switch had done by then, nothing is lost without a word:
// a moment whose profiles were not applied is said in the log or on the service's standard
// error with its cause, and once there is room again the next re-arm (a clock change) applies
// it; in the end every moment is applied exactly once, in order, and the next day is armed.
//   BELLTIDE_FAULT_ROUNDS  rounds (default 12)
//   BELLTIDE_FAULT_SEED    the seed to replay (printed by every run)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/disk_filler.h"
#include "testing/engine_fixture.h"
#include "testing/fault_random.h"

namespace tickwork::testing {
namespace {

int Rounds() {
    return handset::testing::FaultRounds(12);
}

std::string ReadText(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return text;
}

// Whether a process runs whose program file is `program` and whose command line holds
// `argument`.
bool Runs(const std::string& program, const std::string& argument) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string line = ReadText(entry.path().string() + "/cmdline");
        const size_t end = line.find('\0');
        if (end != std::string::npos && line.substr(0, end) == program &&
            line.find(argument, end) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The service ("handset run") with its standard error kept in a file outside the handset.
class Service {
  public:
    Service(const std::string& root, const std::string& errors) {
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            const int out = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(null, 0), dup2(null, 1), dup2(out, 2);
            const std::string program = handset::testing::HandsetProgram();
            execl(program.c_str(), program.c_str(), "--root", root.c_str(), "run",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Service() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

  private:
    pid_t pid_ = -1;
};

class SwitchDiskFull : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(WriteSchedule(
            kClientFolder, {Entry(1, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting"),
                            Entry(2, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Loud")}));
        ASSERT_EQ(phone_.Run({"boot"}).status, 0);
        // The whole handset moves onto a tmpfs with a few MiB to spare.
        const std::string root = phone_.root();
        const std::string staged = phone_.folder() + "/staged";
        fs::rename(root, staged);
        fs::create_directory(root);
        uintmax_t bytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(staged)) {
            if (entry.is_regular_file()) bytes += (entry.file_size() + 4095) / 4096 * 4096;
        }
        const std::string size = "size=" + std::to_string(bytes / 1024 + 8192) + "k";
        if (mount("tmpfs", root.c_str(), "tmpfs", 0, size.c_str()) != 0) {
            const std::string why = std::strerror(errno);
            fs::remove(root);
            fs::rename(staged, root);
            GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << why;
        }
        mounted_ = root;
        const pid_t copier = fork();
        if (copier == 0) {
            execl("/bin/cp", "cp", "-a", (staged + "/.").c_str(), root.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(copier, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "cp -a into the tmpfs";
        fs::remove_all(staged);
        ASSERT_TRUE(WriteSchedule(
            kClientFolder, {Entry(1, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting"),
                            Entry(2, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Loud")}));
        ASSERT_EQ(phone_.Run({"boot"}).status, 0);
    }
    void TearDown() override {
        if (!mounted_.empty() && umount2(mounted_.c_str(), MNT_DETACH) != 0) {
            ADD_FAILURE() << "umount " << mounted_ << ": " << std::strerror(errno);
        }
    }

    std::string Switcher() const { return phone_.Host("Program Files/Belltide/BelltideUtil.exe"); }

    bool Armed(FILETIME moment) const {
        return OnlyTimedNotificationAt(kSwitcherPath, moment) && !Runs(Switcher(), "");
    }
    std::string Log() const { return ReadText(phone_.root() + "/.handset/log"); }
    std::string Errors() const { return ReadText(errors_); }

    handset::testing::InstalledHandset phone_{[] {
        handset::testing::InstalledHandsetOptions options;
        options.packages = {"Belltide"};
        options.nameRoot = true;
        return options;
    }()};
    std::string mounted_;
    std::string errors_ = phone_.folder() + "/service-errors";
};

TEST_F(SwitchDiskFull, AFullDiskNeverLosesASwitchWithoutAWord) {
    std::mt19937 rng(handset::testing::FaultSeed("switch disk full"));
    Service service(phone_.root(), errors_);
    const std::string filler = phone_.Host("filler");
    int notApplied = 0;
    for (int round = 0, rounds = Rounds(); round < rounds; ++round) {
        const FILETIME nine{At(2031, 1, 1, 9, 0).ticks + round * handset::kTicksPerDay};
        const std::chrono::microseconds delay(rng() % 40'000);
        const std::string context = "round " + std::to_string(round) + " (full " +
                                    std::to_string(delay.count()) + " us in)";
        ASSERT_EQ(phone_
                      .Run({"clock", "set",
                            handset::FormatMoment(
                                FILETIME{nine.ticks - 3600 * handset::kTicksPerSecond})})
                      .status,
                  0);
        ASSERT_TRUE(Eventually([&] { return Armed(nine); }, std::chrono::seconds(30)))
            << context << ": nine not armed\n"
            << phone_.Run({"notifications"}).out;
        const size_t before = ProfileHistory(phone_.root()).size();
        const size_t logged = Log().size(), complained = Errors().size();
        auto said = [&] { return Log().substr(logged) + Errors().substr(complained); };
        ASSERT_EQ(phone_
                      .Run({"clock", "set",
                            handset::FormatMoment(
                                FILETIME{nine.ticks - 200 * handset::kTicksPerMillisecond})})
                      .status,
                  0);
        // The service logs the start as soon as the switcher runs; the switch may be over by
        // the time a look at the processes would find it.
        const std::string due = "due " + handset::FormatMoment(nine);
        ASSERT_TRUE(Eventually([&] { return Log().find(due, logged) != std::string::npos; },
                               std::chrono::seconds(30), std::chrono::milliseconds(0)))
            << context << ": the due switcher never started\n"
            << phone_.Run({"notifications"}).out << said();
        std::this_thread::sleep_for(delay);
        handset::testing::FillFileSystem(filler);
        ASSERT_TRUE(Eventually([&] { return !Runs(Switcher(), ""); }, std::chrono::seconds(60)))
            << context;
        const size_t applied = ProfileHistory(phone_.root()).size() - before;
        if (applied < 2) {
            ++notApplied;
            // The service says what its switcher could not do once it has seen the switcher
            // end and read what it wrote, which may come after the switcher is gone.
            auto word = [&] {
                const std::string words = said();
                for (const char* failure : {"not applied", "given up", "cannot", "could not"}) {
                    if (words.find(failure) != std::string::npos) return true;
                }
                return false;
            };
            EXPECT_TRUE(Eventually(word, std::chrono::seconds(30)))
                << context << ": " << applied << " applied without a word:\n"
                << said();
        }
        // Room again; the next re-arm applies what is owed and arms the next day.
        fs::remove(filler);
        ASSERT_EQ(phone_
                      .Run({"clock", "set",
                            handset::FormatMoment(FILETIME{nine.ticks + handset::kTicksPerSecond})})
                      .status,
                  0);
        const FILETIME next{nine.ticks + handset::kTicksPerDay};
        ASSERT_TRUE(Eventually(
            [&] { return ProfileHistory(phone_.root()).size() >= before + 2 && Armed(next); },
            std::chrono::seconds(60)))
            << context << ": applied " << ProfileHistory(phone_.root()).size() - before << "\n"
            << said();
        const auto history = ProfileHistory(phone_.root());
        ASSERT_EQ(history.size(), before + 2) << context << ": applied twice";
        EXPECT_EQ(history[before].profile, "Meeting") << context;
        EXPECT_EQ(history[before + 1].profile, "Loud") << context;
    }
    std::printf(
        "[ counts ] %d switches met a full disk, %d of them not applied until room came "
        "back (each said), all applied once in the end\n",
        Rounds(), notApplied);
}

}  // namespace
}  // namespace tickwork::testing
