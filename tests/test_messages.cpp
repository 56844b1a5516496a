#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "helpers/capture.h"
#include "tools.h"

using namespace VELTH_QORVEL;
using qorvel_test::ansi;
using qorvel_test::captureStdout;

namespace
{

int failingCheckLine(0);

void failingCheck(int siz, int sumRange)
{
    failingCheckLine = __LINE__ + 1;
    QASSERT(siz==sumRange);
}

void failingNullCheck(const int* pProgress)
{
    QASSERT(pProgress!=NULL);
}

} // namespace

TEST(Messages, ColorStringsWrapTheText)
{
    EXPECT_EQ(yellowString("", 0), ansi("0;93m") + ansi("m"));
    EXPECT_EQ(yellowString("", 0).size(), ansi("0;93m").size() + ansi("m").size());
    EXPECT_EQ(redString("abc", 0), ansi("0;31m") + "abc" + ansi("m"));
    EXPECT_EQ(greenString("x", 1), ansi("1;32m") + "x" + ansi("m"));
}

TEST(Messages, ToStringUsesDefaultStreamFormat)
{
    EXPECT_EQ(toString(-42), "-42");
    EXPECT_EQ(toString(uint64_t(18446744073709551615ull)), "18446744073709551615");
    EXPECT_EQ(toString(3.14159265), "3.14159");
}

TEST(Messages, WarningAndErrorFormats)
{
    EXPECT_EQ(captureStdout([] { warning("computeArea()", "invalid value, no area for this triangle"); }),
              "\n" + ansi("0;93m") + "      [QORVEL Message] computeArea(), WARNING: "
                  "invalid value, no area for this triangle" + ansi("m") + "\n\n");
    EXPECT_EQ(captureStdout([] { warning("", "t"); }),
              "\n" + ansi("0;93m") + "      [QORVEL Message] , WARNING: t" + ansi("m") + "\n\n");
    EXPECT_EQ(captureStdout([] { errorMsg("w", "t"); }),
              "\n" + ansi("0;31m") + "      [QORVEL Message] w, ERROR: t" + ansi("m") + "\n\n");
}

TEST(Messages, FailedCheckPrintsReportAndThrows)
{
    std::string out;
    bool thrown(false);
    out = captureStdout([&] {
        try {
            failingCheck(3, 4);
        } catch (const QorvelBugException& e) {
            thrown = true;
            EXPECT_EQ(std::string(e.what()).rfind("QORVEL Exception - Bug *OR* wrong usage. Report a bug "
                                                  "and it will be fixed quickly: ", 0),
                      0u);
        }
    });
    ASSERT_TRUE(thrown);
    const int line(failingCheckLine);
    EXPECT_EQ(out, ansi("0;31m") + "      tests/test_messages.cpp:" + toString(line) + ansi("m") + "\n" +
                       ansi("0;31m") + "      void {anonymous}::failingCheck(int, int)\n" + ansi("0;31m") +
                       "      [QORVEL Message] ASSEX, ERROR: Condition [ siz==sumRange failed ]" + ansi("m") + "\n\n");
}

TEST(Messages, NullConditionShowsAsCompilerSeesIt)
{
    std::string out;
    out = captureStdout([] { EXPECT_THROW(failingNullCheck(nullptr), QorvelBugException); });
#if defined(_WIN32)
    EXPECT_NE(out.find("Condition [ pProgress!=0 failed ]"), std::string::npos) << out;
#else
    EXPECT_NE(out.find("Condition [ pProgress!=__null failed ]"), std::string::npos) << out;
#endif
}

TEST(Messages, GoToHellPrintsAndThrows)
{
    std::string out(captureStdout([] { EXPECT_THROW(goToHell("here"), QorvelBugException); }));
    EXPECT_EQ(out, "goToHell(): here\n");
}

TEST(Messages, FatBarPrintsNothing)
{
    EXPECT_EQ(captureStdout([] { fatBar("step START"); }), "");
}

TEST(Messages, LocationTextNamesFunctionAndLine)
{
    const std::string where(QLOCATION);
    EXPECT_EQ(where, yellowString(" ** virtual void Messages_LocationTextNamesFunctionAndLine_Test::TestBody():" +
                                      toString(__LINE__ - 2) + " ** ",
                                  0));
}

TEST(MessagesDeathTest, DeliberateExitEndsWithStatusZero)
{
    // The message goes to standard output: the child sends it to standard error for the matcher.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            deliberateExit("x");
        },
#if defined(_WIN32)
        // Plain text, and the console stream ends lines with CR LF.
        ::testing::ExitedWithCode(0), "deliberateExit\\(x\\)");
#else
        ::testing::ExitedWithCode(0), "\\[0;32m\n\ndeliberateExit\\(x\\)\n.\\[m\n");
#endif
}

TEST(Messages, RandomNumbersSpanThirtyOneBitsOnEveryPlatform)
{
    // Callers scale by the full range: a 15-bit C library would make every draw look tiny.
    int largest(0);
    for (int i = 0; i < 2000; ++i) {
        const int r(qorvelRand());
        ASSERT_GE(r, 0);
        ASSERT_LE(r, QORVEL_RAND_MAX);
        largest = std::max(largest, r);
    }
    EXPECT_GT(largest, QORVEL_RAND_MAX / 2);
}

// Loops that draw ahead must meet the numbers that single draws would give, in the same order,
// or the annealing would accept other flips; single draws go on where the fill stopped.
TEST(Messages, DrawingAheadGivesTheNumbersOfSingleDraws)
{
    std::srand(4711);
    std::vector<int> vSingle;
    for (int i = 0; i < 1000; ++i) vSingle.push_back(qorvelRand());
    std::srand(4711);
    std::vector<int> vFilled(997);
    qorvelRandFill(vFilled.data(), 0);
    qorvelRandFill(vFilled.data(), vFilled.size());
    for (int i = 0; i < 3; ++i) vFilled.push_back(qorvelRand());
    EXPECT_EQ(vSingle, vFilled);
}

TEST(Messages, HardwareThreadsIsAtLeastOneAndCanBePinned)
{
    EXPECT_GE(hardwareThreads(), 1u);
    setHardwareThreadsForTesting(3);
    EXPECT_EQ(hardwareThreads(), 3u);
    setHardwareThreadsForTesting(0);
    EXPECT_GE(hardwareThreads(), 1u);
}
