/*
 * Builds a throwaway phone for the firing benchmarks, runs programs on it and measures them in two
 * ways: by the host moment at which lines reach a file, and by the system calls in a strace log. A
 * Phone comes first, because it publishes its folder through HANDSET_ROOT, which started programs
 * inherit. LineWatch yields moments without names; History or Stamps read the names afterwards,
 * and the two are matched by position. ParseTrace works on a finished log, so the service has to
 * be stopped before it is read.
 */
#include "bench/firing/firing_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "bench/schedule_file.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "testing/engine_files.h"
#include "testing/eventually.h"

namespace firing {
namespace {

namespace fs = std::filesystem;
using belltide::EngineItem;

constexpr const char* kFolder = "\\Program Files\\Belltide\\";

// The pointers lead into the strings of `words`, which therefore have to outlive the result. The
// closing null is how exec finds the end of the list.
std::vector<char*> Argv(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Runs in the child between fork and exec, so the benchmark's own report stays free of the
// programs' output.
void QuietOutput() {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
}

bool Install(const std::string& from, const std::string& to) {
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    // Adding the owner's rights keeps the mode bits the copy brought along and makes sure the file
    // can be run.
    fs::permissions(to, fs::perms::owner_all, fs::perm_options::add, error);
    return !error;
}

// Splits at the first separator, a tab in the history and a space in the stamps, so later ones
// stay in the text. Lines without a separator or with an unreadable history moment are left out. A
// file that does not exist yet gives an empty list, which lets callers poll for the first line.
std::vector<std::pair<uint64_t, std::string>> Lines(const std::string& file, bool moments) {
    std::ifstream in(file);
    std::vector<std::pair<uint64_t, std::string>> lines;
    for (std::string line; std::getline(in, line);) {
        size_t split = line.find(moments ? '\t' : ' ');
        if (split == std::string::npos) continue;
        handset::FILETIME at{};
        if (moments) {
            if (!handset::ParseMoment(line.substr(0, split), &at)) continue;
        } else {
            // The utility's history has whole milliseconds: the stand-in's moments are cut the
            // same way so the two roads read alike.
            at.ticks = std::stoull(line.substr(0, split));
            // With 10,000 ticks to the millisecond, 123,456,789 becomes 123,450,000.
            at.ticks -= at.ticks % handset::kTicksPerMillisecond;
        }
        lines.emplace_back(at.ticks, line.substr(split + 1));
    }
    return lines;
}

std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "/x/Windows/stamp.exe" gives "stamp.exe". Without a slash, npos + 1 wraps to 0 and the whole
// text is kept.
std::string Kind(const std::string& program) {
    return program.substr(program.find_last_of('/') + 1);
}

}  // namespace

std::string Bin(const std::string& name) {
    return std::string(BELLTIDE_BIN_DIR) + "/" + name;
}

// Returns the program's exit code, 127 if it could not be started, or -1 if a signal ended it. The
// first word has to be a path, as execv does not search PATH.
int RunQuiet(const std::vector<std::string>& words) {
    pid_t pid = fork();
    if (pid == 0) {
        QuietOutput();
        execv(words[0].c_str(), Argv(words).data());
        // _exit leaves out the exit handlers and buffered output that the child copied from the
        // benchmark.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An early return leaves ok_ unset, so callers check ok() before using the phone. HANDSET_ROOT
// belongs to the whole process and the destructor removes it, so two Phones must not be alive at
// once.
Phone::Phone() : folder_("bench-firing") {
    root_ = folder_.path() + "/phone";
    if (RunQuiet({Bin("handset"), "create", root_}) != 0) return;
    setenv("HANDSET_ROOT", root_.c_str(), 1);
    fs::create_directories(root_ + "/Program Files/Belltide");
    ok_ = Install(Bin("Belltide.dll"), root_ + "/Program Files/Belltide/Belltide.dll") &&
          Install(Bin("BelltideUtil.exe"), root_ + "/Program Files/Belltide/BelltideUtil.exe") &&
          Install(Bin("notify_stamp"), root_ + "/Windows/stamp.exe") &&
          Install(Bin("bare_switcher"), root_ + "/Windows/bareswitch.exe");
}

Phone::~Phone() {
    unsetenv("HANDSET_ROOT");
}

EngineItem OnceEntry(uint32_t id, uint64_t ticks, const std::string& profile) {
    return tickwork::testing::Entry(id, belltide::OCCURS_ONCE, handset::FILETIME{ticks}, profile,
                                    0x7F);
}

void WriteSchedule(const std::vector<EngineItem>& entries) {
    belltide::bench::WriteScheduleFile(kFolder, entries);
}

// The tracer's words go in front, so strace, when given, starts the service as its child. Returns
// at once without waiting for the service to be ready; a failed exec shows only as a child that
// exits with 127.
pid_t StartService(const std::string& root, const std::vector<std::string>& tracer) {
    std::vector<std::string> words = tracer;
    words.insert(words.end(), {Bin("handset"), "--root", root, "run", "--foreground"});
    pid_t pid = fork();
    if (pid == 0) {
        // Parent and child both set the group, because either may run first. The group then exists
        // before StopService can signal it, and the later call changes nothing.
        setpgid(0, 0);
        QuietOutput();
        execvp(words[0].c_str(), Argv(words).data());
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

void StopService(pid_t pid) {
    // The negative pid signals the whole group, so the service is reached behind a tracer too.
    // Only the leader is waited for; when that is strace, its log is finished once this returns.
    kill(-pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

std::vector<std::pair<uint64_t, std::string>> History(const std::string& root) {
    return Lines(root + "/.handset/profile-history", true);
}

std::vector<std::pair<uint64_t, std::string>> Stamps(const std::string& root) {
    return Lines(root + "/stamps", false);
}

namespace {

// Counts line ends, so a line written in pieces counts only once its newline is there.
size_t CountLines(const std::string& file) {
    std::string text = ReadAll(file);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

uint64_t HostTicks() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Ticks are 100 ns: 1 s and 500 ns after the Unix epoch is kUnixEpochTicks + 10,000,000 + 5.
    return kUnixEpochTicks + uint64_t(now.tv_sec) * 10'000'000ull + uint64_t(now.tv_nsec) / 100;
}

int64_t LocalMinusHost() {
    // The host's reading on either side of the handset's: their mean is the moment it read.
    const uint64_t before = HostTicks();
    const uint64_t local = handset::GetLocalFileTime().ticks;
    const uint64_t after = HostTicks();
    // With before 1000, after 1040 and local 5020, the host's moment is 1020 and the result 4000.
    return static_cast<int64_t>(local) - static_cast<int64_t>(before + (after - before) / 2);
}

LineWatch::LineWatch(const std::string& file) : file_(file) {
    const size_t slash = file.find_last_of('/');
    name_ = file.substr(slash + 1);
    notify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The folder is watched rather than the file, so the file need not exist yet, and one renamed
    // into place is noticed as well.
    if (notify_ < 0 || stop_ < 0 ||
        inotify_add_watch(notify_, file.substr(0, slash).c_str(), IN_MODIFY | IN_MOVED_TO) < 0)
        return;
    // Counted after the watch is set: a line that comes later raises an event. Counting first
    // could miss a line in between, which would then get the moment of the next one. The thread
    // starts last because Run uses all of these fields.
    lines_ = CountLines(file_);
    ok_ = true;
    thread_ = std::thread([this] { Run(); });
}

LineWatch::~LineWatch() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        // Wakes the poll in Run, which has no timeout. The join has to come before the descriptors
        // are closed, since the thread still uses them.
        if (write(stop_, &one, sizeof one) != ssize_t(sizeof one)) std::abort();
        thread_.join();
    }
    if (notify_ >= 0) close(notify_);
    if (stop_ >= 0) close(stop_);
}

// Hands out a copy under the lock, so callers can poll while Run appends.
std::vector<uint64_t> LineWatch::Moments() {
    std::lock_guard<std::mutex> hold(mutex_);
    return moments_;
}

void LineWatch::Run() {
    alignas(inotify_event) char events[8192];
    pollfd waits[2] = {{notify_, POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
        if (poll(waits, 2, -1) < 0) continue;
        // The moment of waking, before anything is read: the line was written by then.
        const uint64_t woke = HostTicks();
        if (waits[1].revents) return;
        bool ours = false;
        // The descriptor does not block, so the loop empties the queue and ends when read fails
        // with nothing left.
        for (ssize_t got; (got = read(notify_, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                // An overflow means events were dropped, perhaps ours, so the file is counted
                // anyway.
                ours = ours || (event->len > 0 && name_ == event->name) ||
                       (event->mask & IN_Q_OVERFLOW);
                // Records vary in length: the name follows the fixed header and `len` includes its
                // padding.
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        if (!ours) continue;
        const size_t lines = CountLines(file_);
        std::lock_guard<std::mutex> hold(mutex_);
        // One moment per new line keeps moments and lines in step: if 3 lines were known and 5 are
        // there now, `woke` is added twice. An event that completed no line adds nothing.
        for (; lines_ < lines; ++lines_) moments_.push_back(woke);
    }
}

namespace {

// Whether a process runs one of this phone's switch programs now.
bool SwitchProgramRuns(const std::string& root) {
    const std::string switcher = root + "/Program Files/Belltide/BelltideUtil.exe";
    const std::string utility = root + "/Windows/autoprof.exe";
    bool running = false;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::string command = ReadAll(std::string("/proc/") + entry->d_name + "/cmdline");
        // The full path under this root keeps programs of another phone from matching. A process
        // that ends during the scan reads as empty text and does not match.
        if (command.find(switcher) != std::string::npos ||
            command.find(utility) != std::string::npos) {
            running = true;
        }
    }
    if (proc) closedir(proc);
    return running;
}

}  // namespace

// The history line is written before the programs exit, so a traced switch waits here before
// stopping the service; otherwise their last calls could be missing from the log.
bool WaitUntilSwitchProgramsEnded(const std::string& root, int timeoutMs) {
    return handset::testing::Eventually([&] { return !SwitchProgramRuns(root); },
                                        std::chrono::milliseconds(timeoutMs),
                                        std::chrono::milliseconds(5));
}

namespace {

struct TraceLine {
    int pid = 0;
    double at = 0;  // seconds since the epoch (strace -ttt), 0 without
    std::string call;
};

std::vector<TraceLine> TraceLines(const std::string& log) {
    static const std::regex line(R"(^(\d+) +(?:(\d+\.\d+) +)?(.*)$)");
    std::vector<TraceLine> lines;
    std::istringstream in(ReadAll(log));
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        // "4711 1700000000.25 fsync(5</a/b>) = 0" gives pid 4711, that time, and the rest as the
        // call. Lines that do not begin with a pid are dropped.
        if (std::regex_match(text, m, line))
            lines.push_back({std::stoi(m[1]), m[2].matched ? std::stod(m[2]) : 0.0, m[3]});
    }
    return lines;
}

// Which program each pid ran: its own successful execve, else its parent's. Programs the
// handset starts are run from the descriptor of the file it checked (execveat), which strace -y
// names. A child's first lines may come before the parent's clone returns, so the whole log is
// read first.
std::map<int, std::string> ProgramsByPid(const std::vector<TraceLine>& lines,
                                         std::map<std::string, int>* started) {
    static const std::regex exec(R"re(^execve\("([^"]+)"|^execveat\(\d+<([^>]+)>)re");
    static const std::regex child(
        R"(^(?:clone3?|fork|vfork)\(.*= (\d+)$|^<\.\.\. (?:clone3?|fork|vfork) resumed>.*= (\d+)$)");
    static const std::regex success(R"(\) += 0$)");
    // A name waits in `pending` until the call's result is known, since a failed exec leaves the
    // old program running.
    std::map<int, std::string> exec_, pending;
    std::map<int, int> parent;
    for (const TraceLine& line : lines) {
        std::smatch c;
        // A call another process interrupts is split: "<unfinished ...>", then "resumed".
        if (std::regex_search(line.call, c, exec))
            pending[line.pid] = Kind(c[1].matched ? c[1].str() : c[2].str());
        bool execEnds = line.call.rfind("execve(", 0) == 0 ||
                        line.call.rfind("execveat(", 0) == 0 ||
                        line.call.rfind("<... execve resumed>", 0) == 0 ||
                        line.call.rfind("<... execveat resumed>", 0) == 0;
        if (execEnds && pending.count(line.pid) &&
            line.call.find("<unfinished ...>") == std::string::npos) {
            if (std::regex_search(line.call, success)) {
                exec_[line.pid] = pending[line.pid];
                // Counts successful execs, not pids: a pid that runs two programs in turn adds one
                // to each.
                ++(*started)[pending[line.pid]];
            }
            pending.erase(line.pid);
        } else if (std::regex_match(line.call, c, child)) {
            parent[std::stoi(c[1].matched ? c[1].str() : c[2].str())] = line.pid;
        }
    }
    std::map<int, std::string> programs;
    for (const TraceLine& line : lines) {
        int pid = line.pid;
        // Climbs to the nearest ancestor with an exec: if pid 30 was cloned by 20, which ran
        // autoprof.exe, 30 counts as autoprof.exe. The limit on hops ends the walk should reused
        // pids form a ring.
        for (int hops = 0; !exec_.count(pid) && parent.count(pid) && hops < 64; ++hops)
            pid = parent[pid];
        programs[line.pid] = exec_.count(pid) ? exec_[pid] : "unknown";
    }
    return programs;
}

// The file inside a "<...>" that strace -y prints after a descriptor.
std::string FileOf(const std::string& call) {
    size_t open = call.find('<'), close = call.find('>', open);
    if (open == std::string::npos || close == std::string::npos) return std::string();
    return call.substr(open + 1, close - open - 1);
}

}  // namespace

SwitchCalls ParseTrace(const std::string& log, double switchStarts) {
    // Matches descriptors of files whose own name begins with "cte". It is tied to the start of
    // the call, so a call split into "unfinished" and "resumed" counts once.
    static const std::regex eventIo(R"(^(read|write)\(\d+</[^>]*/cte[^>/]*>)");
    SwitchCalls calls;
    std::vector<TraceLine> lines = TraceLines(log);
    std::map<int, std::string> programs = ProgramsByPid(lines, &calls.processes);
    std::set<std::string> written, read;
    // The switch ends when the last of the programs the service started has exited; what the
    // service does before the moment or after that is its own start-up and shutdown.
    double switchEnds = 0;
    // In a log without times switchEnds stays 0, which turns the shutdown split off below.
    for (const TraceLine& line : lines) {
        if (programs[line.pid] != "handset" && line.call.rfind("+++ exited", 0) == 0)
            switchEnds = std::max(switchEnds, line.at);
    }
    for (const TraceLine& line : lines) {
        const std::string& call = line.call;
        std::smatch c;
        if (call.rfind("fsync(", 0) == 0 || call.rfind("fdatasync(", 0) == 0) {
            std::string program = programs[line.pid];
            // For a switch from 100.0 to 100.4, the service's syncs at 99.2, 100.2 and 100.9 count
            // as handset_startup, handset and handset_shutdown. The benchmark takes kinds without
            // an underscore as the switch itself.
            if (switchStarts > 0 && line.at < switchStarts) program += "_startup";
            if (switchEnds > 0 && line.at > switchEnds) program += "_shutdown";
            ++calls.syncs[program];
            std::string file = FileOf(call);
            file = file.substr(file.find_last_of('/') + 1);
            ++calls.syncTargets[program + ":" + call.substr(0, call.find('(')) + ":" + file];
        } else if (std::regex_search(call, c, eventIo)) {
            std::string file = FileOf(call);
            if (c[1] == "write") {
                ++calls.eventFileWrites;
                written.insert(file);
            } else {
                ++calls.eventFileReads;
                read.insert(file);
            }
        }
    }
    // The sets hold distinct paths: two writes to one file are two writes but one file written.
    calls.eventFilesWritten = static_cast<int>(written.size());
    calls.eventFilesRead = static_cast<int>(read.size());
    return calls;
}

int SyncsInSummary(const std::string& summary) {
    std::istringstream in(ReadAll(summary));
    int total = 0;
    for (std::string text; std::getline(in, text);) {
        std::istringstream words(text);
        std::vector<std::string> columns;
        for (std::string word; words >> word;) columns.push_back(word);
        if (columns.size() < 5) continue;
        // The name is taken from the end because the errors column is there only for some rows;
        // the count stays fourth either way. The heading, rule and total rows fall out by their
        // last word.
        const std::string& name = columns.back();
        if (name != "fsync" && name != "fdatasync") continue;
        // % time, seconds, usecs/call, calls, [errors,] syscall
        total += std::stoi(columns[3]);
    }
    return total;
}

}  // namespace firing
