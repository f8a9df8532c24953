// The soft-key menu opens with its highlight on something that can be chosen.
#include "platform/ui/shell/popup_menu.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/display.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"

namespace handset {
namespace {

constexpr uint32_t kDelete = 0x8012, kToggle = 0x8013, kAbout = 0x8014, kExit = 0x8015;

struct Item {
    uint32_t id;  // 0: a separator
    bool grayed;
};

HMENU MakeMenu(const std::vector<Item>& items) {
    HMENU menu = CreatePopupMenu();
    for (const Item& item : items) {
        if (item.id == 0) {
            AppendMenu(menu, MF_SEPARATOR, 0, "");
        } else {
            AppendMenu(menu, MF_STRING | (item.grayed ? MF_GRAYED : 0), item.id, "item");
        }
    }
    return menu;
}

class PopupMenuTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(OpenDisplay(240, 320)); }
    void TearDown() override {
        for (HWND window : GetTopLevelWindows()) DestroyWindow(window);
        DispatchPendingMessages();
        CloseDisplay();
    }
};

// Enter at once chooses the first enabled item; Escape after it closes a menu Enter left open.
TEST_F(PopupMenuTest, EnterAtOnceChoosesTheFirstEnabledItem) {
    struct Case {
        const char* name;
        std::vector<Item> items;
        uint32_t chosen;
    } cases[] = {
        {"first enabled", {{kDelete, false}, {kToggle, false}, {kAbout, false}}, kDelete},
        {"grayed first (an empty list)",
         {{kDelete, true}, {kToggle, true}, {0, false}, {kAbout, false}, {kExit, false}},
         kAbout},
        {"separator first", {{0, false}, {kToggle, false}}, kToggle},
        {"all grayed", {{kDelete, true}, {kToggle, true}}, 0},
    };
    for (const Case& c : cases) {
        HMENU menu = MakeMenu(c.items);
        ASSERT_TRUE(PostKey(VK_RETURN)) << c.name;
        ASSERT_TRUE(PostKey(VK_ESCAPE)) << c.name;
        EXPECT_EQ(TrackSoftKeyMenu(menu, nullptr), c.chosen) << c.name;
        DispatchPendingMessages();  // the Escape a choice left unread
        DestroyMenu(menu);
    }
}

}  // namespace
}  // namespace handset
