// The whole system against a model of what must happen: a real handset (the notification
// service, the switcher, the engine, the profile utility, the boot program)
// driven through long random sequences of what happens to a phone, with the promise checked
// after every step.
//
// Operations, each at a random moment: the clock jumps forward over none, one or several due
// moments, or back (seconds to days, over applied moments too); the zone changes, or the clock
// runs through a daylight-saving transition; the schedule changes as the application changes
// it (add, edit, switch off or on, delete; the file replaced whole, then the engine asked to
// re-arm, sometimes killed while it does); the service is killed and later started again; the
// client folder fills and empties; the phone is reset or booted; time passes.
//
// The model: each moment an entry fires at, once the clock has passed it going forward, is
// owed exactly once. It is owed for certain when the schedule held the entry at that moment
// throughout (from its passing until it could be applied) and arming was possible; it may be
// applied (not owed) when that was unclear: the schedule changed meanwhile, the client folder
// was full or an arming run was killed (until a re-arm after it is seen to have ended), or
// the clock went back over it before it was applied
// (its passing again may apply it once more). Anything else applied is a fault: a moment the
// schedule did not hold, or one applied more often than it passed.
//
// Every profile history line names its entry (the profile of entry 7 is "P7"), so each one is
// matched to a moment of its entry: every line must match a distinct owed or possible moment,
// and at each quiet point every owed moment a distinct line. At each quiet point, too, what is
// armed must be what a fresh arming run arms (schedule --armed against --upcoming 1).
//
//   BELLTIDE_SIM_STEPS           steps (default 400); 10 000 for the long run
//   BELLTIDE_FAULT_SEED          the seed of the sequence (default 20261218; printed by every run)
//   BELLTIDE_SIM_KILL_STARTS=0   do not kill the switcher and the profile utility at random
//                                moments (the service starts a killed one again)
//   BELLTIDE_SIM_SHRINK_SECONDS  how long a failure is shortened for (default 150, within the
//                                test's time-out; more for a long run)
//   BELLTIDE_SIM_TRACED=1        the engine and the switcher with their traces, kept with the
//                                handset's log in test-artifacts/whole-system-SEED on a failure
#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "common/occurrence.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/timezone.h"
#include "testing/disk_filler.h"
#include "testing/engine_fixture.h"
#include "testing/handset_processes.h"
#include "testing/json.h"
#include "testing/process_group.h"
#include "testing/small_folder.h"

namespace tickwork::testing {
namespace {

using Clock = std::chrono::steady_clock;
using handset::testing::Json;
using handset::testing::ParentOf;
using handset::testing::ProcessesOf;

int64_t EnvNumber(const char* name, int64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return std::strtoll(text, nullptr, 10);
}

constexpr uint64_t kSecond = handset::kTicksPerSecond;
constexpr uint64_t kMinute = handset::kTicksPerMinute;
constexpr uint64_t kHour = 60 * kMinute;
constexpr uint64_t kDay = handset::kTicksPerDay;
// At most this many entries, so that what a jump passes stays within what a run catches up.
constexpr size_t kMaxEntries = 5;
// What a run catches up, with room to spare: the moments of the last week, the newest 32.
constexpr uint64_t kCatchUpDays = 6;
constexpr size_t kCatchUpMoments = 30;

std::string Moment(FILETIME t) {
    return handset::FormatMoment(t);
}

// ---- Operations ------------------------------------------------------------------------

enum class OpKind {
    Forward,       // a: 0 before the next moment, 1 just past it, 2 past several, 3 anywhere
    Back,          // a: 0 seconds, 1 over the last passed moment, 2 hours to days
    Zone,          // a: which zone
    Transition,    // the clock runs through the zone's next daylight-saving transition
    Add,           // a new entry
    Edit,          // a: which entry, b c: what changes
    Toggle,        // a: which entry
    Delete,        // a: which entry
    KillArming,    // a schedule change whose re-arm is killed after b microseconds
    AppStart,      // the application starts: it asks the engine to re-arm
    KillService,   // the service dies; it comes back with StartService or at a quiet point
    StartService,  //
    KillStart,     // a: the switcher or the profile utility, killed when seen
    Fill,          // the client folder fills to its last byte
    Empty,         // and empties
    Reset,         // the phone resets: notifications gone, then boot
    Boot,          //
    Pause,         // a: milliseconds of real time
    Quiet,         // wait until nothing runs, then check everything owed and what is armed
};

struct Op {
    OpKind kind = OpKind::Pause;
    uint32_t a = 0, b = 0, c = 0;
};

const char* KindName(OpKind kind) {
    switch (kind) {
        case OpKind::Forward:
            return "forward";
        case OpKind::Back:
            return "back";
        case OpKind::Zone:
            return "zone";
        case OpKind::Transition:
            return "transition";
        case OpKind::Add:
            return "add";
        case OpKind::Edit:
            return "edit";
        case OpKind::Toggle:
            return "toggle";
        case OpKind::Delete:
            return "delete";
        case OpKind::KillArming:
            return "kill-arming";
        case OpKind::AppStart:
            return "app-start";
        case OpKind::KillService:
            return "kill-service";
        case OpKind::StartService:
            return "start-service";
        case OpKind::KillStart:
            return "kill-start";
        case OpKind::Fill:
            return "fill";
        case OpKind::Empty:
            return "empty";
        case OpKind::Reset:
            return "reset";
        case OpKind::Boot:
            return "boot";
        case OpKind::Pause:
            return "pause";
        case OpKind::Quiet:
            return "quiet";
    }
    return "?";
}

std::string Describe(const Op& op) {
    return std::string(KindName(op.kind)) + "(" + std::to_string(op.a) + "," +
           std::to_string(op.b) + "," + std::to_string(op.c) + ")";
}

// Episodes: after each quiet point the schedule changes a few times, then the clock and the
// faults have their turn, with a schedule change now and then, up to the next quiet point.
// (A change makes what was owed and is not yet applied unclear, so most of them come where
// nothing is owed.)
std::vector<Op> Generate(uint64_t seed, int steps, bool killStarts) {
    std::mt19937_64 rng(seed);
    struct Weighted {
        OpKind kind;
        int weight;
    };
    const std::vector<Weighted> changes = {{OpKind::Add, 5},
                                           {OpKind::Edit, 4},
                                           {OpKind::Toggle, 3},
                                           {OpKind::Delete, 2},
                                           {OpKind::KillArming, 2}};
    const std::vector<Weighted> events = {
        {OpKind::Forward, 30},
        {OpKind::Back, 7},
        {OpKind::Zone, 3},
        {OpKind::Transition, 1},
        {OpKind::Add, 1},
        {OpKind::Toggle, 1},
        {OpKind::KillArming, 1},
        {OpKind::AppStart, 2},
        {OpKind::KillService, 3},
        {OpKind::StartService, 4},
        {OpKind::KillStart, killStarts ? 5 : 0},
        {OpKind::Fill, 2},
        {OpKind::Empty, 3},
        {OpKind::Reset, 2},
        {OpKind::Boot, 1},
        {OpKind::Pause, 12},
    };
    auto draw = [&rng](const std::vector<Weighted>& table) {
        int total = 0;
        for (const Weighted& w : table) total += w.weight;
        int pick = static_cast<int>(rng() % static_cast<uint64_t>(total));
        for (const Weighted& w : table) {
            if (pick < w.weight) return w.kind;
            pick -= w.weight;
        }
        return OpKind::Pause;
    };
    auto op = [&rng](OpKind kind) {
        return Op{kind, static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()),
                  static_cast<uint32_t>(rng())};
    };
    constexpr int kEpisode = 24;
    std::vector<Op> ops;
    for (int i = 0; i < 3; ++i) ops.push_back(op(OpKind::Add));  // a schedule to begin with
    for (int step = 0; step < steps;) {
        const int burst = static_cast<int>(rng() % 4);
        for (int i = 0; i < burst && step < steps; ++i, ++step) ops.push_back(op(draw(changes)));
        for (int i = burst; i < kEpisode - 1 && step < steps; ++i, ++step) {
            ops.push_back(op(draw(events)));
        }
        ops.push_back(op(OpKind::Quiet));
        ++step;
    }
    return ops;
}

// ---- The model -------------------------------------------------------------------------

// One moment an entry fires at that the clock passed going forward.
struct Owed {
    uint32_t id = 0;
    FILETIME m{};
    bool must = false;
    size_t step = 0;       // the step it passed in
    int matched = -1;      // the history line it is matched to
    bool settled = false;  // checked at a quiet point
};

struct Applied {
    uint32_t id = 0;
    std::string at;
    size_t step = 0;  // the step it was seen in
};

bool Fires(const EngineItem& entry, FILETIME m) {
    if (entry.enabled == 0) return false;
    FILETIME next = belltide::NextOccurrence(entry, FILETIME{m.ticks - 1});
    return next == m;
}

const EngineItem* ById(const std::vector<EngineItem>& entries, uint32_t id) {
    for (const EngineItem& e : entries) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

// Every (id, moment) in (from, to] at which an entry of `entries` fires.
std::vector<std::pair<uint32_t, FILETIME>> MomentsIn(const std::vector<EngineItem>& entries,
                                                     FILETIME from, FILETIME to) {
    std::vector<std::pair<uint32_t, FILETIME>> found;
    for (const EngineItem& e : entries) {
        if (e.enabled == 0) continue;
        for (FILETIME t = from;;) {
            t = belltide::NextOccurrence(e, t);
            if (t == belltide::NoOccurrence || to < t) break;
            found.push_back({e.id, t});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& x, const auto& y) { return x.second < y.second; });
    return found;
}

// Kuhn's augmenting paths: whether every left vertex of `need` can be matched to a distinct
// right vertex over `edges` (left -> rights).
bool CoversAll(const std::vector<std::vector<int>>& edges, const std::vector<int>& need,
               int rights) {
    std::vector<int> owner(static_cast<size_t>(rights), -1);
    std::function<bool(int, std::vector<bool>&)> augment = [&](int left, std::vector<bool>& seen) {
        for (int right : edges[static_cast<size_t>(left)]) {
            if (seen[static_cast<size_t>(right)]) continue;
            seen[static_cast<size_t>(right)] = true;
            if (owner[static_cast<size_t>(right)] < 0 ||
                augment(owner[static_cast<size_t>(right)], seen)) {
                owner[static_cast<size_t>(right)] = left;
                return true;
            }
        }
        return false;
    };
    for (int left : need) {
        std::vector<bool> seen(static_cast<size_t>(rights), false);
        if (!augment(left, seen)) return false;
    }
    return true;
}

// ---- The handset's processes -----------------------------------------------------------

// ---- One run ----------------------------------------------------------------------------

struct Figures {
    int steps = 0, forward = 0, back = 0, zones = 0, transitions = 0, changes = 0;
    int serviceKills = 0, armingKills = 0, startKills = 0, fills = 0, resets = 0, quiets = 0;
    size_t owedMust = 0, owedMay = 0, applied = 0;
};

struct Outcome {
    bool ok = true;
    size_t step = 0;
    std::string why;
    Figures figures;
};

class Simulation {
  public:
    // What a failure leaves is kept in test-artifacts/whole-system-SEED`keptSuffix`.
    Simulation(uint64_t seed, bool killStarts, std::string keptSuffix)
        : seed_(seed),
          killStarts_(killStarts),
          keptSuffix_(std::move(keptSuffix)),
          phone_(Options()) {
        setenv("HANDSET_ROOT", phone_.root().c_str(), 1);
        folder_ = phone_.Host("Program Files/Belltide");
        if (EnvNumber("BELLTIDE_SIM_TRACED", 0) != 0) {
            for (const char* name : {"Belltide.dll", "BelltideUtil.exe"}) {
                fs::copy_file(std::string(BELLTIDE_BIN_DIR) + "/traced/" + name,
                              folder_ + "/" + name, fs::copy_options::overwrite_existing);
            }
        }
        mounted_ = MountClientFolder();
        handset::SetClockZone(0);
        handset::SetLocalClock(At(2031, 3, 3, 8, 0));  // a Monday
        EXPECT_EQ(phone_.Run({"boot"}).status, 0);     // the boot program arms the empty schedule
        StartService();
        reached_ = handset::GetLocalFileTimeReached();
    }
    ~Simulation() {
        service_.reset();
        ReapAll();
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
        unsetenv("HANDSET_ROOT");
    }

    Outcome Run(const std::vector<Op>& ops) {
        Outcome outcome;
        for (size_t i = 0; i < ops.size() && outcome.ok; ++i) {
            step_ = i;
            const FILETIME before = handset::GetLocalFileTimeReached();
            Do(ops[i]);
            Observe();
            int status = 0;
            if (service_ && service_->Ended(&status)) {
                failure_ =
                    "the notification service ended by itself, status " + std::to_string(status);
            }
            journal_.push_back(std::to_string(i) + " " + Describe(ops[i]) + ": " + Moment(before) +
                               " -> " + Moment(reached_));
            if (!failure_.empty() || !CheckApplied()) {
                outcome.ok = false;
                outcome.step = i;
                outcome.why = failure_ + "\n" + Evidence();
            }
            ++figures_.steps;
        }
        figures_.applied = applied_.size();
        for (const Owed& o : owed_) (o.must ? figures_.owedMust : figures_.owedMay)++;
        outcome.figures = figures_;
        return outcome;
    }

  private:
    // The last steps with the clock before and after each, and where the handset's log, the
    // profile history and the client folder's traces are kept.
    std::string Evidence() {
        std::string text = "  last steps (clock before -> after):";
        for (size_t i = journal_.size() > 16 ? journal_.size() - 16 : 0; i < journal_.size(); ++i) {
            text += "\n    " + journal_[i];
        }
        const std::string kept = std::string(BELLTIDE_BUILD_DIR) + "/test-artifacts/whole-system-" +
                                 std::to_string(seed_) + keptSuffix_;
        std::error_code error;
        fs::remove_all(kept, error);
        fs::create_directories(kept, error);
        fs::copy_file(phone_.root() + "/.handset/log", kept + "/log", error);
        fs::copy_file(phone_.root() + "/.handset/profile-history", kept + "/profile-history",
                      error);
        for (const auto& entry : fs::directory_iterator(folder_, error)) {
            if (entry.path().extension() == ".txt" || entry.path().extension() == ".tmp") {
                fs::copy_file(entry.path(), kept + "/" + entry.path().filename().string(), error);
            }
        }
        return text + "\n  kept in " + kept;
    }

    static handset::testing::InstalledHandsetOptions Options() {
        handset::testing::InstalledHandsetOptions options;
        options.packages = {"Belltide"};
        return options;
    }

    // The client folder on a small tmpfs of its own, so that filling it leaves the handset's
    // databases their room. Without the right to mount, the folder never fills.
    bool MountClientFolder() {
        std::string why;
        return handset::testing::MountSmallFolder(folder_, 512, &why);
    }

    // -- What the test does to the phone --

    void StartService() {
        if (!service_) service_ = std::make_unique<handset::testing::HandsetService>(phone_.root());
    }
    void KillService() {
        if (!service_) return;
        service_->Stop(SIGKILL);
        service_.reset();
        ++figures_.serviceKills;
    }
    bool SetClock(FILETIME local) {
        return phone_.Run({"clock", "set", Moment(local)}).status == 0;
    }
    std::vector<EngineItem> Enabled() const {
        std::vector<EngineItem> on;
        for (const EngineItem& e : schedule_) {
            if (e.enabled) on.push_back(e);
        }
        return on;
    }
    // The next n moments of the schedule after the clock.
    std::vector<FILETIME> NextMoments(size_t n) {
        std::vector<FILETIME> moments;
        for (const auto& [id, t] :
             MomentsIn(schedule_, reached_, FILETIME{reached_.ticks + 3 * kDay})) {
            if (moments.empty() || moments.back() != t) moments.push_back(t);
            if (moments.size() == n) break;
        }
        return moments;
    }
    void Forward(const Op& op) {
        ++figures_.forward;
        std::vector<FILETIME> next = NextMoments(6);
        uint64_t to = reached_.ticks + kMinute + op.b % (2 * kDay);
        const uint32_t mode = op.a % 4;
        if (mode == 0 && !next.empty()) {
            // A few seconds before it: the clock's own run passes it.
            to = next[0].ticks - (1 + op.b % 8) * kSecond;
        } else if (mode == 1 && !next.empty()) {
            to = next[0].ticks + (1 + op.b % 30) * kSecond;
        } else if (mode == 2 && next.size() >= 2) {
            const size_t k = 1 + op.c % (next.size() - 1);
            to = next[k].ticks + (1 + op.b % 50) * kSecond;
        }
        if (to <= reached_.ticks) return;
        SetClock(FILETIME{to});
    }
    void Back(const Op& op) {
        ++figures_.back;
        uint64_t span = (1 + op.b % 20) * kSecond;
        if (op.a % 3 == 1 && lastPassed_.ticks != 0 && lastPassed_ < reached_) {
            span = reached_.ticks - lastPassed_.ticks + (1 + op.b % 10) * kSecond;
        } else if (op.a % 3 == 2) {
            span = kHour + op.b % (2 * kDay);
        }
        SetClock(FILETIME{reached_.ticks - span});
    }
    void Zone(const Op& op) {
        ++figures_.zones;
        static const char* kZones[] = {"+00:00", "+01:00", "+02:00", "-03:00", "Europe/Berlin"};
        phone_.Run({"clock", "zone", kZones[op.a % 5]});
    }
    // The zone's next daylight-saving transition, run through by the clock itself.
    void Transition() {
        ++figures_.transitions;
        phone_.Run({"clock", "zone", "Europe/Berlin"});
        Observe();
        handset::ZoneRef berlin{"Europe/Berlin", 0};
        FILETIME transition{};
        if (!handset::ZoneNextTransition(berlin, handset::GetUtcFileTime(), &transition)) return;
        FILETIME local{};
        handset::ZoneUtcToLocal(berlin, FILETIME{transition.ticks - 3 * kSecond}, &local);
        SetClock(local);
        Observe();
        handset::testing::Eventually(
            [&] { return transition.ticks + kSecond / 2 < handset::GetUtcFileTime().ticks; },
            std::chrono::seconds(10), std::chrono::milliseconds(50));
    }

    // The schedule as the application saves it (the file replaced whole), then its re-arm.
    bool Save(const std::vector<EngineItem>& entries) {
        if (!WriteSchedule(kClientFolder, entries)) return false;  // a full folder: not saved
        schedule_ = entries;
        ++changes_;
        ++figures_.changes;
        return true;
    }
    void ReArm() {
        handset::testing::RunProgram(ENGINE_CALLER, {std::string(kLibraryPath) + "|1|0"},
                                     {{"HANDSET_ROOT", phone_.root()}});
        Observe();
        if (!full_) impaired_ = false;
    }
    EngineItem NewEntry(const Op& op) {
        EngineItem e;
        e.id = nextId_++;
        e.payload = ProfilePayload("P" + std::to_string(e.id));
        ShapeEntry(&e, op.b, op.c);
        return e;
    }
    // A weekly entry on some days at a minute of the day, or a once entry within two days.
    void ShapeEntry(EngineItem* e, uint32_t b, uint32_t c) {
        const uint64_t ahead = kMinute * (1 + b % (2 * 24 * 60));
        const uint64_t at = (reached_.ticks + ahead) / kMinute * kMinute;
        if (c % 4 == 0) {
            e->kind = belltide::OCCURS_ONCE;
            e->dateTime = FILETIME{at};
        } else {
            e->kind = belltide::OCCURS_WEEKLY;
            e->daysOfWeek = 1 + (c >> 3) % 0x7F;
            e->dateTime = FILETIME{At(2026, 3, 2, 0, 0).ticks + at % kDay};
        }
    }
    void Change(const Op& op) {
        std::vector<EngineItem> next = schedule_;
        const size_t n = next.size();
        switch (op.kind) {
            case OpKind::Add:
                if (n >= kMaxEntries) return Change({OpKind::Edit, op.a, op.b, op.c});
                next.push_back(NewEntry(op));
                break;
            case OpKind::Edit:
                if (n == 0) return;
                ShapeEntry(&next[op.a % n], op.b, op.c);
                break;
            case OpKind::Toggle:
                if (n == 0) return;
                next[op.a % n].enabled = next[op.a % n].enabled ? 0 : 1;
                break;
            case OpKind::Delete:
                if (n == 0) return;
                next.erase(next.begin() + static_cast<long>(op.a % n));
                break;
            default:
                return;
        }
        if (Save(next)) ReArm();
    }
    // A change whose re-arm is killed at a random instant: whatever it left, the next re-arm
    // of any kind arms the schedule.
    void KillArming(const Op& op) {
        std::vector<EngineItem> next = schedule_;
        if (next.size() < kMaxEntries) next.push_back(NewEntry(op));
        if (!Save(next)) return;
        ++figures_.armingKills;
        impaired_ = true;
        handset::testing::StartAndKillGroup({ENGINE_CALLER, std::string(kLibraryPath) + "|1|0"},
                                            std::chrono::microseconds(op.b % 60'000));
    }
    // The programs the service starts: the switcher, and the profile utility it starts.
    void KillStart(const Op& op) {
        static const char* kPrograms[] = {"switcher", "utility"};
        const std::string program =
            op.a % 2 == 0 ? folder_ + "/BelltideUtil.exe" : phone_.Host("Windows/autoprof.exe");
        // One kill, at a random instant of the first one seen within a while (they live for
        // milliseconds): the delay is the moment, counted from when it is seen.
        const auto until = Clock::now() + std::chrono::milliseconds(400);
        const auto delay = std::chrono::microseconds(op.b % 20'000);
        do {
            std::vector<pid_t> running = ProcessesOf(program, phone_.root());
            if (!running.empty()) {
                std::this_thread::sleep_for(delay);
                const pid_t victim = running[op.c % running.size()];
                // The service starts again what it started; a switcher the boot program
                // started (or the utility of one) nobody does: until the application's next
                // re-arm, what it would have armed is not owed.
                const pid_t switcher = op.a % 2 == 0 ? victim : ParentOf(victim);
                const bool supervised = service_ && ParentOf(switcher) == service_->pid();
                if (kill(victim, SIGKILL) == 0) {
                    if (!supervised) impaired_ = true;
                    ++figures_.startKills;
                    killed_.push_back(std::string(kPrograms[op.a % 2]) + "@" +
                                      std::to_string(step_));
                }
                break;
            }
            Observe();
        } while (Clock::now() < until);
    }
    void Fill() {
        if (!mounted_ || full_) return;
        ++figures_.fills;
        handset::testing::FillFileSystem(folder_ + "/filler");
        full_ = true;
        impaired_ = true;
    }
    void Empty() {
        if (!full_) return;
        std::error_code error;
        fs::remove(folder_ + "/filler", error);
        full_ = false;
    }
    // An operation that asks for a re-arm: the service or the boot program runs it in its own
    // time, so what passes meanwhile is judged as before it; only a re-arm the test ran to its
    // end (the application's) repairs a killed arming or a full folder.
    void TriggerAsked() { Observe(); }

    void Do(const Op& op) {
        Observe();
        switch (op.kind) {
            case OpKind::Forward:
                Forward(op);
                TriggerAsked();
                break;
            case OpKind::Back:
                Back(op);
                TriggerAsked();
                break;
            case OpKind::Zone:
                Zone(op);
                TriggerAsked();
                break;
            case OpKind::Transition:
                Transition();
                TriggerAsked();
                break;
            case OpKind::Add:
            case OpKind::Edit:
            case OpKind::Toggle:
            case OpKind::Delete:
                Change(op);
                break;
            case OpKind::KillArming:
                KillArming(op);
                break;
            case OpKind::AppStart:
                ReArm();
                break;
            case OpKind::KillService:
                KillService();
                break;
            case OpKind::StartService:
                StartService();
                break;
            case OpKind::KillStart:
                if (killStarts_) KillStart(op);
                break;
            case OpKind::Fill:
                Fill();
                break;
            case OpKind::Empty:
                Empty();
                break;
            case OpKind::Reset:
                ++figures_.resets;
                phone_.Run({"reset"});
                TriggerAsked();
                break;
            case OpKind::Boot:
                phone_.Run({"boot"});
                TriggerAsked();
                break;
            case OpKind::Pause:
                std::this_thread::sleep_for(std::chrono::milliseconds(op.a % 600));
                break;
            case OpKind::Quiet:
                Quiet();
                break;
        }
    }

    // -- The model --

    // What the clock passed since it was last looked at, with the schedule as it stood: a
    // change made in between (`changedFrom` the schedule before) leaves its moments unclear.
    void Observe() {
        const FILETIME now = handset::GetLocalFileTimeReached();
        if (now < reached_) {
            // Back: what was passed and not yet applied need not be applied now; its passing
            // again may apply it once more.
            for (Owed& o : owed_) {
                if (now < o.m && !o.settled) o.must = false;
            }
        } else if (reached_ < now) {
            std::vector<EngineItem> both = schedule_;
            for (const EngineItem& e : observedSchedule_) {
                if (!ById(both, e.id)) both.push_back(e);
            }
            for (const auto& [id, m] : MomentsIn(both, reached_, now)) {
                const EngineItem* before = ById(observedSchedule_, id);
                const EngineItem* after = ById(schedule_, id);
                const bool heldBefore = before && Fires(*before, m);
                const bool heldAfter = after && Fires(*after, m);
                if (!heldBefore && !heldAfter) continue;
                const bool again = passed_.count({id, m.ticks}) != 0;
                passed_.insert({id, m.ticks});
                const bool must = heldBefore && heldAfter && !again && !impaired_;
                owed_.push_back({id, m, must, step_});
                lastPassed_ = std::max(lastPassed_, m);
            }
        }
        // A change since the last look leaves what was owed and is not applied yet unclear:
        // the engine checks each moment against the schedule when it applies it, and catches
        // up no further than the schedule it armed.
        if (changes_ != observedChanges_) {
            for (Owed& o : owed_) {
                if (!o.settled) o.must = false;
            }
            observedSchedule_ = schedule_;
            observedChanges_ = changes_;
        }
        if (impaired_) {
            for (Owed& o : owed_) {
                if (!o.settled) o.must = false;
            }
        }
        if (reached_ < now) LeaveWhatIsTooOld(now);
        reached_ = now;
        ReadHistory();
        ReapAll();
    }

    // A run catches up the moments of the last week, the newest 32 of them; what the clock
    // left further behind before it was applied need not be.
    void LeaveWhatIsTooOld(FILETIME now) {
        const uint64_t window = kCatchUpDays * kDay;
        std::set<uint64_t> recent;
        for (Owed& o : owed_) {
            if (o.settled) continue;
            if (o.m.ticks + window < now.ticks) {
                o.must = false;
            } else {
                recent.insert(o.m.ticks);
            }
        }
        while (recent.size() > kCatchUpMoments) recent.erase(recent.begin());
        for (Owed& o : owed_) {
            if (!o.settled && recent.count(o.m.ticks) == 0) o.must = false;
        }
    }

    void ReadHistory() {
        std::ifstream in(phone_.root() + "/.handset/profile-history");
        std::string line;
        size_t index = 0;
        while (std::getline(in, line)) {
            if (index++ < applied_.size()) continue;
            const size_t tab = line.find('\t');
            if (tab == std::string::npos || line.compare(tab + 1, 1, "P") != 0) {
                failure_ = "a profile no entry holds was applied: " + line;
                return;
            }
            applied_.push_back({static_cast<uint32_t>(std::stoul(line.substr(tab + 2))),
                                line.substr(0, tab), step_});
        }
    }

    // Whether each of `need` can be matched to a distinct one of `among`, where a history line
    // may stand for a moment that passed no later than the step it was seen in.
    bool Matched(const std::vector<int>& need, const std::vector<int>& among, bool needLines) {
        std::vector<std::vector<int>> edges(need.size());
        std::vector<int> all;
        for (size_t l = 0; l < need.size(); ++l) {
            all.push_back(int(l));
            for (size_t r = 0; r < among.size(); ++r) {
                const Owed& owed = owed_[size_t(needLines ? among[r] : need[l])];
                const Applied& line = applied_[size_t(needLines ? need[l] : among[r])];
                if (owed.step <= line.step) edges[l].push_back(int(r));
            }
        }
        return CoversAll(edges, all, int(among.size()));
    }

    // Every history line matches a distinct moment its entry was owed or may have been.
    bool CheckApplied() {
        if (!failure_.empty()) return false;
        std::map<uint32_t, std::vector<int>> lines, moments;
        for (size_t i = 0; i < applied_.size(); ++i) lines[applied_[i].id].push_back(int(i));
        for (size_t i = 0; i < owed_.size(); ++i) moments[owed_[i].id].push_back(int(i));
        for (const auto& [id, mine] : lines) {
            if (!Matched(mine, moments[id], /*needLines=*/true)) {
                failure_ = "entry " + std::to_string(id) + " applied " +
                           std::to_string(mine.size()) + " times, more than the " +
                           std::to_string(moments[id].size()) +
                           " moments it was owed or may have been\n" + Story(id);
                return false;
            }
        }
        return true;
    }

    // Every owed moment matches a distinct history line of its entry.
    bool OwedAreApplied(std::string* why) {
        std::map<uint32_t, std::vector<int>> lines, musts;
        for (size_t i = 0; i < applied_.size(); ++i) lines[applied_[i].id].push_back(int(i));
        for (size_t i = 0; i < owed_.size(); ++i) {
            if (owed_[i].must) musts[owed_[i].id].push_back(int(i));
        }
        for (const auto& [id, mine] : musts) {
            if (!Matched(mine, lines[id], /*needLines=*/false)) {
                *why = "entry " + std::to_string(id) + " was owed " + std::to_string(mine.size()) +
                       " moments, applied " + std::to_string(lines[id].size()) + " times\n" +
                       Story(id);
                return false;
            }
        }
        return true;
    }

    std::string Story(uint32_t id) const {
        std::string text = "  owed (step, moment, must):";
        for (const Owed& o : owed_) {
            if (o.id == id) {
                text += "\n    " + std::to_string(o.step) + " " + Moment(o.m) +
                        (o.must ? " must" : " may");
            }
        }
        text += "\n  applied (step, at):";
        for (const Applied& a : applied_) {
            if (a.id == id) text += "\n    " + std::to_string(a.step) + " " + a.at;
        }
        return text;
    }

    // -- Quiet points --

    bool NothingRuns() {
        const std::string root = phone_.root();
        return ProcessesOf(folder_ + "/BelltideUtil.exe", root).empty() &&
               ProcessesOf(phone_.Host("Windows/autoprof.exe"), root).empty() &&
               ProcessesOf(phone_.Host("Windows/TickworkCheck.exe"), root).empty();
    }
    bool NothingDue() {
        for (const auto& n : NotificationsStarting(kSwitcherPath)) {
            FILETIME at{};
            if (n.type == handset::kTriggerTime && handset::SystemTimeToFileTime(n.start, &at) &&
                !(reached_ < at)) {
                return false;
            }
        }
        return true;
    }
    // What is armed, as the moment and the ids of the next switch, against a fresh run's.
    std::string Armed(bool upcoming) {
        std::vector<std::string> args{"schedule", std::string(kClientFolder) + "storage.dat",
                                      upcoming ? "--upcoming" : "--armed"};
        if (upcoming) args.push_back("1");
        args.push_back("--json");
        auto shown = phone_.Run(args);
        Json json;
        std::string error;
        if (shown.status != 0 || !Json::Parse(shown.out, &json, &error)) {
            return "unreadable: " + shown.out + shown.err;
        }
        const Json& next = upcoming ? json["upcoming"][0] : json["next_switch"];
        if (next.IsNull()) return "none";
        std::string text = next["at"].text();
        for (const Json& entry : next["entries"].items()) {
            text += " " + std::to_string(entry["id"].integer());
        }
        return text;
    }

    void Quiet() {
        ++figures_.quiets;
        StartService();
        if (full_) Empty();
        if (impaired_) ReArm();  // the application's next start re-arms
        std::string why;
        const bool settled = handset::testing::Eventually(
            [&] {
                Observe();
                return failure_.empty() && NothingRuns() && NothingDue() && OwedAreApplied(&why);
            },
            std::chrono::seconds(90), std::chrono::milliseconds(50));
        if (!failure_.empty()) return;
        if (!settled) {
            OwedAreApplied(&why);
            failure_ = "not quiet within 90 s: " + why +
                       (NothingRuns() ? "" : "\n  still running") +
                       (NothingDue() ? "" : "\n  a due notification waits");
            return;
        }
        // Within a bound of quiet, armed as a fresh run arms (moments may still pass).
        std::string armed, fresh;
        const bool same = handset::testing::Eventually(
            [&] {
                Observe();
                armed = Armed(false);
                fresh = Armed(true);
                return armed == fresh;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(100));
        if (!same) {
            failure_ = "armed " + armed + ", a fresh run arms " + fresh;
            return;
        }
        for (Owed& o : owed_) o.settled = true;
    }

    // The orphans of the handset's processes become this process's children (the subreaper):
    // they are reaped as they end, all but the service, which is waited for when it stops.
    void ReapAll() {
        for (;;) {
            siginfo_t info{};
            if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
                return;
            }
            if (service_ && info.si_pid == service_->pid()) return;
            waitpid(info.si_pid, nullptr, 0);
        }
    }

    uint64_t seed_;
    bool killStarts_;
    std::string keptSuffix_;
    handset::testing::Subreaper subreaper_;
    handset::testing::InstalledHandset phone_;
    std::string folder_;
    bool mounted_ = false;
    bool full_ = false;
    bool impaired_ = false;
    std::unique_ptr<handset::testing::HandsetService> service_;
    std::vector<EngineItem> schedule_, observedSchedule_;
    uint32_t nextId_ = 1;
    int changes_ = 0, observedChanges_ = 0;
    FILETIME reached_{}, lastPassed_{};
    std::set<std::pair<uint32_t, uint64_t>> passed_;
    std::vector<Owed> owed_;
    std::vector<Applied> applied_;
    std::vector<std::string> killed_;
    std::vector<std::string> journal_;
    size_t step_ = 0;
    std::string failure_;
    Figures figures_;
};

Outcome RunOnce(uint64_t seed, bool killStarts, const std::vector<Op>& ops,
                const std::string& keptSuffix) {
    Simulation simulation(seed, killStarts, keptSuffix);
    return simulation.Run(ops);
}

// What kind of failure a text tells ("not quiet within", "entry N applied", "armed"...): a
// shorter sequence that fails otherwise is another fault, not this one shortened.
std::string KindOf(const std::string& why) {
    return why.substr(0, why.find_first_of("0123456789:"));
}

// Shortens a failing sequence to the fewest operations that still fail (removing chunks, then
// single operations), for at most `budget`. A failure that depends on timing may not come back
// on every try; what is printed is the shortest sequence that failed the same way, with what
// it said (its evidence kept beside the first failure's, which stays as it was).
std::vector<Op> Shorten(uint64_t seed, bool killStarts, std::vector<Op> ops,
                        const std::string& kind, std::chrono::seconds budget, std::string* said) {
    const auto until = Clock::now() + budget;
    auto fails = [&](const std::vector<Op>& candidate) {
        std::vector<Op> withEnd = candidate;
        if (withEnd.empty() || withEnd.back().kind != OpKind::Quiet) {
            withEnd.push_back({OpKind::Quiet, 0, 0, 0});
        }
        const Outcome outcome = RunOnce(seed, killStarts, withEnd, "-shortened");
        if (outcome.ok || KindOf(outcome.why) != kind) return false;
        *said = outcome.why;
        return true;
    };
    size_t chunk = std::max<size_t>(1, ops.size() / 2);
    while (chunk >= 1 && Clock::now() < until) {
        bool removed = false;
        for (size_t from = 0; from < ops.size() && Clock::now() < until;) {
            std::vector<Op> candidate;
            for (size_t i = 0; i < ops.size(); ++i) {
                if (i < from || i >= from + chunk) candidate.push_back(ops[i]);
            }
            if (!candidate.empty() && fails(candidate)) {
                ops = candidate;
                removed = true;
            } else {
                from += chunk;
            }
        }
        if (!removed) {
            if (chunk == 1) break;
            chunk /= 2;
        }
    }
    return ops;
}

TEST(WholeSystem, WhatWasScheduledHappensAgainstTheModel) {
    const int steps = static_cast<int>(EnvNumber("BELLTIDE_SIM_STEPS", 400));
    // A fixed sequence unless told otherwise: a long run picks its own seeds.
    const uint64_t seed = static_cast<uint64_t>(EnvNumber("BELLTIDE_FAULT_SEED", 20261218));
    const bool killStarts = EnvNumber("BELLTIDE_SIM_KILL_STARTS", 1) != 0;
    std::printf("[ seed ] BELLTIDE_FAULT_SEED=%llu BELLTIDE_SIM_STEPS=%d%s\n",
                static_cast<unsigned long long>(seed), steps,
                killStarts ? "" : " BELLTIDE_SIM_KILL_STARTS=0");
    std::fflush(stdout);
    const std::vector<Op> ops = Generate(seed, steps, killStarts);
    const auto started = Clock::now();
    const Outcome outcome = RunOnce(seed, killStarts, ops, "");
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    const Figures& f = outcome.figures;
    std::printf(
        "[ counts ] %d steps in %lld s: %d forward and %d back jumps, %d zone changes, %d "
        "transitions, %d schedule changes, %d service kills, %d arming kills, %d start kills, "
        "%d fills, %d resets, %d quiet points; %zu moments owed, %zu that may be, %zu applied\n",
        f.steps, static_cast<long long>(seconds), f.forward, f.back, f.zones, f.transitions,
        f.changes, f.serviceKills, f.armingKills, f.startKills, f.fills, f.resets, f.quiets,
        f.owedMust, f.owedMay, f.applied);
    // The processes the shortening forks must not print this buffer again.
    std::fflush(stdout);
    if (outcome.ok) return;
    std::vector<Op> failing(ops.begin(), ops.begin() + static_cast<long>(outcome.step) + 1);
    std::string story = "step " + std::to_string(outcome.step) + ": " + outcome.why + "\n";
    std::string said;
    const std::vector<Op> shortest =
        Shorten(seed, killStarts, failing, KindOf(outcome.why),
                std::chrono::seconds(EnvNumber("BELLTIDE_SIM_SHRINK_SECONDS", 150)), &said);
    story += "shortest failing sequence (" + std::to_string(shortest.size()) + " of " +
             std::to_string(failing.size()) + " operations):";
    for (const Op& op : shortest) story += " " + Describe(op);
    if (!said.empty()) story += "\nit failed so: " + said;
    ADD_FAILURE() << story;
}

}  // namespace
}  // namespace tickwork::testing
