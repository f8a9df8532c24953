// Repainting the schedule list: 50 owner-drawn rows, each with a highlight or separator, a
// picture drawn with a transparent colour and two lines of text with an ellipsis.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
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
        DrawBitmapTransparent(dc, row.left + 3, row.top + (rowHeight - 28) / 2, 28, 28, picture, kKey);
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
        for (int i = 0; i < kRows; ++i) DrawRow(dc, i, RECT{0, i * rowHeight, width, (i + 1) * rowHeight});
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

}  // namespace
}  // namespace handset

BENCHMARK_MAIN();
