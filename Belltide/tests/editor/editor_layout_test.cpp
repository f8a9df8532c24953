// The form's rows per kind, on both screens: the right rows in the right order, evenly pitched
// with no gaps, reaching to the right margin; and the layout again after a size or settings
// change. Every kind's form is kept as a screenshot.
#include "Belltide/pp_edit_dialog.h"
#include "Belltide/tests/editor/editor_fixture.h"

namespace belltide::testing {
namespace {

// Checks the geometry of the editor form against a table of wanted rows for each kind of schedule.
// KindCases gives the rows, ExpectRows reads the live controls and compares them, and two
// parameterised tests feed it: one opens an entry of each kind, the other changes the kind on an
// open form. Both run at 240x320 and 176x220. The pitch and the margin are measured on the form
// itself, so the checks hold for both screens without fixed pixel values. ExpectRows needs an
// unscrolled form, as it compares client coordinates with the scroll range.
struct Row {
    int label;
    int control;  // 0 for the days block
    int arrows;   // 0 when the row is no spinner
};
constexpr Row kProfileRow{kProfileLabel, kProfileList, kProfileArrows};
constexpr Row kOccursRow{kOccursLabel, kOccursList, kOccursArrows};
constexpr Row kDateRow{kDateLabel, kDatePicker, 0};
constexpr Row kTimeRow{kTimeLabel, kTimePicker, 0};
constexpr Row kDaysRow{kDaysLabel, 0, 0};
constexpr Row kStatusRow{kStatusLabel, kStatusList, kStatusArrows};
// ExpectRows goes through this table to find rows that must be hidden, so a row missing here could
// stay on the form of a wrong kind unnoticed.
constexpr Row kAllRows[] = {kProfileRow, kOccursRow, kDateRow, kTimeRow, kDaysRow, kStatusRow};

struct KindCase {
    // Becomes part of the test's name and of the screenshot's file name, and KindWalkTest looks
    // cases up by it, so it must be unique and hold letters, digits and underscores alone.
    const char* name;
    uint32_t kind;
    std::vector<Row> rows;  // top to bottom
};

const std::vector<KindCase>& KindCases() {
    // Built on the first call and kept for the whole run, so the references and pointers the tests
    // take into it stay valid.
    static const std::vector<KindCase> cases = {
        {"next24h", OCCURS_NEXT24H, {kProfileRow, kOccursRow, kTimeRow, kStatusRow}},
        {"once", OCCURS_ONCE, {kProfileRow, kOccursRow, kDateRow, kTimeRow, kStatusRow}},
        {"weekly", OCCURS_WEEKLY, {kProfileRow, kOccursRow, kTimeRow, kDaysRow, kStatusRow}},
        {"monthly_not_offered", OCCURS_MONTHLY, {kProfileRow, kOccursRow, kTimeRow, kStatusRow}},
    };
    return cases;
}

bool HasRow(const std::vector<Row>& rows, int label) {
    for (const Row& row : rows)
        if (row.label == label) return true;
    return false;
}

// The row's controls: the label, then the control or the seven day boxes, then the arrows.
std::vector<int> RowControls(const Row& row) {
    std::vector<int> ids{row.label};
    if (row.control) ids.push_back(row.control);
    if (!row.control)
        for (int k = 0; k < kDayBoxCount; ++k) ids.push_back(kFirstDayBox + k);
    if (row.arrows) ids.push_back(row.arrows);
    return ids;
}

void ExpectRows(HWND dialog, const std::vector<Row>& rows) {
    RECT client;
    GetClientRect(dialog, &client);
    const RECT profileLabel = Place(dialog, kProfileLabel);
    // The distance between the first two labels is the measure for the rest; both rows belong to
    // every kind in KindCases. With labels at 4 and 44 the pitch is 40.
    const int pitch = Place(dialog, kOccursLabel).top - profileLabel.top;
    const int margin = profileLabel.left;
    const int rightEdge = client.right - margin;
    ASSERT_GT(pitch, 0);
    for (const Row& row : kAllRows)
        for (int id : RowControls(row))
            EXPECT_EQ(Shown(dialog, id), HasRow(rows, row.label)) << "control " << id;

    // Starting one pitch above the profile label lets the first row pass the same step check as
    // the others: with its label at 4 and a pitch of 40, 4 - (-36) is 40.
    int previousBottom = 0, previousLabelTop = profileLabel.top - pitch;
    int expectedStep = pitch;
    for (const Row& row : rows) {
        SCOPED_TRACE("row of label " + std::to_string(row.label));
        const RECT label = Place(dialog, row.label);
        // No gap and no overlap: each row starts one pitch below the one before it.
        EXPECT_NEAR(label.top - previousLabelTop, expectedStep, 1);
        EXPECT_GE(label.top, previousBottom);
        int bottom = label.bottom;
        if (row.control) {
            const RECT control = Place(dialog, row.control);
            EXPECT_GE(control.top, label.bottom - 1);
            EXPECT_LT(control.top, label.top + pitch);
            // The margin is kept by whatever stands last in the row: the arrows of a spinner,
            // otherwise the control itself. A spinner's list must then end exactly where its
            // arrows begin.
            EXPECT_EQ(row.arrows ? Place(dialog, row.arrows).right : control.right, rightEdge);
            if (row.arrows) {
                EXPECT_EQ(control.right, Place(dialog, row.arrows).left);
            }
            bottom = std::max<int>(control.bottom,
                                   Place(dialog, row.arrows ? row.arrows : row.control).bottom);
        } else {
            // The days block: seven boxes evenly stacked under its label.
            RECT first = Place(dialog, kFirstDayBox);
            EXPECT_GE(first.top, label.bottom - 1);
            for (int k = 0; k < kDayBoxCount; ++k) {
                RECT box = Place(dialog, kFirstDayBox + k);
                // Boxes are half a pitch apart. The product is taken before the division, so an
                // odd pitch loses no more than half a pixel: pitch 45 puts box 3 at 67, where 3 *
                // (45 / 2) would give 66.
                EXPECT_NEAR(box.top - first.top, k * pitch / 2, 1) << "box " << k;
                EXPECT_EQ(box.right, rightEdge);
                bottom = box.bottom;
            }
        }
        // Applies to the row that follows. With a pitch of 40 the status label must come 160 below
        // the days label in the weekly form, and 40 below the time label in the others.
        expectedStep = row.control ? pitch : 4 * pitch;  // the days block is four rows high
        previousLabelTop = label.top;
        previousBottom = bottom;
    }
    // A form taller than the screen can be scrolled to its end.
    SCROLLINFO bar;
    // max is the last position inside the range, so max + 1 is the height it covers: a form ending
    // at 300 needs a max of at least 299.
    bar.mask = SIF_ALL;
    GetScrollInfo(dialog, SB_VERT, &bar);
    if (previousBottom > client.bottom) {
        EXPECT_GE(bar.max + 1, previousBottom);
    }
}

class LayoutTest : public EditorTest,
                   public ::testing::WithParamInterface<std::tuple<int, ScreenSize>> {
  protected:
    void SetUp() override {
        const ScreenSize size = std::get<1>(GetParam());
        SetUpScreen(size.width, size.height);
    }
};

TEST_P(LayoutTest, RowsOfTheKindInOrderWithoutGaps) {
    const KindCase& c = KindCases()[size_t(std::get<0>(GetParam()))];
    const ScreenSize size = std::get<1>(GetParam());
    const std::string shot = std::string("editor_") + c.name + "_" + std::to_string(size.width) +
                             "x" + std::to_string(size.height);
    PPItem entry(c.kind, 0, clock_);
    entry.dateTime = MomentOf(2025, 6, 20, 7, 45);
    // Monday, Wednesday and Friday (bits 0, 2 and 4), so the weekly picture has both checked and
    // unchecked boxes.
    entry.daysOfWeek = 0x15;
    RunEditor(entry, [&](HWND dialog) {
        RECT screen{0, 0, size.width, size.height}, frame;
        GetWindowRect(dialog, &frame);
        RECT inside;
        EXPECT_TRUE(IntersectRect(&inside, &frame, &screen) && inside == frame)
            << "the form fits the screen: " << frame.left << "," << frame.top << "," << frame.right
            << "," << frame.bottom;
        ExpectRows(dialog, c.rows);
        KeepScreenshot(shot);
        // Walking to the last control scrolls the form; the layout holds while scrolled.
        Press(VK_DOWN, 12);
        // Twelve presses are more than the longest form needs: weekly takes ten, from the profile
        // list over Occurs, time and seven boxes to the status list. The focus must therefore stop
        // at the end and not wrap round.
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kStatusList));
        RECT client, status = Place(dialog, kStatusList);
        GetClientRect(dialog, &client);
        EXPECT_LE(status.bottom, client.bottom);
        if (DialogScrollOffset(dialog) > 0) KeepScreenshot(shot + "_scrolled");
        Press(VK_F2);
    });
}

INSTANTIATE_TEST_SUITE_P(KindsAndScreens, LayoutTest,
                         ::testing::Combine(::testing::Range(0, int(KindCases().size())),
                                            ::testing::Values(ScreenSize{240, 320},
                                                              ScreenSize{176, 220})),
                         [](const ::testing::TestParamInfo<std::tuple<int, ScreenSize>>& info) {
                             const ScreenSize size = std::get<1>(info.param);
                             return std::string(KindCases()[size_t(std::get<0>(info.param))].name) +
                                    "_" + std::to_string(size.width) + "x" +
                                    std::to_string(size.height);
                         });

// A kind change lays the form out just as opening with that kind does.
class KindWalkTest : public EditorTest, public ::testing::WithParamInterface<ScreenSize> {
  protected:
    void SetUp() override { SetUpScreen(GetParam().width, GetParam().height); }
};

TEST_P(KindWalkTest, KindChangesGiveTheSameRowsAsOpening) {
    const ScreenSize size = GetParam();
    PPItem entry(OCCURS_NEXT24H, 0, clock_);
    RunEditor(entry, [&](HWND dialog) {
        Press(VK_DOWN);
        const std::pair<uint32_t, std::string> steps[] = {{VK_RIGHT, "once"},
                                                          {VK_RIGHT, "weekly"},
                                                          {VK_RIGHT, "next24h"},  // wraps
                                                          {VK_LEFT, "weekly"},
                                                          {VK_LEFT, "once"}};
        for (const auto& [key, name] : steps) {
            SCOPED_TRACE(name);
            // Each name in steps must exist in KindCases, as wanted is used below without a null
            // check.
            const KindCase* wanted = nullptr;
            for (const KindCase& c : KindCases())
                if (c.name == name) wanted = &c;
            Press(key);
            ASSERT_EQ(SendDlgItemMessage(dialog, kOccursList, LB_GETITEMDATA,
                                         WPARAM(Selection(dialog, kOccursList)), 0),
                      LRESULT(wanted->kind));
            EXPECT_EQ(DialogScrollOffset(dialog), 0);
            ExpectRows(dialog, wanted->rows);
        }
        KeepScreenshot("editor_after_kind_changes_" + std::to_string(size.width) + "x" +
                       std::to_string(size.height));
        Press(VK_F2);
    });
}

INSTANTIATE_TEST_SUITE_P(Screens, KindWalkTest,
                         ::testing::Values(ScreenSize{240, 320}, ScreenSize{176, 220}),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace belltide::testing
