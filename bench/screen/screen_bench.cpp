// Repainting the schedule list: the application's own list control in its own main window
// (the program's start-up run in this process, on a handset with the package installed and
// 50 entries), beside a painter of the same kind of rows in a bare window and the same rows
// drawn into a bitmap tall enough for all of them.
//
// The application finds its texts, pictures and schedule in the folder of the running
// program, so this program copies itself into a fresh handset's application folder, runs the
// copy there and removes the handset afterwards.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Belltide/frame.h"
#include "Belltide/list_view_ex.h"
#include "platform/kernel/module.h"
#include "platform/screen/screen.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

namespace handset {
namespace {

constexpr int kRows = 50;
constexpr COLORREF kKey = RGB(111, 254, 12);

struct Painter {
    HFONT bold = nullptr;
    HFONT small = nullptr;
    HPEN dashed = nullptr;
    HPEN dashedSelected = nullptr;
    HBITMAP picture = nullptr;
    int rowHeight = 0;
    int selected = 3;
    std::vector<std::string> first, second;

    Painter() {
        LOGFONT record;
        std::strcpy(record.faceName, "Segoe Condensed");
        record.height = 14;
        record.weight = FW_BOLD;
        bold = CreateFontIndirect(&record);
        record.height = 12;
        record.weight = FW_NORMAL;
        small = CreateFontIndirect(&record);
        dashed = CreatePen(PS_DASH, 1, GetSysColor(COLOR_WINDOWTEXT));
        dashedSelected = CreatePen(PS_DASH, 1, GetSysColor(COLOR_HIGHLIGHTTEXT));
        picture = CreateBitmap(28, 28, kKey);
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, picture);
        HBRUSH brush = CreateSolidBrush(RGB(30, 120, 200));
        RECT disc{4, 4, 24, 24};
        FillRect(dc, &disc, brush);
        DeleteObject(brush);
        DeleteDC(dc);
        rowHeight = 2 * 14 + 3;
        for (int i = 0; i < kRows; ++i) {
            first.push_back("Profile " + std::to_string(i) + " Meeting room quiet");
            second.push_back("Weekly Mon Tue Wed Thu Fri at 09:" + std::to_string(10 + i % 50));
        }
    }

    void DrawRow(HDC dc, int index, RECT row) const {
        bool isSelected = index == selected;
        HPEN previousPen;
        if (isSelected) {
            FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            previousPen = SelectObject(dc, dashedSelected);
        } else {
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            previousPen = SelectObject(dc, dashed);
        }
        MoveToEx(dc, row.left + 1, row.bottom - 1, nullptr);
        LineTo(dc, row.right, row.bottom - 1);
        DrawBitmapTransparent(dc, row.left + 3, row.top + (rowHeight - 28) / 2, 28, 28, picture,
                              kKey);
        const uint32_t format = DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX | DT_END_ELLIPSIS;
        int textLeft = row.left + 4 + 28 + 5;
        HFONT previousFont = SelectObject(dc, bold);
        RECT top{textLeft, row.top + 1, row.right, row.top + rowHeight / 2};
        DrawText(dc, first[size_t(index)], &top, format);
        SelectObject(dc, small);
        RECT bottom{textLeft, row.top + rowHeight / 2 + 1, row.right, row.bottom - 1};
        DrawText(dc, second[size_t(index)], &bottom, format);
        SelectObject(dc, previousFont);
        SelectObject(dc, previousPen);
    }

    void DrawAll(HDC dc, int width) const {
        RECT all{0, 0, width, kRows * rowHeight};
        FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
        SetBkMode(dc, TRANSPARENT);
        for (int i = 0; i < kRows; ++i)
            DrawRow(dc, i, RECT{0, i * rowHeight, width, (i + 1) * rowHeight});
    }
};

Painter* gPainter = nullptr;

LRESULT ListProc(HWND w, uint32_t code, WPARAM wp, LPARAM lp) {
    if (code != WM_PAINT) return DefWindowProc(w, code, wp, lp);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(w, &paint);
    RECT client;
    GetClientRect(w, &client);
    gPainter->DrawAll(dc, client.right);
    EndPaint(w, &paint);
    return 0;
}

// The list window on the 240 x 320 screen: invalidate, then paint through the window system.
void BM_RepaintListWindow(benchmark::State& state) {
    OpenDisplay(240, 320);
    Painter painter;
    gPainter = &painter;
    WNDCLASS wc;
    wc.windowProc = ListProc;
    wc.className = "BenchList";
    RegisterClass(&wc);
    HWND list = CreateWindow("BenchList", "", WS_VISIBLE, CW_USEDEFAULT, 0, 0, 0, nullptr, nullptr,
                             nullptr, nullptr);
    UpdateWindow(list);
    for (auto _ : state) {
        InvalidateRect(list, nullptr, true);
        UpdateWindow(list);
        benchmark::ClobberMemory();
    }
    DestroyWindow(list);
    UnregisterClass("BenchList", nullptr);
}
BENCHMARK(BM_RepaintListWindow)->Unit(benchmark::kMicrosecond);

// Peer: all 50 rows drawn into a bitmap that holds them all (nothing clipped away).
void BM_DrawAllRowsIntoBitmap(benchmark::State& state) {
    Painter painter;
    HBITMAP target = CreateBitmap(240, kRows * painter.rowHeight, RGB(255, 255, 255));
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, target);
    for (auto _ : state) {
        painter.DrawAll(dc, 240);
        benchmark::ClobberMemory();
    }
    DeleteDC(dc);
    DeleteObject(target);
}
BENCHMARK(BM_DrawAllRowsIntoBitmap)->Unit(benchmark::kMicrosecond);

// The application's schedule list after its own start-up (texts, profiles, main window, the
// list control, the schedule loaded and inserted): invalidate, then paint.
void BM_RepaintApplicationList(benchmark::State& state) {
    // The benchmark library calls this more than once; the program starts once per process.
    static const bool started =
        OpenDisplay(240, 320) && belltide::InitInstance(ProgramInstance(), SW_SHOW);
    if (!started) {
        state.SkipWithError("the application did not start (run through ./benchmark)");
        return;
    }
    HWND list = belltide::ScheduleList().list();
    state.counters["rows"] = belltide::ScheduleList().RowCount();
    UpdateWindow(list);
    for (auto _ : state) {
        InvalidateRect(list, nullptr, true);
        UpdateWindow(list);
        benchmark::ClobberMemory();
    }
    // What was painted, to see that the list drew its rows.
    std::string png;
    if (const char* folder = getenv("BELLTIDE_BENCH_RESULTS");
        folder && EncodePng(*ScreenSurface(), &png))
        std::ofstream(std::string(folder) + "/screen_list.png", std::ios::binary) << png;
}
BENCHMARK(BM_RepaintApplicationList)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace handset

namespace {

namespace fs = std::filesystem;

int RunQuiet(const std::string& command) {
    return std::system((command + " >/dev/null").c_str());
}

// 50 weekly Normal entries at spread times, in the application's file format.
std::string Schedule() {
    std::string bytes("\x04\xCE\x03\x01\x02\x00\x00\x00", 8);
    for (int i = 0; i < 50; ++i) {
        std::string record(36, '\0');
        record[0] = 1;
        uint64_t moment = 133000000000000000ull + uint64_t(i) * 6000000000ull;
        for (int b = 0; b < 8; ++b) record[4 + b] = char(moment >> (8 * b));
        record[12] = 0x7F, record[13] = 1, record[14] = char(i + 1);
        bytes += record;
        bytes += std::string("\x0E\x00N\0o\0r\0m\0a\0l\0\0\0", 16);
    }
    return bytes;
}

// Makes a handset with the package and the schedule, runs a copy of this program from its
// application folder with the same arguments, and removes the handset.
int RunInsideHandset(char** argv) {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-screen-XXXXXX").string();
    const std::string folder = mkdtemp(pattern.data());
    const std::string root = folder + "/phone";
    const std::string handset = std::string(BELLTIDE_BIN_DIR) + "/handset";
    int status = -1;
    if (RunQuiet(handset + " create '" + root + "'") == 0 &&
        RunQuiet("HANDSET_ROOT='" + root + "' " + handset + " install '" + BELLTIDE_BUILD_DIR +
                 "/package/Belltide'") == 0) {
        const std::string app = root + "/Program Files/Belltide/";
        std::ofstream(app + "storage.dat", std::ios::binary) << Schedule();
        fs::copy_file("/proc/self/exe", app + "bench_screen.exe");
        fs::permissions(app + "bench_screen.exe", fs::perms::owner_all, fs::perm_options::add);
        pid_t child = fork();
        if (child == 0) {
            setenv("HANDSET_ROOT", root.c_str(), 1);
            setenv("BELLTIDE_BENCH_INSIDE", "1", 1);
            const std::string program = app + "bench_screen.exe";
            argv[0] = const_cast<char*>(program.c_str());
            execv(program.c_str(), argv);
            _exit(127);
        }
        waitpid(child, &status, 0);
        status = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (!getenv("BELLTIDE_BENCH_INSIDE")) return RunInsideHandset(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
