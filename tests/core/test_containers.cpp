/*
 * Pins down the growth, order and removal behaviour of the four core containers, with exact
 * capacities and not just contents. In EntityList::foreach and HashTable::filter, a callback that
 * returns true removes the element, and false keeps it. The threaded tests join their workers
 * before checking results, so the checks themselves need no lock.
 */
#include "core/channel.h"
#include "core/entity_list.h"
#include "core/hashtable.h"
#include "core/list.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(List, GrowsBy64AndClearCutsBack) {
    List<int> list;
    // Item 65 no longer fits the first block of 64, so a second block brings the allocation to
    // 128. Clearing keeps one block.
    for (int i = 0; i < 65; i++) EXPECT_EQ(*list.add(i), i);
    EXPECT_EQ(list.size(), 65u);
    EXPECT_EQ(list.allocated(), 128u);
    list.clear();
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.allocated(), 64u);
    EXPECT_EQ(list.get(0), nullptr);
}

TEST(EntityList, RemovingEveryRecordTakesSeveralPasses) {
    EntityList<int> list(4);
    for (int i = 0; i < 8; i++) list.add(i);
    std::vector<int> visited;
    // Removing index 0 moves 7 there, and the loop goes on to index 1. After four removals the
    // list holds 7, 6, 5, 4 and the index has reached the size, so the pass ends.
    list.foreach ([&](int& v) {
        visited.push_back(v);
        return true;
    });
    // The last record moves into each hole and waits for the next pass.
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(list.size(), 4u);
    int passes = 1;
    while (list.size() > 0) {
        list.foreach ([](int&) { return true; });
        passes++;
    }
    // Each pass removes half, rounded up: 8, 4, 2, 1, 0.
    EXPECT_EQ(passes, 4);
}

TEST(EntityList, SwapWithLastOrder) {
    EntityList<int> list;
    for (int i = 0; i < 5; i++) list.add(i);
    list.foreach ([](int& v) { return v == 1; });
    std::vector<int> order;
    list.foreach ([&](int& v) {
        order.push_back(v);
        return false;
    });
    // Removing 1 puts the last record, 4, in its place; the others do not shift.
    EXPECT_EQ(order, (std::vector<int>{0, 4, 2, 3}));
}

TEST(Channel, GrowthWithWrappedTailKeepsOrder) {
    Channel<int> ch(16);
    for (int i = 0; i < 5; i++) ch.send(-1);
    for (int i = 0; i < 5; i++) ch.receive(); // tail now at index 5
    // Sixteen values fill slots 5 to 15 and then 0 to 4. The seventeenth forces growth while the
    // data is wrapped, so a plain copy of the buffer would break the order.
    for (int i = 0; i < 17; i++) ch.send(i);
    EXPECT_EQ(ch.capacity(), 32u);
    for (int i = 0; i < 17; i++) EXPECT_EQ(ch.receive(), i);
}

TEST(Channel, ShrinksBackToInitialCapacityInOrder) {
    Channel<int> ch(16);
    for (int i = 0; i < 1024; i++) ch.send(i);
    EXPECT_EQ(ch.capacity(), 1024u);
    size_t last_cap = 1024;
    for (int i = 0; i < 1024; i++) {
        ASSERT_EQ(ch.receive(), i);
        size_t cap = ch.capacity();
        // Checked after each receive: one call may halve the capacity at most once. Getting from
        // 1024 to 16 takes six halvings.
        EXPECT_TRUE(cap == last_cap || cap == last_cap / 2) << "halves step by step";
        last_cap = cap;
    }
    EXPECT_EQ(ch.capacity(), 16u);
    EXPECT_FALSE(ch.try_receive().has_value());
}

TEST(Channel, ReceiverBlocksUntilSend) {
    Channel<int> ch(4);
    std::vector<int> got;
    std::thread worker([&] {
        for (int i = 0; i < 1000; i++) got.push_back(ch.receive());
    });
    for (int i = 0; i < 1000; i++) ch.send(i);
    // Joining makes got readable here without a lock. A lost value would leave the worker waiting,
    // and the test would hang here.
    worker.join();
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; i++) EXPECT_EQ(got[i], i);
}

TEST(EntityList, ConcurrentAddsAreAllKept) {
    // Starting with room for one record makes the list grow while four threads add to it.
    EntityList<int> list(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; i++) list.add(i);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(list.size(), 2000u);
}

TEST(HashTable, ByteHashTakesHighBytesAsNegative) {
    unsigned char key[2] = {0x80, 0x01};
    uint32_t h = 5381;
    // 0x80 as a signed char is -128, which widens to 0xFFFFFF80. Treating the byte as unsigned
    // would give another hash.
    h = (h * 33u) ^ 0xFFFFFF80u;
    h = (h * 33u) ^ 1u;
    EXPECT_EQ(hash_bytes(key, 2), h);
}

TEST(HashTable, PutExistingKeyReplacesValue) {
    HashTable<int, int> t(16);
    t.put(7, 1);
    t.put(7, 2);
    EXPECT_EQ(t.size(), 1u);
    EXPECT_EQ(*t.get(7), 2);
    EXPECT_EQ(t.get(8), nullptr);
}

TEST(HashTable, SeventeenthEntryGrowsSixteenBuckets) {
    HashTable<int, int> t(16);
    for (int i = 0; i < 16; i++) t.put(i, i);
    EXPECT_EQ(t.bucket_count(), 16u);
    t.put(16, 16);
    EXPECT_EQ(t.bucket_count(), 32u);
    EXPECT_EQ(t.threshold(), 160u);
    // Growth changes the bucket count that places the keys, so each one is looked up again.
    for (int i = 0; i < 17; i++) EXPECT_EQ(*t.get(i), i);
}

TEST(HashTable, FilterAllShrinksToEightBuckets) {
    HashTable<int, int> t(64);
    for (int i = 0; i < 40; i++) t.put(i, i);
    // filter returns how many entries are left, not how many it removed: the second call removes
    // 20 and returns 0.
    EXPECT_EQ(t.filter([](int k, int) { return k % 2 == 0; }), 20u);
    EXPECT_EQ(t.bucket_count(), 64u);
    EXPECT_EQ(t.filter([](int, int) { return true; }), 0u);
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.bucket_count(), 8u);
    EXPECT_EQ(t.filter([](int, int) { return true; }), 0u) << "nothing removed";
}

TEST(HashTable, IterationIsBucketOrderChainsFromHead) {
    HashTable<int, int> t(8);
    t.put(1, 10);
    t.put(9, 90);
    std::vector<int> seen;
    t.foreach ([&](int k, int) { seen.push_back(k); });
    ASSERT_EQ(seen.size(), 2u);
    // Whether 1 and 9 share a bucket depends on hash_int, so both outcomes are covered.
    size_t b1 = hash_int(1) % 8, b9 = hash_int(9) % 8;
    if (b1 == b9)
        EXPECT_EQ(seen[0], 9) << "newest at the chain head";
    else
        EXPECT_EQ(seen[0], b1 < b9 ? 1 : 9);
}
