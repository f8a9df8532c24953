// The rows' order after Sort is the stable sort's, whatever shape the rows come in: a sorted
// run with a few rows behind it (a list sorted after every insertion) or any other.
#include "platform/ui/controls/listview_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace handset {
namespace {

// Row data: a sort key that many rows share, and the row's first position to tell them apart.
intptr_t Row(int key, int position) {
    return intptr_t(key) * 100'000 + position;
}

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
    int run = shape.unsortedTail < 0 ? 0 : std::max(shape.rows - shape.unsortedTail, 0);
    std::sort(keys.begin(), keys.begin() + run);
    std::vector<intptr_t> rows;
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
    std::mt19937 random(18);
    for (const Shape& shape : shapes) {
        for (int round = 0; round < 50; ++round) {
            std::vector<intptr_t> rows = MakeRows(shape, random);
            ListViewItems items;
            for (size_t i = 0; i < rows.size(); ++i)
                items.Insert(int(i), rows[i], "", 0, 0, nullptr);
            int marked = rows.empty() ? -1 : int(random() % rows.size());
            if (marked >= 0) items.SetState(marked, kItemSelected, kItemSelected, nullptr);

            items.Sort(&CompareKeys);

            std::vector<intptr_t> expected = rows;
            std::stable_sort(expected.begin(), expected.end(),
                             [](intptr_t a, intptr_t b) { return CompareKeys(a, b) < 0; });
            std::vector<intptr_t> got;
            for (int i = 0; i < items.Count(); ++i) got.push_back(items.Data(i));
            ASSERT_EQ(got, expected) << shape.name << " round " << round;
            if (marked >= 0) {
                int selected = items.Next(-1, kItemSelected);
                ASSERT_GE(selected, 0) << shape.name;
                EXPECT_EQ(items.Data(selected), rows[marked]) << shape.name;
            }
        }
    }
}

// Sorting after every insertion, as the schedule list does, gives the same rows as one
// stable sort of them all.
TEST(ListViewItemsSort, SortingAfterEachInsertionEndsInTheStableOrder) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> key(0, 59);
    ListViewItems items;
    std::vector<intptr_t> rows;
    for (int i = 0; i < 600; ++i) {
        rows.push_back(Row(key(random), i));
        items.Insert(items.Count(), rows.back(), "", 0, 0, nullptr);
        items.Sort(&CompareKeys);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](intptr_t a, intptr_t b) { return CompareKeys(a, b) < 0; });
    std::vector<intptr_t> got;
    for (int i = 0; i < items.Count(); ++i) got.push_back(items.Data(i));
    EXPECT_EQ(got, rows);
}

}  // namespace
}  // namespace handset
