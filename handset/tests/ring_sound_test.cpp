// A call rung in the handset's window reaches the computer's sound server: recorded from the
// sink's monitor of a sound server of the test's own, a Normal ring is heard at the loudness
// the call itself reports, and a Silent one is not heard at all.
#include <gtest/gtest.h>

#include <cmath>

#include "handset/tests/cli_harness.h"
#include "platform/sound/wav.h"
#include "testing/screen_driver.h"
#include "testing/sound_server.h"

namespace handset::testing {
namespace {

// The control gallery in a window on the handset, with the sound server's environment.
class WindowedScreen {
  public:
    WindowedScreen(const InstalledHandset& phone, const SoundServer& server)
        : phone_(phone), screen_(phone.root()) {
        EnvChanges env = server.ClientEnvironment();
        env["HANDSET_ROOT"] = phone.root();
        env["HANDSET_SCREEN"] = "window";
        pid_ = sound_detail::Spawn({std::string(BELLTIDE_BIN_DIR) + "/uigallery"}, env,
                                   phone.folder() + "/gallery.log");
        answers_ = pid_ > 0 && Eventually([&] { return screen_.Answers(); },
                                          std::chrono::seconds(30), std::chrono::milliseconds(50));
    }
    ~WindowedScreen() {
        phone_.Run({"key", "F2"});  // the gallery's Exit
        sound_detail::Stop(pid_, std::chrono::seconds(20));
    }
    bool answers() const { return answers_; }
    std::string Log() const { return ReadFile(phone_.folder() + "/gallery.log"); }

  private:
    const InstalledHandset& phone_;
    ScreenDriver screen_;
    pid_t pid_ = -1;
    bool answers_ = false;
};

class RingSoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
        ASSERT_TRUE(server_.started());
    }
    RunResult Handset(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--root", phone_.root()});
        return RunHandset(std::move(args), server_.ClientEnvironment());
    }
    // What the sink played while the profile's call rang, and the call's own report.
    std::vector<int16_t> RingAndListen(const std::string& profile, RunResult* call) {
        EXPECT_EQ(Handset({"start", "--wait", "\\Windows\\autoprof.exe", "-s", profile}).status, 0);
        SoundServer::Recorder recorder(server_, phone_.folder() + "/" + profile + ".raw");
        EXPECT_TRUE(recorder.Listening());
        const size_t before = recorder.Bytes();
        *call = Handset({"call", "--seconds", "2", "--record",
                         phone_.folder() + "/" + profile + ".wav", "--json"});
        // However late the monitor delivers, the recording spans the whole call.
        EXPECT_TRUE(recorder.Covered(before, 2.5));
        return recorder.Stop();
    }

    SoundServer server_;
    InstalledHandset phone_;
};

TEST_F(RingSoundTest, ANormalRingIsHeardAndASilentOneIsNot) {
    WindowedScreen screen(phone_, server_);
    ASSERT_TRUE(screen.answers()) << screen.Log();

    RunResult normal;
    const std::vector<int16_t> heard = RingAndListen("Normal", &normal);
    ASSERT_EQ(normal.status, 0) << normal.err;
    EXPECT_EQ(Members(normal.out, {"shown", "sound", "ended"}),
              "shown=window sound=server ended=over");
    // The sink's monitor carries the ring at the loudness the recording of it has: nothing
    // was lost or added on the way (the server's resampling aside).
    Pcm recorded;
    std::string why;
    ASSERT_TRUE(DecodeWav(ReadFile(phone_.folder() + "/Normal.wav"), &recorded, &why)) << why;
    const double played = Rms(recorded.samples);
    ASSERT_GT(played, 0.01);
    ASSERT_GT(heard.size(), 2 * 22050u);
    // Only the part of the recording where the ring sounds: the loudest second of it.
    double loudest = 0;
    for (size_t start = 0; start + 22050 <= heard.size(); start += 2205) {
        loudest = std::max(loudest, Rms(std::vector<int16_t>(heard.begin() + long(start),
                                                             heard.begin() + long(start + 22050))));
    }
    EXPECT_GT(loudest, played * 0.5) << "the sink heard the ring";
    EXPECT_LT(loudest, played * 2.0);

    RunResult silent;
    const std::vector<int16_t> quiet = RingAndListen("Silent", &silent);
    ASSERT_EQ(silent.status, 0) << silent.err;
    EXPECT_EQ(Members(silent.out, {"shown", "sound", "ended"}),
              "shown=window sound=silent ended=over");
    ASSERT_GT(quiet.size(), 2 * 22050u);
    EXPECT_LT(Rms(quiet), 0.0005) << "nothing reached the sink";
}

}  // namespace
}  // namespace handset::testing
