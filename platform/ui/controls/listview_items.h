// The rows of a single-selection list view: item data, selected and focused states, sorting and
// the scroll position. The window procedure in listview.cpp turns these into messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace handset {

inline constexpr uint32_t kItemFocused = 0x0001;
inline constexpr uint32_t kItemSelected = 0x0002;

// A row whose state bits changed, as the parent is told about it.
struct ItemStateChange {
    int index = -1;
    uint32_t oldState = 0;
    uint32_t newState = 0;
    intptr_t data = 0;
};

class ListViewItems {
  public:
    int Count() const { return static_cast<int>(items_.size()); }
    bool Valid(int index) const { return index >= 0 && index < Count(); }

    // Inserts at the index (past the end appends); returns the row's index or -1.
    int Insert(int index, intptr_t data, std::string text, uint32_t state, uint32_t stateMask,
               std::vector<ItemStateChange>* changes);
    bool Delete(int index);
    void Clear() { items_.clear(), top_ = 0, selected_ = focused_ = -1; }

    intptr_t Data(int index) const { return Valid(index) ? items_[index].data : 0; }
    bool SetData(int index, intptr_t data);
    const std::string& Text(int index) const;
    bool SetText(int index, std::string text);
    uint32_t State(int index) const { return Valid(index) ? items_[index].state : 0; }

    // Sets the masked state bits of one row, or of every row when index is -1. Selection and
    // focus are single: giving them to one row takes them from the others.
    bool SetState(int index, uint32_t state, uint32_t mask, std::vector<ItemStateChange>* changes);

    // The first row after `start` (-1: from the top) having all the given state bits.
    int Next(int start, uint32_t state) const;

    // Orders the rows by the comparison (negative: first before second); states travel with
    // their rows. The sort is stable, so rows that compare equal keep their order.
    void Sort(const std::function<int(intptr_t, intptr_t)>& compare);

    // Scrolling, in rows.
    int Top() const { return top_; }
    void SetTop(int top, int visibleRows);
    // Scrolls the fewest rows that bring the row into view; with `partialOk` a row already
    // partly shown stays put. Returns whether the top changed.
    bool EnsureVisible(int index, int rowHeight, int clientHeight, bool partialOk);

  private:
    struct Item {
        intptr_t data = 0;
        uint32_t state = 0;
        std::string text;  // rows not drawn by the parent show it
    };
    void ApplyState(int index, uint32_t state, uint32_t mask,
                    std::vector<ItemStateChange>* changes);
    void TakeFromOthers(int keep, uint32_t bits, std::vector<ItemStateChange>* changes);
    // Sets a row's state, keeping the holders below in step.
    void Store(int index, uint32_t state);
    void FindHolders();

    // Rows behind a sorted run that Sort places one by one rather than sorting everything.
    static constexpr long kMostRowsPlaced = 8;

    std::vector<Item> items_;
    int top_ = 0;
    // The one row that is selected and the one that has the focus, -1 for none: selection and
    // focus are single, so the rows that lose them are found without looking at every row,
    // which a list filled row by row, each row selected, would otherwise do at every row.
    int selected_ = -1;
    int focused_ = -1;
};

}  // namespace handset
