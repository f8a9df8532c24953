// An entry's payload kept inside the entry or on the heap: every way of growing and shrinking
// across that edge keeps the bytes, copies are independent and a moved-from payload is empty.
#include "common/payload_bytes.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace belltide {
namespace {

constexpr size_t kEdge = PayloadBytes::kInlineBytes;

std::vector<uint8_t> Counting(size_t size, uint8_t from = 1) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(from + i);
    return bytes;
}

// From each size to each other one, around the edge: the common part stays, new bytes are 0.
TEST(PayloadBytes, ResizeAcrossTheEdgeKeepsTheBytesAndZeroesTheNewOnes) {
    const size_t sizes[] = {0, 1, kEdge - 1, kEdge, kEdge + 1, 2 * kEdge, 300};
    for (size_t from : sizes) {
        for (size_t to : sizes) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            PayloadBytes payload = Counting(from);
            payload.resize(to);
            std::vector<uint8_t> expected = Counting(from);
            expected.resize(to);
            EXPECT_EQ(payload, expected);
            EXPECT_EQ(payload.size(), to);
            EXPECT_EQ(payload.empty(), to == 0);
            // Back to the first size: still the first bytes, as far as both sizes reach.
            payload.resize(from);
            expected.resize(from);
            EXPECT_EQ(std::vector<uint8_t>(payload), expected);
        }
    }
}

TEST(PayloadBytes, CopiesAreIndependentAndMovedFromIsEmpty) {
    for (size_t size : {size_t{3}, kEdge, kEdge + 5}) {
        SCOPED_TRACE(size);
        PayloadBytes original = Counting(size);
        PayloadBytes copy = original;
        copy[0] = 0xEE;
        EXPECT_EQ(original, Counting(size)) << "a copy has bytes of its own";
        PayloadBytes assigned;
        assigned = original;
        EXPECT_EQ(assigned, original);

        PayloadBytes moved = std::move(original);
        EXPECT_EQ(moved, Counting(size));
        EXPECT_TRUE(original.empty());  // what a move leaves
        EXPECT_EQ(original.begin(), original.end());
        original = Counting(2, 9);  // and usable again
        EXPECT_EQ(original, Counting(2, 9));

        PayloadBytes target = Counting(40, 50);
        target = std::move(moved);
        EXPECT_EQ(target, Counting(size));
        EXPECT_TRUE(moved.empty());
        // Copied over payloads of the other kind, and from part of itself.
        for (size_t other : {size_t{2}, kEdge + 9}) {
            PayloadBytes over = Counting(other, 90);
            over = target;
            EXPECT_EQ(over, Counting(size));
            over.assign(over.begin() + 1, over.end());
            EXPECT_EQ(over, Counting(size - 1, 2));
        }
    }
}

TEST(PayloadBytes, AssignInsertAndClearAsAVectorWould) {
    PayloadBytes payload;
    payload.assign(kEdge + 3, 0x41);
    EXPECT_EQ(payload, std::vector<uint8_t>(kEdge + 3, 0x41));
    payload.assign(2, 0x42);
    EXPECT_EQ(payload, std::vector<uint8_t>(2, 0x42));

    std::vector<uint8_t> expected;
    payload.clear();
    for (uint8_t c = 'a'; c < 'a' + 15; ++c) {  // grows past the edge two bytes at a time
        payload.insert(payload.end(), {c, 0});
        expected.insert(expected.end(), {c, 0});
        ASSERT_EQ(payload, expected);
    }
    payload.insert(payload.begin() + 1, {7, 8, 9});
    expected.insert(expected.begin() + 1, {7, 8, 9});
    EXPECT_EQ(payload, expected);

    const uint8_t name[] = {'N', 0, 'o', 0, 0, 0};
    payload.assign(name, name + sizeof name);
    EXPECT_EQ(payload, std::vector<uint8_t>(name, name + sizeof name));
    EXPECT_NE(payload, std::vector<uint8_t>(name, name + 4)) << "the length counts";
    payload.clear();
    EXPECT_TRUE(payload.empty());
}

}  // namespace
}  // namespace belltide
