/*
 * Checks how steps counted on a tree of weighted stages become the fractions a subscriber
 * receives, and how often they are sent. The usual path is to name the thread's root, declare
 * stages with weights, fetch a stage together with its step count, count steps on it, and then
 * read the recorder, which keeps the reports in order. Tests on the main thread share one root and
 * one recorder, so the fixture resets both around them. Tests that start threads use the root and
 * subscriber belonging to those threads instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Progress.h"
#include "helpers/checks.h"

using namespace VELTH_QORVEL;

namespace
{

// Stores reports in arrival order without any locking, so a recorder should serve one thread at a
// time.
class Recorder : public ProgressBase
{
public:
    void update(const std::string& stage, double fraction) override
    {
        stages.push_back(stage);
        fractions.push_back(fraction);
    }
    void clear()
    {
        stages.clear();
        fractions.clear();
    }
    // Grows in step with fractions: entries at the same index come from the same update call, so
    // the two must be filled and cleared together.
    std::vector<std::string> stages;
    std::vector<double> fractions;
};

// The main thread keeps its root, and with it the subscriber, for the whole test program.
Recorder& mainRecorder()
{
    static Recorder recorder;
    return recorder;
}

// Gives tests an idle root with the shared recorder subscribed. Since the root outlives a test,
// names, stages and counts would otherwise carry over into the next one.
class ProgressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = ThreadSingleton<Progress>::getInstance();
        root->reset();
        subscribe(&mainRecorder());
        // Clearing comes last, so a test's expectations about report counts start from an empty
        // record.
        mainRecorder().clear();
    }
    void TearDown() override
    {
        root->reset();
    }
    Recorder& rec()
    {
        return mainRecorder();
    }
    // Points to the main thread's instance; the fixture does not own it and must not delete it.
    Progress* root = nullptr;
};

void countSteps(Progress* pStage, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i) pStage->incProgressByOne();
}

// Runs fn on a thread of its own and rethrows there what fn threw, so that checks stay here.
template <typename Fn> void runOnNewThread(Fn fn)
{
    // Written by the new thread and read only after join, which orders the two accesses, so no
    // lock is needed. The join also keeps the objects captured by reference alive for as long as
    // the thread runs.
    std::exception_ptr pError;
    std::thread t([&] {
        try {
            fn();
        } catch (...) {
            pError = std::current_exception();
        }
    });
    t.join();
    if (pError) std::rethrow_exception(pError);
}

} // namespace

// A holds 3/4 of the weight and is finished, B holds 1/4 and is half done: 0.75 + 0.25 * 0.5 =
// 0.875. The report step is (total weight / stage weight) * (steps / 200), so A gets (4 / 3) *
// (300 / 200) = 2 and B gets 4 * (100 / 200) = 2.
TEST_F(ProgressTest, WeightedStagesGiveRootFraction)
{
    root->name = "Reconstruct";
    root->createChild("A", 3);
    root->createChild("B", 1);
    Progress* pA(root->getChildProgressSetTodo("A", 300));
    Progress* pB(root->getChildProgressSetTodo("B", 100));
    EXPECT_EQ(pA->getReportStep(), 2u);
    EXPECT_EQ(pB->getReportStep(), 2u);

    countSteps(pA, 300);
    countSteps(pB, 50);
    EXPECT_DOUBLE_EQ(root->getFrac(), 0.875);
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // reported.
    ASSERT_FALSE(rec().fractions.empty());
    EXPECT_DOUBLE_EQ(rec().fractions.back(), 0.875);
    EXPECT_EQ(rec().stages.back(), "Reconstruct");
}

TEST_F(ProgressTest, ReportStepFollowsTheStageShare)
{
    struct Case
    {
        std::vector<std::pair<std::string, double>> stages;
        std::string stage;
        size_t n;
        uint64_t reportStep;
    };
    // A weight of 0 cannot be divided by, and the expected values there depend on the steps alone:
    // 1000 / 200 = 5, while 150 / 200 is below one and gives 1. The step is 1 even for a stage of
    // 0 steps.
    const std::vector<Case> cases{
        {{{"A", 3}, {"B", 1}}, "A", 300, 2},
        {{{"A", 3}, {"B", 1}}, "B", 100, 2},
        // (1000 / 1) * (10 / 200) = 50 exceeds the 10 steps: three quarters, rounded up.
        {{{"s", 1}, {"rest", 999}}, "s", 10, 8},
        {{{"z", 0}, {"w", 5}}, "z", 1000, 5},
        {{{"z", 0}, {"w", 5}}, "z", 150, 1},
        {{{"only", 1}}, "only", 1000, 5},
        {{{"only", 1}}, "only", 0, 1},
        {{{"only", 1}}, "only", 1, 1},
    };
    for (const Case& c : cases) {
        root->reset();
        root->name = "Op";
        for (const auto& nameWeight : c.stages) root->createChild(nameWeight.first, nameWeight.second);
        const Progress* pStage(root->getChildProgressSetTodo(c.stage, c.n));
        EXPECT_EQ(pStage->getNumSteps(), c.n) << c.stage << " " << c.n;
        EXPECT_EQ(pStage->getReportStep(), c.reportStep) << c.stage << " " << c.n;
    }
}

TEST_F(ProgressTest, UndeclaredStageGetsWeightTen)
{
    root->name = "Op";
    root->createChild("X", 10);
    const Progress* pNew(root->getChildProgressSetTodo("Y", 200));
    EXPECT_EQ(pNew->getWeight(), 10.0);
    EXPECT_EQ(pNew->getReportStep(), 2u); // (20 / 10) * (200 / 200)
}

// Declaring the stage again returns the same node and adds work to it. The total grows from 100 to
// 150 and the count is scaled from 50 to 75, so 75 / 150 is still 0.5 and the root does not move
// backwards.
TEST_F(ProgressTest, DeclaringAStageAgainKeepsItsFraction)
{
    root->name = "Op";
    root->createChild("A", 1);
    Progress* pA(root->getChildProgressSetTodo("A", 100));
    const uint64_t reportStep(pA->getReportStep());
    countSteps(pA, 50);

    EXPECT_EQ(root->getChildProgressSetTodo("A", 100), pA);
    EXPECT_EQ(pA->getNumSteps(), 150u);
    EXPECT_EQ(pA->getNumDone(), 75u);
    EXPECT_DOUBLE_EQ(pA->getFrac(), 0.5);
    EXPECT_EQ(pA->getReportStep(), reportStep);
}

// A has no steps and still contributes its full half of the weight, while B has counted nothing,
// hence 0.5.
TEST_F(ProgressTest, StageWithZeroStepsCountsAsComplete)
{
    root->name = "Op";
    root->createChild("A", 1);
    root->createChild("B", 1);
    root->getChildProgressSetTodo("A", 0);
    root->getChildProgressSetTodo("B", 10);
    EXPECT_DOUBLE_EQ(root->getFrac(), 0.5);
}

// A stage sends roughly 200 times its share of the weight, whatever its step count. Of the total
// 9.5, S1 gives about 63 reports, S2 21, S3 105 and S4 10, close to 200 together; the bounds leave
// room for rounding the report steps.
TEST_F(ProgressTest, OperationSendsAbout200IncreasingReportsEndingAtOneOnce)
{
    root->name = "Melt";
    const std::vector<std::pair<std::string, double>> stages{{"S1", 3}, {"S2", 1}, {"S3", 5}, {"S4", 0.5}};
    const std::vector<size_t> steps{3000, 100, 777, 10};
    for (const auto& nameWeight : stages) root->createChild(nameWeight.first, nameWeight.second);
    for (size_t i = 0; i < stages.size(); ++i) {
        Progress* pStage(root->getChildProgressSetTodo(stages[i].first, steps[i]));
        countSteps(pStage, steps[i]);
        pStage->setDone(true);
    }
    root->setDone(true);
    // S4's completion already brings the root to 1, so neither of these calls may send 1.0 a
    // second time.
    root->setDone(true);

    const std::vector<double>& f(rec().fractions);
    EXPECT_GE(f.size(), 180u);
    EXPECT_LE(f.size(), 220u);
    EXPECT_TRUE(std::all_of(rec().stages.begin(), rec().stages.end(),
                            [](const std::string& s) { return s == "Melt"; }));
    EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](double x) { return x >= 0.0 && x <= 1.0; }));
    EXPECT_TRUE(std::is_sorted(f.begin(), f.end()));
    // is_sorted accepts equal neighbours, so this check is what makes the sequence strictly
    // increasing.
    EXPECT_EQ(std::adjacent_find(f.begin(), f.end()), f.end());
    EXPECT_EQ(f.back(), 1.0);
    EXPECT_EQ(std::count(f.begin(), f.end(), 1.0), 1);
}

TEST_F(ProgressTest, NestedStageReportsUnderTheRootName)
{
    root->name = "ToCloud";
    root->createChild("outer", 1);
    root->createChild("other", 1);
    Progress* pOuter(root->getChildProgressSetTodo("outer", 1));
    Progress* pInner(pOuter->getChildProgressSetTodo("inner", 4));
    countSteps(pInner, 4);
    ASSERT_FALSE(rec().stages.empty());
    EXPECT_EQ(rec().stages.back(), "ToCloud");
    // The single step of outer was never counted directly: finishing inner completes outer, which
    // is half of the root's weight.
    EXPECT_DOUBLE_EQ(rec().fractions.back(), 0.5);

    // Completing a node completes every stage below it, so the root reaches 1 from either side.
    root->setDone(true);
    EXPECT_EQ(pInner->getNumDone(), 4u);
    EXPECT_EQ(rec().fractions.back(), 1.0);
}

TEST_F(ProgressTest, UnchangedFractionIsNotSentAgain)
{
    root->name = "Op";
    root->createChild("idle", 0);
    root->createChild("work", 1);
    Progress* pIdle(root->getChildProgressSetTodo("idle", 10));
    countSteps(pIdle, 10);
    // A stage of weight 0 never moves the root: only the first report, of 0, goes out.
    EXPECT_EQ(rec().fractions, std::vector<double>{0.0});

    Progress* pWork(root->getChildProgressSetTodo("work", 2));
    countSteps(pWork, 2);
    const size_t sent(rec().fractions.size());
    countSteps(pWork, 5); // past the end: every call reports, none changes the fraction
    pWork->setDone(true);
    root->setDone(true);
    EXPECT_EQ(rec().fractions.size(), sent);
    EXPECT_EQ(rec().fractions.back(), 1.0);

    // A reset forgets the last fraction sent, so the same fraction goes out again.
    root->reset();
    root->name = "Op";
    root->createChild("work", 1);
    root->setDone(true);
    // The recorder was not cleared along with the root, so the new report is counted on top of the
    // earlier ones.
    EXPECT_EQ(rec().fractions.size(), sent + 1);
    EXPECT_EQ(rec().fractions.back(), 1.0);
}

TEST_F(ProgressTest, CountingSeveralStepsReportsUnderTheSameRule)
{
    struct Case
    {
        std::vector<uint64_t> advances;
        size_t reports;
        uint64_t done;
    };
    // One stage of 1000 steps alone under the root reports every 5 steps.
    const std::vector<Case> cases{
        {{1, 1, 1, 1}, 0, 4},  {{1, 1, 1, 1, 1}, 1, 5}, {{4, 4}, 1, 8},       {{7}, 1, 7},
        {{999, 1}, 2, 1000},   {{2000}, 1, 1000},       {{2000, 3}, 1, 1000}, {{0}, 0, 0},
    };
    for (const Case& c : cases) {
        root->reset();
        rec().clear();
        root->name = "Op";
        root->createChild("S", 1);
        Progress* pStage(root->getChildProgressSetTodo("S", 1000));
        ASSERT_EQ(pStage->getReportStep(), 5u);
        for (uint64_t n : c.advances) pStage->incProgressBy(n);
        EXPECT_EQ(rec().fractions.size(), c.reports) << ::testing::PrintToString(c.advances);
        EXPECT_EQ(pStage->getNumDone(), c.done) << ::testing::PrintToString(c.advances);
    }
}

TEST_F(ProgressTest, CountingByOneStepEqualsSingleStepCounting)
{
    std::vector<double> byOne, byN;
    for (std::vector<double>* pOut : {&byOne, &byN}) {
        root->reset();
        rec().clear();
        root->name = "Op";
        root->createChild("A", 1);
        root->createChild("B", 7);
        Progress* pA(root->getChildProgressSetTodo("A", 333));
        // 340 counts on 333 steps run 7 past the end, so the two ways of counting are compared
        // there too.
        for (int i = 0; i < 340; ++i) pOut == &byOne ? pA->incProgressByOne() : pA->incProgressBy(1);
        *pOut = rec().fractions;
    }
    EXPECT_FALSE(byOne.empty());
    EXPECT_EQ(byOne, byN);
}

TEST_F(ProgressTest, SubscribingNullKeepsTheSubscriber)
{
    subscribe(nullptr);
    EXPECT_EQ(root->getSubscriber(), &mainRecorder());
    root->name = "Op";
    root->createChild("A", 1);
    root->getChildProgressSetTodo("A", 1)->incProgressByOne();
    EXPECT_EQ(rec().fractions, std::vector<double>{1.0});
}

TEST_F(ProgressTest, DeclaringStagesUnderAnIdleRootFails)
{
    // The fixture's reset leaves the root with this name, which marks it as idle; both ways of
    // declaring a stage are then tried in that state.
    ASSERT_EQ(root->name, "empty");
    const std::string condition("this->name!=\"empty\"");
    qorvel_test::expectBug(condition, [&] { root->createChild("A", 1); });
    qorvel_test::expectBug(condition, [&] { root->getChildProgressSetTodo("A", 5); });
}

TEST_F(ProgressTest, ResetDropsStagesAndKeepsTheSubscriber)
{
    root->name = "Reconstruct";
    root->createChild("A", 3);
    countSteps(root->getChildProgressSetTodo("A", 10), 10);
    root->reset();

    EXPECT_EQ(root->name, "empty");
    EXPECT_EQ(root->getNumSteps(), 1u);
    EXPECT_EQ(root->getNumDone(), 0u);
    EXPECT_EQ(root->getReportStep(), 1u);
    EXPECT_EQ(root->getSubscriber(), &mainRecorder());

    rec().clear();
    root->name = "Melt";
    // Fetched afresh because the reset dropped the earlier stage. The weight of 10 is the one
    // given to undeclared stages, which shows that the declared 3 did not survive.
    Progress* pA(root->getChildProgressSetTodo("A", 10));
    EXPECT_EQ(pA->getWeight(), 10.0); // the old declaration is gone
    EXPECT_EQ(pA->getNumDone(), 0u);
    countSteps(pA, 10);
    EXPECT_EQ(rec().stages.back(), "Melt");
    EXPECT_EQ(rec().fractions.back(), 1.0);
}

TEST_F(ProgressTest, ThreadsReportToTheirOwnSubscribers)
{
    const int numThreads(2);
    // Sized before the threads start, so the addresses they subscribe stay valid, and each thread
    // touches just its own element.
    std::vector<Recorder> recorders(numThreads);
    std::vector<std::exception_ptr> errors(numThreads);
    std::atomic<int> ready(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                subscribe(&recorders[t]);
                Progress* pRoot(ThreadSingleton<Progress>::getInstance());
                pRoot->name = "T" + std::to_string(t);
                pRoot->createChild("work", 1);
                Progress* pStage(pRoot->getChildProgressSetTodo("work", 10000));
                // Both threads count at the same time.
                ++ready;
                while (ready.load() < numThreads) std::this_thread::yield();
                countSteps(pStage, 10000);
                pRoot->setDone(true);
            } catch (...) {
                // An exception leaving a thread's function would end the whole program, so it is
                // kept here and rethrown after the joins.
                errors[t] = std::current_exception();
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (const std::exception_ptr& pError : errors)
        if (pError) std::rethrow_exception(pError);

    for (int t = 0; t < numThreads; ++t) {
        const Recorder& r(recorders[t]);
        // The lone stage reports every 10000 / 200 = 50 steps, giving 200 reports. The last one is
        // already 1, so the final setDone adds none.
        EXPECT_EQ(r.fractions.size(), 200u);
        EXPECT_EQ(std::count(r.stages.begin(), r.stages.end(), "T" + std::to_string(t)),
                  static_cast<long>(r.stages.size()));
        ASSERT_FALSE(r.fractions.empty());
        EXPECT_EQ(r.fractions.back(), 1.0);
    }
    // The main thread's subscriber must hear nothing of work counted on other threads.
    EXPECT_TRUE(rec().fractions.empty());
}

TEST_F(ProgressTest, ThreadRootIsRemovedWhenTheThreadEnds)
{
    Recorder oldRecorder;
    std::thread::id oldId;
    runOnNewThread([&] {
        oldId = std::this_thread::get_id();
        subscribe(&oldRecorder);
        ThreadSingleton<Progress>::getInstance()->name = "Old";
        EXPECT_TRUE(ThreadSingleton<Progress>::hasInstance(oldId));
    });
    EXPECT_FALSE(ThreadSingleton<Progress>::hasInstance(oldId));
    EXPECT_TRUE(ThreadSingleton<Progress>::hasInstance(std::this_thread::get_id()));

    // A later thread, which may well be given the same id, starts idle and unsubscribed.
    runOnNewThread([&] {
        Progress* pRoot(ThreadSingleton<Progress>::getInstance());
        EXPECT_EQ(pRoot->name, "empty");
        EXPECT_EQ(pRoot->getSubscriber(), nullptr);
        pRoot->name = "New";
        pRoot->createChild("A", 1);
        pRoot->setDone(true);
    });
    // The first thread counted no steps, so a report here could only come from the second thread's
    // setDone reaching a subscriber left over from the first.
    EXPECT_TRUE(oldRecorder.fractions.empty());
}
