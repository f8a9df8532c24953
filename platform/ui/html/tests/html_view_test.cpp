/*
 * Tests the viewer end to end: each case gets a temporary handset folder, a display and a view,
 * writes pages into the folder and sends the view the messages a program would send. Results are
 * judged by the pixels on the screen surface, by the answers to messages, or by reading a document
 * directly. The cases cover style sheets, links and FIFOs in place of files, block layout,
 * scrolling limits and addresses that cannot be opened.
 */
#include "platform/ui/html/html_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/html/html_container.h"
#include "testing/fault_random.h"
#include "testing/name_swapper.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

namespace fs = std::filesystem;

// Rows of the view that hold anything but white, grouped into bands of consecutive rows.
std::vector<std::pair<int, int>> InkBands(HWND view) {
    // Pending paints must run first, or the surface would still hold the previous page.
    UpdateAllWindows();
    RECT r;
    GetWindowRect(view, &r);
    std::vector<std::pair<int, int>> bands;
    bool inBand = false;
    for (int y = r.top; y < r.bottom; ++y) {
        bool ink = false;
        for (int x = r.left; x < r.right && !ink; ++x) ink = ScreenSurface()->Row(y)[x] != 0xFFFFFF;
        // Both ends of a band are inclusive: ink in rows 5, 6 and 9 gives {5, 6} and {9, 9}.
        if (ink && !inBand) bands.push_back({y, y});
        if (ink) bands.back().second = y;
        inBand = ink;
    }
    return bands;
}

// The order in both directions matters: the display and the window class must exist before the
// view is created, and the view is destroyed before the display closes. The handset folder goes
// last.
class HtmlViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        handset_.emplace(testing::TempHandsetOptions{"html_view", {"Program Files/Sched"}});
        root = handset_->root();
        ASSERT_TRUE(OpenDisplay(240, 320));
        ASSERT_TRUE(InitHTMLControl(nullptr));
        ASSERT_TRUE(InitHTMLControl(nullptr));  // once per process; again is harmless
        // The view is 300 pixels high on a display of 320; the scrolling test relies on that 300.
        view = CreateWindowEx(0, WC_HTML, "", WS_POPUP | WS_VISIBLE, 0, 0, 240, 300, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override {
        DestroyWindow(view);
        CloseDisplay();
        handset_.reset();
    }
    void Write(const char* name, const std::string& html) {
        std::ofstream(root / "Program Files" / "Sched" / name) << html;
    }
    // SendMessage returns only after the page has been handled, so the local address string lives
    // long enough. The result is what the viewer reports: false when it shows its message page
    // instead.
    bool Show(const char* name) {
        std::string address = std::string("file://\\Program Files\\Sched\\") + name;
        return SendMessage(view, DTM_NAVIGATE, 0, reinterpret_cast<LPARAM>(address.c_str())) != 0;
    }
    // Pixels of the view painted exactly `colour`.
    int Painted(uint32_t colour) {
        // Counts over the whole screen surface and by exact value, so blended edge pixels do not
        // count.
        UpdateAllWindows();
        int count = 0;
        for (uint32_t pixel : ScreenSurface()->pixels) count += pixel == colour;
        return count;
    }
    // Optional so that SetUp can build it with options and TearDown can drop it at a chosen
    // moment, after the window and display are gone.
    std::optional<testing::TempHandset> handset_;
    fs::path root;
    HWND view = nullptr;
};

constexpr uint32_t kRed = 0xFF0000;
const std::string kRedSheet = "body { background-color: #FF0000 }";
const std::string kStyledPage =
    "<html><head><link rel=\"stylesheet\" "
    "href=\"style.css\"></head><body><p>Help</p></body></html>";

TEST_F(HtmlViewTest, AStyleSheetBesideThePageIsApplied) {
    Write("help.html", kStyledPage);
    Write("style.css", kRedSheet);
    ASSERT_TRUE(Show("help.html"));
    // The exact area depends on fonts and margins, so only a floor is checked: 1000 of the view's
    // 72000 pixels.
    EXPECT_GT(Painted(kRed), 1000);
}

// Style sheets and pages are read through the handset's device paths: a link that leads out of
// the handset is refused like a path with "..", and nothing of the outside file shows.
TEST_F(HtmlViewTest, LinksOutOfTheHandsetAreNeitherReadNorApplied) {
    // A sibling of the handset's root, not a folder below it: the suffix is added to the root's
    // own name.
    fs::path outside = root.string() + "-outside";
    fs::create_directories(outside);
    std::ofstream(outside / "red.css") << kRedSheet;
    std::ofstream(outside / "page.html")
        << "<html><body style=\"background-color: #FF0000\">x</body></html>";
    fs::path folder = root / "Program Files" / "Sched";
    Write("help.html", kStyledPage);
    fs::create_symlink(outside / "red.css", folder / "style.css");
    fs::create_symlink(outside / "page.html", folder / "linked.html");
    // The page itself is a regular file inside the handset, so it opens even though its style
    // sheet is refused.
    ASSERT_TRUE(Show("help.html"));
    EXPECT_EQ(Painted(kRed), 0) << "the outside style sheet was applied";
    EXPECT_FALSE(Show("linked.html")) << "a page outside the handset was shown";
    EXPECT_EQ(Painted(kRed), 0);
    fs::remove_all(outside);
}

// The help page swapped with a link to a file outside at random moments while it is read
// again and again: what is read is the page or nothing, never the outside file.
TEST_F(HtmlViewTest, APageSwappedWithALinkOutIsNeverReadThroughIt) {
    const fs::path outside = root.string() + "-outside";
    fs::create_directories(outside);
    std::ofstream(outside / "secret.html") << "outside";
    const fs::path folder = root / "Program Files" / "Sched";
    // The two files differ in content, so the text that was read tells which file it came from.
    Write("help.html", "inside");
    fs::create_symlink(outside / "secret.html", folder / "away.html");
    // The counters live outside the block because the swapper ends with it, while the checks come
    // after.
    int inside = 0, outsideRead = 0, refused = 0, swaps = 0;
    {
        testing::NameSwapper swapper((folder / "help.html").string(),
                                     (folder / "away.html").string(),
                                     testing::FaultSeed("help page swap"), 200, 200);
        for (int i = 0; i < testing::FaultRounds(3000); ++i) {
            std::string text;
            // A refusal is a valid outcome here, as the name may be the link at that moment. Only
            // the text of a successful read is judged.
            if (!ReadDeviceDocument("\\Program Files\\Sched\\help.html", &text)) {
                ++refused;
            } else {
                ++(text == "outside" ? outsideRead : inside);
            }
        }
        swaps = swapper.swaps();
    }
    std::printf("help page swapped %d times: %d read inside, %d outside, %d refused\n", swaps,
                inside, outsideRead, refused);
    EXPECT_EQ(outsideRead, 0) << "the outside file was read";
    // Without this the test would also pass if every read were refused.
    EXPECT_GT(inside, 0);
    fs::remove_all(outside);
}

// A FIFO (as the page or as its style sheet) gives "cannot be displayed" at once. Should the
// viewer wait on it anyway, the test's writer end lets it go after a generous bound, and the
// test fails instead of hanging.
TEST_F(HtmlViewTest, AFifoAsPageOrStyleSheetIsRefusedWithoutWaiting) {
    fs::path folder = root / "Program Files" / "Sched";
    // The page links to style.css, so showing it makes the viewer try the FIFO of that name.
    Write("help.html", kStyledPage);
    ASSERT_EQ(mkfifo((folder / "style.css").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((folder / "fifo.html").c_str(), 0644), 0);
    struct Case {
        const char* page;
        fs::path fifo;
        bool shown;
    };
    // A refused style sheet leaves the page shown, merely unstyled; a refused page makes the
    // navigation fail.
    for (const Case& c : {Case{"help.html", folder / "style.css", true},
                          Case{"fifo.html", folder / "fifo.html", false}}) {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false, released = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; })) return;
            // With O_NONBLOCK, opening a FIFO for writing fails unless some reader has it open.
            // Success therefore proves that the viewer is still waiting, and closing the writer
            // gives that reader an end of file, which lets Show return.
            int writer = open(c.fifo.c_str(), O_WRONLY | O_NONBLOCK);
            released = writer >= 0;
            if (writer >= 0) close(writer);
        });
        bool shown = Show(c.page);
        {
            // Set under the mutex so the watchdog cannot miss it between checking the flag and
            // going to sleep.
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        done.notify_all();
        // The join comes before the checks, because the watchdog thread writes "released".
        watchdog.join();
        EXPECT_FALSE(released) << c.page << ": the viewer waited on the FIFO";
        EXPECT_EQ(shown, c.shown) << c.page;
    }
}

TEST_F(HtmlViewTest, HeadingAndParagraphAreBlocksAndTheTitleIsNotDrawn) {
    std::string body =
        "<body><h1>Scheduler</h1><p>Switches the sound profile at the times you choose.</p></body>";
    // The two pages share one body and differ only in the head, so any difference in pixels would
    // come from the title.
    Write("help.html", "<html><head><title>Hidden Title Text</title></head>" + body + "</html>");
    Write("plain.html", "<html>" + body + "</html>");
    ASSERT_TRUE(Show("help.html"));
    auto bands = InkBands(view);
    ASSERT_GE(bands.size(), 2u);
    // The heading is a block of its own above the paragraph, and taller (bigger font).
    EXPECT_LT(bands[0].second, bands[1].first);
    EXPECT_GT(bands[0].second - bands[0].first, bands[1].second - bands[1].first);
    std::vector<uint32_t> withTitle = ScreenSurface()->pixels;
    ASSERT_TRUE(Show("plain.html"));
    // Called only for the repaint it forces before the surface is compared; the bands are not
    // needed.
    InkBands(view);
    EXPECT_EQ(ScreenSurface()->pixels, withTitle);
}

TEST_F(HtmlViewTest, KeysScrollALongDocumentWithinItsHeight) {
    std::string html = "<html><body>";
    // Sixty paragraphs are enough to overflow the view, which the next check confirms before any
    // scrolling is tested.
    for (int i = 0; i < 60; ++i) html += "<p>Line " + std::to_string(i) + "</p>";
    Write("long.html", html + "</body></html>");
    ASSERT_TRUE(Show("long.html"));
    int height = int(SendMessage(view, DTM_DOCUMENTHEIGHT, 0, 0));
    EXPECT_GT(height, 300);
    SetFocus(view);
    SendMessage(view, WM_KEYDOWN, VK_DOWN, 0);
    int line = int(SendMessage(view, DTM_SCROLLPOS, 0, 0));
    EXPECT_GT(line, 0);
    SendMessage(view, WM_KEYDOWN, VK_END, 0);
    // The end position puts the last row of the document at the bottom of the view: a height of
    // 1000 would give 700. Paging down from there must not move it.
    EXPECT_EQ(SendMessage(view, DTM_SCROLLPOS, 0, 0), height - 300);
    SendMessage(view, WM_KEYDOWN, VK_NEXT, 0);
    EXPECT_EQ(SendMessage(view, DTM_SCROLLPOS, 0, 0), height - 300);
    SendMessage(view, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(SendMessage(view, DTM_SCROLLPOS, 0, 0), 0);
}

TEST_F(HtmlViewTest, AddressesOutsideTheHandsetOrMissingShowAMessage) {
    std::string path;
    // An upper-case scheme is accepted, and the path behind it comes back unchanged.
    EXPECT_TRUE(DevicePathOfAddress("FILE://\\Windows\\a.html", &path));
    EXPECT_EQ(path, "\\Windows\\a.html");
    EXPECT_FALSE(DevicePathOfAddress("http://example.org/", &path));
    EXPECT_FALSE(Show("missing.html"));
    // The scheme is right here, so the address passes the first check; it is the path climbing out
    // with ".." that has to be refused.
    EXPECT_FALSE(
        SendMessage(view, DTM_NAVIGATE, 0, reinterpret_cast<LPARAM>("file://..\\..\\etc\\passwd")));
    EXPECT_FALSE(InkBands(view).empty());  // the viewer says it cannot show the page
}

}  // namespace
}  // namespace handset
