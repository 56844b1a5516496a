#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <queue>
#include <random>
#include <vector>

#include "velth_tools/QuadHeap.h"

using VELTH_TOOLS::QuadHeap;

namespace
{

// As the march fronts: few distinct keys, ties broken by a code; an entry may come twice.
struct Entry
{
    double key;
    uint32_t code;
    bool operator==(const Entry& o) const
    {
        return key == o.key && code == o.code;
    }
};
struct Later
{
    bool operator()(const Entry& a, const Entry& b) const
    {
        return a.key > b.key || (a.key == b.key && a.code < b.code);
    }
};

} // namespace

// The marches' results rest on the order of the tops: it must be the one std::priority_queue
// gives, through growth and shrinking, runs of pops to empty and pushes of the top itself.
TEST(QuadHeap, TopsComeInTheOrderOfThePriorityQueue)
{
    std::mt19937 rng(7);
    for (const int numOps : {1, 2, 5, 17, 100, 20000}) {
        QuadHeap<Entry, Later> heap;
        std::priority_queue<Entry, std::vector<Entry>, Later> reference;
        size_t numDiffering(0);
        for (int op = 0; op < numOps; ++op) {
            const unsigned r(rng() % 10);
            if (r < 6 || reference.empty()) {
                const Entry e{static_cast<double>(rng() % 50), static_cast<uint32_t>(rng() % 1000)};
                heap.push(e);
                reference.push(e);
            } else if (r < 7) {
                heap.push(heap.top());
                reference.push(reference.top());
            } else {
                numDiffering += !(heap.top() == reference.top());
                heap.pop();
                reference.pop();
            }
            ASSERT_EQ(reference.size(), heap.size());
        }
        while (!reference.empty()) {
            ASSERT_FALSE(heap.empty());
            numDiffering += !(heap.top() == reference.top());
            heap.pop();
            reference.pop();
        }
        EXPECT_TRUE(heap.empty());
        EXPECT_EQ(0u, heap.size());
        EXPECT_EQ(0u, numDiffering) << numOps << " operations";
    }
}

// The collapse queue frees the candidates it still holds through this visit: each entry once,
// none of the copies that pad the storage.
TEST(QuadHeap, ForEachVisitsEveryEntryOnce)
{
    std::mt19937 rng(11);
    for (const int numPushes : {0, 1, 4, 1000}) {
        QuadHeap<Entry, Later> heap;
        std::vector<uint32_t> vPushed;
        for (int i = 0; i < numPushes; ++i) {
            heap.push(Entry{static_cast<double>(rng() % 7), static_cast<uint32_t>(i)});
            vPushed.push_back(static_cast<uint32_t>(i));
            if (i % 3 == 2) {
                vPushed.erase(std::find(vPushed.begin(), vPushed.end(), heap.top().code));
                heap.pop();
            }
        }
        std::vector<uint32_t> vSeen;
        heap.forEach([&vSeen](const Entry& e) { vSeen.push_back(e.code); });
        std::sort(vSeen.begin(), vSeen.end());
        EXPECT_EQ(vPushed, vSeen) << numPushes << " pushes";
    }
}
