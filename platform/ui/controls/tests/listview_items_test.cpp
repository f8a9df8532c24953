// The rows' order after Sort is the stable sort's, whatever shape the rows come in: a sorted
// run with a few rows behind it (a list sorted after every insertion) or any other.
#include "platform/ui/controls/listview_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "testing/fault_random.h"

namespace handset {
namespace {

// Row data: a sort key that many rows share, and the row's first position to tell them apart.
intptr_t Row(int key, int position) {
    // Packs both numbers into one value: Row(3, 42) is 300042, and dividing by 100'000 gives the
    // key 3 back. This works while positions stay from 0 to 99'999; the tests here use fewer than
    // a thousand.
    return intptr_t(key) * 100'000 + position;
}

// Compares the keys alone. Rows that differ just in position count as equal, which is what lets
// the tests see whether a sort keeps their order.
int CompareKeys(intptr_t a, intptr_t b) {
    intptr_t ka = a / 100'000, kb = b / 100'000;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

struct Shape {
    const char* name;
    int rows;
    int unsortedTail;  // rows behind a sorted run; -1: all in random order
    int keys;
};

std::vector<intptr_t> MakeRows(const Shape& shape, std::mt19937& random) {
    std::uniform_int_distribution<int> key(0, shape.keys - 1);
    std::vector<int> keys(shape.rows);
    for (int& k : keys) k = key(random);
    // The length of the sorted run at the front: 300 rows with 9 behind give 291. A tail of -1
    // gives no run at all, and a tail longer than the list is held at 0.
    int run = shape.unsortedTail < 0 ? 0 : std::max(shape.rows - shape.unsortedTail, 0);
    std::sort(keys.begin(), keys.begin() + run);
    std::vector<intptr_t> rows;
    // Positions are given after the run is sorted, so they rise from row to row as the list first
    // stands, and equal keys must keep rising positions after a stable sort.
    for (int i = 0; i < shape.rows; ++i) rows.push_back(Row(keys[i], i));
    return rows;
}

TEST(ListViewItemsSort, OrderIsTheStableSortsAndStatesTravelWithTheirRows) {
    const Shape shapes[] = {
        {"empty", 0, 0, 1},          {"one row", 1, 1, 1},
        {"sorted", 200, 0, 20},      {"one behind", 200, 1, 20},
        {"two behind", 200, 2, 5},   {"eight behind", 300, 8, 40},
        {"nine behind", 300, 9, 40}, {"all equal, one behind", 50, 1, 1},
        {"random", 300, -1, 30},     {"random, many equal", 300, -1, 3},
        {"all behind", 8, 8, 4},
    };
    std::mt19937 random(handset::testing::FaultSeedOr("row shapes", 18));
    for (const Shape& shape : shapes) {
        for (int round = 0; round < 50; ++round) {
            std::vector<intptr_t> rows = MakeRows(shape, random);
            ListViewItems items;
            for (size_t i = 0; i < rows.size(); ++i)
                items.Insert(int(i), rows[i], "", 0, 0, nullptr);
            // An empty list has no row to mark, and a remainder by zero is undefined, hence the
            // -1.
            int marked = rows.empty() ? -1 : int(random() % rows.size());
            if (marked >= 0) items.SetState(marked, kItemSelected, kItemSelected, nullptr);

            items.Sort(&CompareKeys);

            std::vector<intptr_t> expected = rows;
            // stable_sort wants a yes or no for "comes before", so the three-way result is tested
            // for being negative.
            std::stable_sort(expected.begin(), expected.end(),
                             [](intptr_t a, intptr_t b) { return CompareKeys(a, b) < 0; });
            std::vector<intptr_t> got;
            for (int i = 0; i < items.Count(); ++i) got.push_back(items.Data(i));
            // Compares the packed values and not just the keys, so two rows of equal key that
            // changed places make this fail.
            ASSERT_EQ(got, expected) << shape.name << " round " << round;
            if (marked >= 0) {
                int selected = items.Next(-1, kItemSelected);
                ASSERT_GE(selected, 0) << shape.name;
                // Each row's data is unique through its position, so equal data means the
                // selection is still on the same row, wherever the sort put it.
                EXPECT_EQ(items.Data(selected), rows[marked]) << shape.name;
            }
        }
    }
}

// Sorting after every insertion, as the schedule list does, gives the same rows as one
// stable sort of them all.
TEST(ListViewItemsSort, SortingAfterEachInsertionEndsInTheStableOrder) {
    std::mt19937 random(handset::testing::FaultSeedOr("sort after each insertion", 7));
    // 600 rows share 60 keys, about ten rows to a key, so most insertions land among equals and
    // must go behind them.
    std::uniform_int_distribution<int> key(0, 59);
    ListViewItems items;
    std::vector<intptr_t> rows;
    for (int i = 0; i < 600; ++i) {
        rows.push_back(Row(key(random), i));
        items.Insert(items.Count(), rows.back(), "", 0, 0, nullptr);
        // At this point the list is a sorted run with one new row at its end.
        items.Sort(&CompareKeys);
    }
    // Until here rows is in order of insertion, so one stable sort of it gives the order expected
    // of the 600 small ones.
    std::stable_sort(rows.begin(), rows.end(),
                     [](intptr_t a, intptr_t b) { return CompareKeys(a, b) < 0; });
    std::vector<intptr_t> got;
    for (int i = 0; i < items.Count(); ++i) got.push_back(items.Data(i));
    EXPECT_EQ(got, rows);
}

// The rows as a plain model: every row looked at for every change, as single selection and
// focus are defined.
struct ModelRows {
    // The two vectors run in parallel: index i is the same row in both, so an insertion, deletion
    // or sort has to change them together.
    std::vector<intptr_t> data;
    std::vector<uint32_t> state;

    // Clears the bits from all rows but keep and records the changes by rising index. Rows that
    // have none of the bits are passed over, so no change is recorded with equal old and new
    // state.
    void TakeFromOthers(int keep, uint32_t bits, std::vector<ItemStateChange>* changes) {
        for (int i = 0; i < int(state.size()); ++i) {
            if (i == keep || (state[i] & bits) == 0) continue;
            uint32_t old = state[i];
            state[i] = old & ~bits;
            changes->push_back({i, old, state[i], data[i]});
        }
    }
    void Apply(int index, uint32_t bits, uint32_t mask, std::vector<ItemStateChange>* changes) {
        // Other rows lose just what this row newly gains of selection and focus. Selecting a row
        // that is already selected takes nothing from the others. The losses are recorded before
        // the gain, and SameChanges holds the control to that order.
        TakeFromOthers(index, bits & mask & ~state[index] & (kItemSelected | kItemFocused),
                       changes);
        // Bits outside the mask keep their old value; bits inside it take the value given in bits.
        uint32_t old = state[index], now = (old & ~mask) | (bits & mask);
        if (now == old) return;
        state[index] = now;
        changes->push_back({index, old, now, data[index]});
    }
    // Searches from the row after start, so -1 begins at row 0. A row must have all the wanted
    // bits, and wanting 0 matches whichever row comes first. Returns -1 when nothing is found.
    int Next(int start, uint32_t bits) const {
        for (int i = std::max(start + 1, 0); i < int(state.size()); ++i)
            if ((state[i] & bits) == bits) return i;
        return -1;
    }
};

// The order counts too: the same changes reported in another sequence are not the same.
bool SameChanges(const std::vector<ItemStateChange>& a, const std::vector<ItemStateChange>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].index != b[i].index || a[i].oldState != b[i].oldState ||
            a[i].newState != b[i].newState || a[i].data != b[i].data)
            return false;
    }
    return true;
}

// The rows that lose the selection or the focus are found without looking at every row; what
// changes, what the parent is told and what Next finds stay those of looking at every row,
// through random inserts, deletions, state changes of one row and of all, and sorts.
TEST(ListViewItemsState, SelectionAndFocusMoveAsWhenEveryRowIsLookedAt) {
    const unsigned seed = testing::FaultSeed("SelectionAndFocusMoveAsWhenEveryRowIsLookedAt");
    std::mt19937 random(seed);
    const uint32_t bits[] = {0, kItemSelected, kItemFocused, kItemSelected | kItemFocused, 0x10};
    for (int round = 0; round < 40; ++round) {
        ListViewItems items;
        ModelRows model;
        int serial = 0;
        for (int step = 0; step < 300; ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) +
                         ", step " + std::to_string(step));
            std::vector<ItemStateChange> got, want;
            const int count = items.Count();
            const uint32_t state = bits[random() % std::size(bits)];
            // The mask takes in all the bits of state. Whatever else it holds is a bit to clear,
            // so setting and clearing both come up.
            const uint32_t mask = bits[random() % std::size(bits)] | state;
            // Two of the six outcomes insert and one deletes, so the list tends to grow over the
            // 300 steps.
            switch (random() % 6) {
                case 0:
                case 1: {
                    // count + 1 places: the last one appends, and an empty list still has place 0.
                    int at = int(random() % (count + 1));
                    // The serial number makes each row's data unique within a round, while seven
                    // keys leave many rows equal for the sort.
                    intptr_t data = Row(int(random() % 7), serial++);
                    ASSERT_EQ(items.Insert(at, data, "", state, mask, &got), at);
                    model.data.insert(model.data.begin() + at, data);
                    // The model's new row starts with no state and then gets its bits through
                    // Apply, so an insertion with a mask is reported like a state change of that
                    // row.
                    model.state.insert(model.state.begin() + at, 0);
                    if (mask) model.Apply(at, state, mask, &want);
                    break;
                }
                case 2:
                    if (count == 0) continue;
                    {
                        int at = int(random() % count);
                        // Deletion is given no list of changes; want stays empty as well, and the
                        // comparison of the rows below checks the result.
                        items.Delete(at);
                        model.data.erase(model.data.begin() + at);
                        model.state.erase(model.state.begin() + at);
                    }
                    break;
                case 3:
                    if (count == 0) continue;
                    {
                        int at = int(random() % count);
                        items.SetState(at, state, mask, &got);
                        model.Apply(at, state, mask, &want);
                    }
                    break;
                case 4: {
                    items.SetState(-1, state, mask, &got);
                    // Not all rows can be selected or focused at once, so a request to set either
                    // bit on all rows is dropped from the mask, while clearing still goes through.
                    // With state selected and mask selected and focused, allowed is focused alone:
                    // the rows lose the focus and the selection stays as it was.
                    uint32_t allowed = mask & ~((state & mask) & (kItemSelected | kItemFocused));
                    for (int i = 0; i < count; ++i) model.Apply(i, state, allowed, &want);
                    break;
                }
                default: {
                    items.Sort(&CompareKeys);
                    // Sorts row numbers instead of rows, so that data and state can be rebuilt
                    // from one order and stay paired.
                    std::vector<int> order(count);
                    for (int i = 0; i < count; ++i) order[i] = i;
                    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                        return CompareKeys(model.data[a], model.data[b]) < 0;
                    });
                    ModelRows sorted;
                    for (int i : order) {
                        sorted.data.push_back(model.data[i]);
                        sorted.state.push_back(model.state[i]);
                    }
                    model = sorted;
                }
            }
            ASSERT_TRUE(SameChanges(got, want));
            ASSERT_EQ(items.Count(), int(model.data.size()));
            for (int i = 0; i < items.Count(); ++i) {
                ASSERT_EQ(items.Data(i), model.data[i]);
                ASSERT_EQ(items.State(i), model.state[i]);
            }
            for (uint32_t wanted : bits) {
                // Runs from -1, before the first row, to Count(), one past the last, so both ends
                // of the search are tried.
                const int start = int(random() % (items.Count() + 2)) - 1;
                ASSERT_EQ(items.Next(start, wanted), model.Next(start, wanted)) << wanted;
            }
        }
    }
}

}  // namespace
}  // namespace handset
