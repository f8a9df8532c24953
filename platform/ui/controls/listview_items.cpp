#include "platform/ui/controls/listview_items.h"

#include <algorithm>
#include <utility>

namespace handset {

int ListViewItems::Insert(int index, intptr_t data, std::string text, uint32_t state,
                          uint32_t stateMask, std::vector<ItemStateChange>* changes) {
    if (index < 0) return -1;
    index = std::min(index, Count());
    items_.insert(items_.begin() + index, Item{data, 0, std::move(text)});
    if (index < top_) ++top_;
    if (selected_ >= index) ++selected_;
    if (focused_ >= index) ++focused_;
    if (stateMask != 0) ApplyState(index, state, stateMask, changes);
    return index;
}

bool ListViewItems::Delete(int index) {
    if (!Valid(index)) return false;
    items_.erase(items_.begin() + index);
    if (index < top_) --top_;
    for (int* holder : {&selected_, &focused_}) {
        if (*holder == index) {
            *holder = -1;
        } else if (*holder > index) {
            --*holder;
        }
    }
    top_ = std::clamp(top_, 0, std::max(0, Count() - 1));
    return true;
}

bool ListViewItems::SetData(int index, intptr_t data) {
    if (!Valid(index)) return false;
    items_[index].data = data;
    return true;
}

const std::string& ListViewItems::Text(int index) const {
    static const std::string kNone;
    return Valid(index) ? items_[index].text : kNone;
}

bool ListViewItems::SetText(int index, std::string text) {
    if (!Valid(index)) return false;
    items_[index].text = std::move(text);
    return true;
}

bool ListViewItems::SetState(int index, uint32_t state, uint32_t mask,
                             std::vector<ItemStateChange>* changes) {
    if (index == -1) {
        // Selection and focus cannot be given to every row of a single-selection list.
        uint32_t allowed = mask & ~((state & mask) & (kItemSelected | kItemFocused));
        for (int i = 0; i < Count(); ++i) ApplyState(i, state, allowed, changes);
        return true;
    }
    if (!Valid(index)) return false;
    ApplyState(index, state, mask, changes);
    return true;
}

void ListViewItems::ApplyState(int index, uint32_t state, uint32_t mask,
                               std::vector<ItemStateChange>* changes) {
    uint32_t gained = state & mask & ~items_[index].state;
    TakeFromOthers(index, gained & (kItemSelected | kItemFocused), changes);
    uint32_t old = items_[index].state;
    uint32_t now = (old & ~mask) | (state & mask);
    if (now == old) return;
    Store(index, now);
    if (changes) changes->push_back({index, old, now, items_[index].data});
}

void ListViewItems::Store(int index, uint32_t state) {
    items_[index].state = state;
    for (auto [holder, bit] : {std::pair{&selected_, kItemSelected}, {&focused_, kItemFocused}}) {
        if (state & bit) {
            *holder = index;
        } else if (*holder == index) {
            *holder = -1;
        }
    }
}

// The rows that hold the bits are the holders; when both hold them, one row is told of once,
// and two rows in their order, as a look through every row would tell them.
void ListViewItems::TakeFromOthers(int keep, uint32_t bits, std::vector<ItemStateChange>* changes) {
    int rows[2] = {(bits & kItemSelected) ? selected_ : -1, (bits & kItemFocused) ? focused_ : -1};
    if (rows[0] > rows[1]) std::swap(rows[0], rows[1]);
    for (int n = 0; n < 2; ++n) {
        const int i = rows[n];
        if (i < 0 || i == keep || (n == 1 && i == rows[0]) || (items_[i].state & bits) == 0)
            continue;
        uint32_t old = items_[i].state;
        Store(i, old & ~bits);
        if (changes) changes->push_back({i, old, items_[i].state, items_[i].data});
    }
}

void ListViewItems::FindHolders() {
    selected_ = focused_ = -1;
    for (int i = 0; i < Count(); ++i) {
        if (items_[i].state & kItemSelected) selected_ = i;
        if (items_[i].state & kItemFocused) focused_ = i;
    }
}

int ListViewItems::Next(int start, uint32_t state) const {
    // A wanted selection or focus can only be its holder's.
    int from = std::max(start + 1, 0);
    for (auto [holder, bit] : {std::pair{selected_, kItemSelected}, {focused_, kItemFocused}}) {
        if ((state & bit) == 0) continue;
        if (holder < from || (items_[holder].state & state) != state) return -1;
        return holder;
    }
    for (int i = from; i < Count(); ++i)
        if ((items_[i].state & state) == state) return i;
    return -1;
}

// Lists are sorted again after each row they gain, so the rows usually arrive as a sorted run
// and a few rows behind it: those few are placed into the run, each after the rows it equals,
// which is where the stable sort puts them too. Anything else takes the full stable sort.
void ListViewItems::Sort(const std::function<int(intptr_t, intptr_t)>& compare) {
    auto before = [&](const Item& a, const Item& b) { return compare(a.data, b.data) < 0; };
    auto run = std::is_sorted_until(items_.begin(), items_.end(), before);
    if (run == items_.end()) return;
    if (items_.end() - run > kMostRowsPlaced) {
        std::stable_sort(items_.begin(), items_.end(), before);
    } else {
        for (auto next = run; next != items_.end(); ++next) {
            auto place = std::upper_bound(items_.begin(), next, *next, before);
            std::rotate(place, next, next + 1);
        }
    }
    FindHolders();
}

void ListViewItems::SetTop(int top, int visibleRows) {
    int lastTop = std::max(0, Count() - std::max(visibleRows, 1));
    top_ = std::clamp(top, 0, lastTop);
}

bool ListViewItems::EnsureVisible(int index, int rowHeight, int clientHeight, bool partialOk) {
    if (!Valid(index) || rowHeight <= 0) return false;
    int old = top_;
    int rowTop = (index - top_) * rowHeight;
    int rowBottom = rowTop + rowHeight;
    bool shown = partialOk ? rowBottom > 0 && rowTop < clientHeight
                           : rowTop >= 0 && rowBottom <= clientHeight;
    if (shown) return false;
    if (rowTop < 0) {
        top_ = index;
    } else {
        // The row's bottom edge at the client's bottom; a row taller than the client is
        // shown from its top.
        int fullRows = std::max(clientHeight / rowHeight, 1);
        top_ = std::max(index - fullRows + 1, 0);
    }
    return top_ != old;
}

}  // namespace handset
