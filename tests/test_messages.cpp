#include <gtest/gtest.h>
#include <unistd.h>

#include "helpers/capture.h"
#include "tools.h"

using namespace VELTH_QORVEL;
using qorvel_test::captureStdout;

namespace
{

const std::string ESC("\x1b");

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
    EXPECT_EQ(yellowString("", 0), ESC + "[0;93m" + ESC + "[m");
    EXPECT_EQ(yellowString("", 0).size(), 10u);
    EXPECT_EQ(redString("abc", 0), ESC + "[0;31mabc" + ESC + "[m");
    EXPECT_EQ(greenString("x", 1), ESC + "[1;32mx" + ESC + "[m");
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
              "\n" + ESC + "[0;93m      [QORVEL Message] computeArea(), WARNING: "
                  "invalid value, no area for this triangle" + ESC + "[m\n\n");
    EXPECT_EQ(captureStdout([] { warning("", "t"); }),
              "\n" + ESC + "[0;93m      [QORVEL Message] , WARNING: t" + ESC + "[m\n\n");
    EXPECT_EQ(captureStdout([] { errorMsg("w", "t"); }),
              "\n" + ESC + "[0;31m      [QORVEL Message] w, ERROR: t" + ESC + "[m\n\n");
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
    EXPECT_EQ(out, ESC + "[0;31m      tests/test_messages.cpp:" + toString(line) + ESC + "[m\n" + ESC +
                       "[0;31m      void {anonymous}::failingCheck(int, int)\n" + ESC +
                       "[0;31m      [QORVEL Message] ASSEX, ERROR: Condition [ siz==sumRange failed ]" +
                       ESC + "[m\n\n");
}

TEST(Messages, NullConditionShowsAsCompilerSeesIt)
{
    std::string out;
    out = captureStdout([] { EXPECT_THROW(failingNullCheck(nullptr), QorvelBugException); });
    EXPECT_NE(out.find("Condition [ pProgress!=__null failed ]"), std::string::npos) << out;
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
        ::testing::ExitedWithCode(0), "\\[0;32m\n\ndeliberateExit\\(x\\)\n.\\[m\n");
}

TEST(Messages, HardwareThreadsIsAtLeastOneAndCanBePinned)
{
    EXPECT_GE(hardwareThreads(), 1u);
    setHardwareThreadsForTesting(3);
    EXPECT_EQ(hardwareThreads(), 3u);
    setHardwareThreadsForTesting(0);
    EXPECT_GE(hardwareThreads(), 1u);
}
