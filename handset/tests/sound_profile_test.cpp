// The profiles' sound settings: what "handset create" gives each standard profile and the
// ring tone it ships, how "handset profile" shows them, and "profile set", which changes
// exactly one value or, for bad input, nothing at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "handset/tests/cli_harness.h"
#include "platform/registry/registry.h"
#include "platform/sound/wav.h"

namespace handset::testing {
namespace {

// GoogleTest builds a new fixture for each test, so phone_ is a fresh handset and what one test
// writes does not reach the next. The environment variable is there for the registry calls some
// tests make directly in this process, which have to reach the same handset as the commands run
// through phone_.
class SoundProfileTest : public ::testing::Test {
  protected:
    // SetUp runs after phone_ is constructed, so the root is already known here. The last
    // argument, 1, replaces a HANDSET_ROOT inherited from the caller's shell.
    void SetUp() override { setenv("HANDSET_ROOT", phone_.root().c_str(), 1); }
    // The variable belongs to the whole process. TearDown runs before phone_ is destroyed, so the
    // variable does not outlive the handset it names.
    void TearDown() override { unsetenv("HANDSET_ROOT"); }

    // Every value of every profile, as text: what "nothing changed" compares.
    std::string Registry() const { return phone_.Run({"registry", "--json"}).out; }

    InstalledHandset phone_;
};

TEST_F(SoundProfileTest, CreateGivesEachStandardProfileThePhonesSound) {
    struct Expected {
        const char* name;
        const char* members;  // of "profile NAME --json"
    } expected[] = {
        {"Normal", "volume=3 vibrate=false alerts=true ring_tone=\\Windows\\Rings\\Tide.wav"},
        {"Silent", "volume=0 vibrate=false alerts=false ring_tone=\\Windows\\Rings\\Tide.wav"},
        {"Meeting", "volume=0 vibrate=true alerts=false ring_tone=\\Windows\\Rings\\Tide.wav"},
        {"Loud", "volume=5 vibrate=true alerts=true ring_tone=\\Windows\\Rings\\Tide.wav"},
        {"Automatic", "volume=3 vibrate=false alerts=true ring_tone=\\Windows\\Rings\\Tide.wav"},
        {"Headset", "volume=2 vibrate=false alerts=true ring_tone=\\Windows\\Rings\\Tide.wav"},
        {"Car", "volume=5 vibrate=false alerts=true ring_tone=\\Windows\\Rings\\Tide.wav"},
    };
    for (const Expected& e : expected) {
        RunResult shown = phone_.Run({"profile", e.name, "--json"});
        EXPECT_EQ(shown.status, 0) << e.name << shown.err;
        // Members gives the four named values as one "name=value" line in the order asked for, so
        // a failure shows the whole profile and not just the first value that differs.
        EXPECT_EQ(Members(shown.out, {"volume", "vibrate", "alerts", "ring_tone"}), e.members)
            << e.name;
    }
    // The tone is the phone's own: a few seconds of sound that the handset reads back.
    Pcm tone;
    std::string why;
    // An assertion, not an expectation: the checks below read the tone, which means nothing if
    // decoding failed.
    ASSERT_TRUE(DecodeWav(ReadFile(phone_.Host("Windows/Rings/Tide.wav")), &tone, &why)) << why;
    EXPECT_EQ(tone.channels, 1);
    // The rate is in frames per second, so this asks for at least one second of sound: at a rate
    // of 8000, 8000 frames or more.
    EXPECT_GE(tone.Frames(), size_t(tone.rate));
    // A file of pure silence would decode and be long enough, but its RMS is 0 and fails here.
    EXPECT_GT(Rms(tone.samples), 0.05);
    // The active profile's name stays the whole of the plain output, as scripts read it.
    EXPECT_EQ(phone_.Run({"profile"}).out, "Normal\n");
}

TEST_F(SoundProfileTest, AllProfilesShowInThePhonesOrderWithTheActiveOneMarked) {
    RunResult text = phone_.Run({"profile", "--all"});
    ASSERT_EQ(text.status, 0) << text.err;
    std::vector<std::string> heads;
    std::istringstream lines(text.out);
    // A profile's name starts at the left edge and the lines below it are indented, so skipping
    // lines that begin with a space leaves only the headings. The empty check comes first because
    // a blank line has no first character to look at.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != ' ') heads.push_back(line);
    EXPECT_EQ(heads,
              (std::vector<std::string>{"Normal (active)", "Silent", "Meeting", "Loud", "Automatic",
                                        "Headset (accessory)", "Car (accessory)"}));
    const Json all = ParseJson(phone_.Run({"profile", "--all", "--json"}).out);
    EXPECT_EQ(all["active"].text(), "Normal");
    // The size must hold before entries 0 and 6 are read below.
    ASSERT_EQ(all["profiles"].size(), 7u);
    EXPECT_EQ(all["profiles"][0]["name"].text(), "Normal");
    EXPECT_TRUE(all["profiles"][0]["active"].boolean());
    EXPECT_EQ(all["profiles"][6]["name"].text(), "Car");
    EXPECT_TRUE(all["profiles"][6]["accessory"].boolean());
    EXPECT_FALSE(all["profiles"][6]["active"].boolean());
}

TEST_F(SoundProfileTest, SetChangesOneValueOfOneProfileAndNothingElse) {
    // Loud starts with vibrate on, as the first test shows. Moving it off its default means that a
    // set on Normal which laid the other profiles anew would show up as a difference in Loud.
    ASSERT_EQ(phone_.Run({"profile", "set", "Loud", "vibrate", "off"}).status, 0);
    std::string tone = ReadFile(phone_.Host("Windows/Rings/Tide.wav"));
    // The temporary stream is closed at the end of this statement, so the whole copy is on disk
    // before a command reads it. It holds the shipped tone's bytes because "profile set" accepts
    // only a file that decodes as sound.
    std::ofstream(phone_.Host("Windows/Bell.wav"), std::ios::binary) << tone;
    // The rows build on each other: each expected line is the state after all rows so far. Volume
    // 0 from the second row is still there in the last one, so reordering or removing a row
    // changes what the later rows must expect.
    struct Case {
        std::vector<std::string> words;  // after "profile set"
        const char* shown;               // of "profile Normal --json" afterwards
    } cases[] = {
        {{"Normal", "volume", "5"},
         "volume=5 vibrate=false alerts=true ring_tone=\\Windows\\Rings\\Tide.wav"},
        {{"normal", "volume", "0"},
         "volume=0 vibrate=false alerts=true ring_tone=\\Windows\\Rings\\Tide.wav"},  // any letter
                                                                                      // case
        {{"Normal", "vibrate", "on"},
         "volume=0 vibrate=true alerts=true ring_tone=\\Windows\\Rings\\Tide.wav"},
        {{"Normal", "alerts", "off"},
         "volume=0 vibrate=true alerts=false ring_tone=\\Windows\\Rings\\Tide.wav"},
        {{"Normal", "ring_tone", "Windows/Bell.wav"},
         "volume=0 vibrate=true alerts=false ring_tone=\\Windows\\Bell.wav"},
    };
    for (const Case& c : cases) {
        // Read anew for each row, so a change to Loud is reported against the row that caused it.
        const std::string loudBefore = phone_.Run({"profile", "Loud", "--json"}).out;
        std::vector<std::string> args{"profile", "set"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        RunResult set = phone_.Run(args);
        EXPECT_EQ(set.status, 0) << c.words[1] << set.err;
        // rfind with position 0 matches only at the very start, so this is a "begins with" test.
        // The row that types "normal" must also answer with the stored spelling, "Normal".
        EXPECT_EQ(set.out.rfind("Normal (active)\n", 0), 0u) << set.out;
        const std::string now = phone_.Run({"profile", "Normal", "--json"}).out;
        EXPECT_EQ(Members(now, {"volume", "vibrate", "alerts", "ring_tone"}), c.shown);
        EXPECT_EQ(phone_.Run({"profile", "Loud", "--json"}).out, loudBefore) << c.words[1];
    }
    // A set value survives "create --force"; a value missing is laid anew.
    HKEY normal = 0;
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "ControlPanel\\Profiles\\Normal", &normal), 0u);
    // AlertsSound is the value behind "alerts", which the rows above left off. With it deleted,
    // the create below has one value to lay anew among others that were set by hand.
    ASSERT_EQ(RegDeleteValue(normal, "AlertsSound"), 0u);
    RegCloseKey(normal);
    ASSERT_EQ(RunHandset({"create", "--force", phone_.root()}).status, 0);
    // Only alerts returns to its default, true. Volume 0, vibrate on and Bell.wav are kept,
    // although Normal's defaults are volume 3, vibrate off and Tide.wav.
    EXPECT_EQ(Members(phone_.Run({"profile", "Normal", "--json"}).out,
                      {"volume", "vibrate", "alerts", "ring_tone"}),
              "volume=0 vibrate=true alerts=true ring_tone=\\Windows\\Bell.wav");
}

TEST_F(SoundProfileTest, BadInputIsRefusedClearlyAndChangesNothing) {
    // The name and place fit a ring tone, so only reading the contents can tell that this is no
    // sound.
    std::ofstream(phone_.Host("Windows/notes.wav")) << "not a sound at all";
    // Opening a pipe for reading normally blocks until something opens it for writing. Nothing
    // does here, so a command that simply opened the file would hang instead of refusing it.
    ASSERT_EQ(mkfifo(phone_.Host("Windows/pipe.wav").c_str(), 0644), 0);
    struct Case {
        std::vector<std::string> words;  // after "profile set"
        // A fragment to be found somewhere in the error output, not the whole of it.
        const char* message;
    } cases[] = {
        {{"Nope", "volume", "3"}, "no profile 'Nope'"},
        {{"Normal", "colour", "red"}, "no setting 'colour'"},
        {{"Normal", "volume", "6"}, "a volume is 0 to 5"},
        {{"Normal", "volume", "-1"}, "a volume is 0 to 5"},
        {{"Normal", "volume", "3x"}, "a volume is 0 to 5"},
        {{"Normal", "volume", ""}, "a volume is 0 to 5"},
        {{"Normal", "vibrate", "yes"}, "vibrate is on or off"},
        {{"Normal", "ring_tone", "\\Windows\\none.wav"}, "is missing"},
        {{"Normal", "ring_tone", "\\Windows\\notes.wav"}, "no sound the phone plays"},
        {{"Normal", "ring_tone", "\\Windows\\pipe.wav"}, "cannot be read"},
        {{"Normal", "ring_tone", "\\Windows"}, "cannot be read"},
        {{"Normal", "ring_tone", "..\\..\\etc\\passwd"}, "no file on the handset"},
        {{"Normal", "ring_tone", "/etc/passwd"}, "no file on the handset"},
        {{"Normal", "ring_tone", "\\.handset\\registry.db"}, "no file on the handset"},
        {{"Normal", "volume"}, "set takes NAME KEY VALUE"},
    };
    // Taken after the files are laid out and before the first bad command, so the comparison after
    // the loop covers every row. If it fails, some row wrote to the registry, but it does not say
    // which.
    const std::string before = Registry();
    for (const Case& c : cases) {
        std::vector<std::string> args{"profile", "set"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        RunResult refused = phone_.Run(args);
        // Status 2 marks a request that is wrong in itself. The message goes to the error output
        // and the plain output stays empty, so a script reading it gets no text to mistake for a
        // profile.
        EXPECT_EQ(refused.status, 2) << c.message;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        EXPECT_TRUE(refused.out.empty()) << refused.out;
    }
    EXPECT_EQ(Registry(), before);
    RunResult unknown = phone_.Run({"profile", "Nope"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("no profile 'Nope'"), std::string::npos);
}

// A value written by hand that no profile can hold is named, not rung or shown as a number.
TEST_F(SoundProfileTest, ASettingOutOfRangeInTheRegistryIsNamed) {
    HKEY normal = 0;
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "ControlPanel\\Profiles\\Normal", &normal), 0u);
    // "profile set" refuses a volume above 5, so the 9 has to be written through the registry
    // calls.
    ASSERT_EQ(RegWriteDword(normal, "RingVolume", 9), 0u);
    RegCloseKey(normal);
    // The first element is spelled out as a vector because the list's type is deduced from it;
    // bare inner braces alone give the compiler nothing to deduce.
    for (std::vector<std::string> args : {std::vector<std::string>{"profile", "Normal"},
                                          {"profile", "--all"},
                                          {"call", "--seconds", "1"}}) {
        RunResult shown = phone_.Run(args);
        // Status 1 and not 2: the words of the command are right, and it is the handset's stored
        // state that stops it. The call is in the list because it needs the volume to ring.
        EXPECT_EQ(shown.status, 1) << args[1];
        EXPECT_NE(shown.err.find("holds a RingVolume of 9"), std::string::npos) << shown.err;
    }
}

}  // namespace
}  // namespace handset::testing
