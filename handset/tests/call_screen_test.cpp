// handset call with the application on the handset's (off-screen) screen: the call shows over
// it and takes its keys until Back or the call's end, the recording holds exactly what the
// call played, and the application is as it was afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <future>

#include "handset/tests/cli_harness.h"
#include "platform/sound/wav.h"
#include "testing/app_screen_support.h"

namespace handset::testing {
namespace {

using belltide::apptest::AppHandset;

constexpr uint32_t kCallMarkBlue = 0x1E50C8;  // the ringing or vibrating phone on the call

Pcm ReadWav(const std::string& path) {
    Pcm pcm;
    std::string why;
    EXPECT_TRUE(DecodeWav(ReadFile(path), &pcm, &why)) << path << ": " << why;
    return pcm;
}

// Counts exact color matches only; the first test checks that the program's own screen has none,
// so a count above 0 means the call is drawn.
size_t MarkPixels(const Surface& s) {
    return size_t(std::count(s.pixels.begin(), s.pixels.end(), kCallMarkBlue));
}

// The whole ring of the profile as a call nobody sees records it: what a call that rang out
// must have played.
std::vector<int16_t> WholeRing(const std::string& profile, int seconds) {
    // A handset of its own, with no program on a screen, so the call ends as "unshown" and phone_
    // keeps its profile and its picture.
    InstalledHandset unseen;
    EXPECT_EQ(unseen.Run({"start", "--wait", "\\Windows\\autoprof.exe", "-s", profile}).status, 0);
    const std::string wav = unseen.folder() + "/whole.wav";
    RunResult call = unseen.Run({"call", "--seconds", std::to_string(seconds), "--record", wav});
    EXPECT_NE(call.out.find("ended: unshown"), std::string::npos) << call.out << call.err;
    return ReadWav(wav).samples;
}

// Each test starts the application, keeps its picture in before_, and runs the call on a second
// thread while the test's thread looks at the screen and presses keys. The future is local to the
// test, so phone_ outlives it; its destructor waits for the command, so after a failed assertion
// the test still lasts until the call ends.
class CallOnScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(phone_.Start());
        before_ = phone_.Shot();
    }
    // The handset command in the background, e.g. a call that rings while the test looks.
    std::future<RunResult> Background(std::vector<std::string> args) {
        // The async policy starts the command at once; a deferred one would not run before get(),
        // and CallShows() would wait in vain. The arguments are captured by value because the
        // parameter is gone when this function returns.
        return std::async(std::launch::async, [this, args] { return phone_.Handset(args); });
    }
    bool CallShows() {
        // Polls because the command needs time to start; a test presses keys or sends signals only
        // after this holds, so they reach a call that is on the screen.
        return Eventually([&] { return MarkPixels(phone_.Shot()) > 20; }, std::chrono::seconds(30),
                          std::chrono::milliseconds(50));
    }
    // Beside the handset, in the test's own folder.
    std::string Wav(const std::string& name) const { return phone_.root() + "/../" + name; }

    AppHandset phone_;
    Surface before_;
};

TEST_F(CallOnScreen, ShowsOverTheProgramAndRingsItsWholeTime) {
    ASSERT_EQ(MarkPixels(before_), 0u);
    const std::string wav = Wav("normal.wav");
    auto call =
        Background({"call", "--from", "555 0100", "--seconds", "2", "--record", wav, "--json"});
    ASSERT_TRUE(CallShows());
    belltide::apptest::SaveArtifact(phone_.Shot(), "call_ringing");
    RunResult done = call.get();
    ASSERT_EQ(done.status, 0) << done.err;
    // Two seconds at 22050 frames a second make the 44100 frames.
    EXPECT_EQ(Members(done.out, {"from", "profile", "shown", "sound", "ended", "frames"}),
              "from=555 0100 profile=Normal shown=offscreen sound=unheard ended=over frames=44100");
    EXPECT_EQ(ReadWav(wav).samples, WholeRing("Normal", 2));
    EXPECT_TRUE(belltide::apptest::SameBesideTheStatus(phone_.Shot(), before_))
        << "the program is back as it was";
}

TEST_F(CallOnScreen, BackDismissesItAndTheKeysWentToTheCallMeanwhile) {
    const std::string wav = Wav("dismissed.wav");
    // Thirty seconds leave time to press keys and go Back; a call that ran out would end as "over"
    // instead of "back".
    auto call = Background({"call", "--seconds", "30", "--record", wav});
    ASSERT_TRUE(CallShows());
    // The program's menu key opens nothing while the call is on the screen.
    phone_.Keys({"F2", "Down"});
    EXPECT_GT(MarkPixels(phone_.Shot()), 20u);
    phone_.Keys({"Back"});
    RunResult done = call.get();
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.out.find("ended: back"), std::string::npos) << done.out;
    const std::vector<int16_t> played = ReadWav(wav).samples;
    const std::vector<int16_t> whole = WholeRing("Normal", 30);
    ASSERT_GT(played.size(), 0u);
    // Must stop the test on failure: std::equal below reads played.size() samples from whole,
    // which would run past its end if the recording were the longer one.
    ASSERT_LT(played.size(), whole.size());
    EXPECT_TRUE(std::equal(played.begin(), played.end(), whole.begin()))
        << "what played is the start of the ring";
    EXPECT_TRUE(belltide::apptest::SameBesideTheStatus(phone_.Shot(), before_))
        << "the keys pressed during the call did nothing beneath it";
}

TEST_F(CallOnScreen, AVibratingProfileShowsItsMarkAndRecordsSilence) {
    // The ringing picture under Normal is the reference for the vibrating one. get() waits for
    // this call to end before the profile changes, so the second call is not refused as a call
    // during a call.
    auto normal = Background({"call", "--seconds", "1"});
    ASSERT_TRUE(CallShows());
    const Surface ringing = phone_.Shot();
    ASSERT_EQ(normal.get().status, 0);
    ASSERT_EQ(
        phone_.Handset({"start", "--wait", "\\Windows\\autoprof.exe", "-s", "Meeting"}).status, 0);
    const std::string wav = Wav("meeting.wav");
    auto meeting = Background({"call", "--seconds", "1", "--record", wav, "--json"});
    ASSERT_TRUE(CallShows());
    const Surface vibrating = phone_.Shot();
    belltide::apptest::SaveArtifact(vibrating, "call_vibrating");
    EXPECT_FALSE(belltide::apptest::SameBesideTheStatus(vibrating, ringing));
    RunResult done = meeting.get();
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(Members(done.out, {"volume", "vibrate", "shown", "sound"}),
              "volume=0 vibrate=true shown=offscreen sound=silent");
    const Pcm silence = ReadWav(wav);
    // Silence is recorded at full length: one second is 22050 frames, as for a ring that sounds.
    // The RMS is 0.0 only when the samples are all zero.
    EXPECT_EQ(silence.Frames(), 22050u);
    EXPECT_EQ(Rms(silence.samples), 0.0);
}

TEST_F(CallOnScreen, ASecondCallWhileOneRingsIsRefused) {
    // Rings far longer than the second command needs, so the two calls overlap.
    auto first = Background({"call", "--seconds", "30"});
    ASSERT_TRUE(CallShows());
    RunResult second = phone_.Handset({"call", "--seconds", "1"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("a call is ringing already"), std::string::npos) << second.err;
    // The refused call must leave the first one in place: it still takes Back and ends with status
    // 0.
    phone_.Keys({"Back"});
    EXPECT_EQ(first.get().status, 0);
}

TEST_F(CallOnScreen, StoppingTheCommandHangsUpAndKeepsWhatPlayed) {
    const std::string wav = Wav("hung_up.wav");
    const std::string out = Wav("hung_up.out");
    // Forks directly instead of using Background(), because the test needs the process id to send
    // the signal to.
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        const std::string program = HandsetProgram();
        execl(program.c_str(), program.c_str(), "--root", phone_.root().c_str(), "call",
              "--seconds", "30", "--record", wav.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves without running the test program's exit
        // handlers in the child, and 127 then fails the status check below.
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(CallShows());
    kill(pid, SIGINT);
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the command runs and its pid once it has ended, so a
    // command that ignores the signal fails the test after 30 seconds instead of blocking it.
    // status is filled in only by the successful call.
    ASSERT_TRUE(Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                           std::chrono::seconds(30), std::chrono::milliseconds(20)));
    EXPECT_EQ(ExitStatus(status), 0);
    EXPECT_NE(ReadFile(out).find("ended: hung_up"), std::string::npos) << ReadFile(out);
    const size_t frames = ReadWav(wav).Frames();
    EXPECT_GT(frames, 0u);
    // The full ring would be 30 * 22050 = 661500 frames; fewer show that the signal cut it short,
    // and a readable file shows that the recording was still completed.
    EXPECT_LT(frames, 30u * 22050u);
    EXPECT_TRUE(Eventually([&] { return MarkPixels(phone_.Shot()) == 0; }, std::chrono::seconds(30),
                           std::chrono::milliseconds(50)));
}

}  // namespace
}  // namespace handset::testing
