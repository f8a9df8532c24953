// A message box on the screen answers in the phone's language: the delete question of a
// German phone offers Ja and Nein on its soft keys, an English one Yes and No.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/locale.h"
#include "platform/shell/message_box.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/shell/screen_message_box.h"
#include "platform/ui/shell/shell_metrics.h"
#include "platform/ui/shell/softkey_bar.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

// Tells MainProc that the box's modal loop is running; AskOnA posts it just before opening the
// box.
constexpr uint32_t kLookAtTheBox = WM_USER + 77;

// Carries data both ways: AskOnA sets answerKey before the box opens, and MainProc fills in the
// rest while it is open.
struct BoxSeen {
    std::string left, right, title;
    std::vector<uint32_t> softKeyPixels;
    uint32_t answerKey = VK_F2;
};
// MainProc gets no pointer of its own, so it reaches the result through this. It is set only
// around the MessageBox call, and MainProc ignores kLookAtTheBox while it is null.
BoxSeen* gSeen = nullptr;

// Runs inside the box's modal loop: reads what the box shows, then answers it.
LRESULT MainProc(HWND w, uint32_t code, WPARAM wParam, LPARAM lParam) {
    if (code == kLookAtTheBox && gSeen) {
        // Paints what is still pending, so that the pixels read below already show the finished
        // labels.
        UpdateAllWindows();
        // The box is in the foreground while it is open, so its bar is found without a handle from
        // MessageBox.
        HWND box = GetForegroundWindow();
        HWND bar = SHFindMenuBar(box);
        GetSoftKey(bar, 0, &gSeen->left, nullptr);
        GetSoftKey(bar, 1, &gSeen->right, nullptr);
        char title[64] = {};
        GetWindowText(box, title, sizeof title);
        gSeen->title = title;
        const int height = GetSystemMetrics(SM_CYSCREEN);
        for (int y = height - SoftKeyBarHeight(); y < height; ++y)
            for (int x = 0; x < GetSystemMetrics(SM_CXSCREEN); ++x)
                gSeen->softKeyPixels.push_back(ScreenSurface()->Row(y)[x]);
        // The key is only queued here. The modal loop reads it after this handler returns, when
        // everything has been recorded.
        PostKey(gSeen->answerKey);
        return 0;
    }
    return DefWindowProc(w, code, wParam, lParam);
}

struct Answered {
    BoxSeen seen;
    int answer = 0;
};

// Runs one box from start to end on a phone set to the language. The result holds what the box
// showed and the button that the key chose.
Answered AskOnA(const char* language, uint32_t flags, uint32_t answerKey) {
    testing::TempHandset phone;
    LanguageSettings settings;
    EXPECT_TRUE(FindLanguage(language, &settings));
    // The language must be stored before the box is made, since its key captions depend on it.
    EXPECT_TRUE(StoreLocaleSettings(settings.name, settings.shortDate, settings.timePicture));
    Answered result;
    result.seen.answerKey = answerKey;
    EXPECT_TRUE(OpenDisplay(240, 320));
    SHInitExtraControls();
    WNDCLASS existing, windowClass;
    windowClass.windowProc = MainProc;
    windowClass.background = GetSysColorBrush(COLOR_WINDOW);
    windowClass.className = "BoxLanguageMain";
    // AskOnA runs once per case in the same process, so an earlier case may have registered the
    // class already.
    if (!GetClassInfo(nullptr, windowClass.className, &existing)) RegisterClass(&windowClass);
    HWND main =
        CreateWindowEx(0, "BoxLanguageMain", "Belltide", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(main);
    InstallScreenMessageBoxes();
    gSeen = &result.seen;
    // Posted, not sent: MessageBox blocks until it is answered, so the message has to wait in the
    // queue for its modal loop. Sent, it would be handled before the box exists.
    PostMessage(main, kLookAtTheBox, 0, 0);
    result.answer = MessageBox(main, "Den gewählten Eintrag löschen?", "Belltide", flags);
    gSeen = nullptr;
    SetMessageBoxPresenter(nullptr);
    DestroyWindow(main);
    // Handles what destroying the window left in the queue while the display is still open, so the
    // next case starts with none of it.
    DispatchPendingMessages();
    CloseDisplay();
    return result;
}

// Each question is asked in German with both keys, so the caption and the id behind it are checked
// together: Nein on F2 must give kIdNo, Ja on F1 kIdYes. A box with only OK has an empty right
// key.
TEST(MessageBoxLanguage, TheDeleteQuestionsKeysSpeakThePhonesLanguage) {
    struct Case {
        const char* language;
        uint32_t flags, key;
        const char *left, *right;
        int answer;
    } cases[] = {
        {"German", kMbYesNo | kMbIconQuestion, VK_F2, "Ja", "Nein", kIdNo},
        {"German", kMbYesNo | kMbIconQuestion, VK_F1, "Ja", "Nein", kIdYes},
        {"German", kMbOk | kMbIconError, VK_F1, "OK", "", kIdOk},
        {"English", kMbYesNo | kMbIconQuestion, VK_F2, "Yes", "No", kIdNo},
        {"English", kMbOk | kMbIconInformation, VK_F1, "OK", "", kIdOk},
    };
    std::vector<uint32_t> germanQuestion, englishQuestion;
    for (const Case& c : cases) {
        Answered a = AskOnA(c.language, c.flags, c.key);
        EXPECT_EQ(a.seen.left, c.left) << c.language;
        EXPECT_EQ(a.seen.right, c.right) << c.language;
        EXPECT_EQ(a.seen.title, "Belltide");
        EXPECT_EQ(a.answer, c.answer) << c.language << " " << c.key;
        // The low four bits of the flags name the button set and the icon lies above them. Only
        // the Yes/No bars are kept for the comparison; the second German question overwrites the
        // pixels of the first.
        if ((c.flags & 0xF) == kMbYesNo)
            (std::string(c.language) == "German" ? germanQuestion : englishQuestion) =
                a.seen.softKeyPixels;
    }
    // The labels are drawn, not only named: the two bars differ on the screen.
    ASSERT_FALSE(germanQuestion.empty());
    EXPECT_NE(germanQuestion, englishQuestion);
}

}  // namespace
}  // namespace handset
