// The command line of qorvel: every option in both spellings, absent options, the help page,
// and the command lines that end the process with exit code 1.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Params.h"
#include "helpers/capture.h"

namespace
{

// argv as the program receives it: "qorvel" first, then the words.
struct CommandLine
{
    // The words are taken by value and moved in, so this object owns the characters that argv()
    // hands out. Use it where it was built: a copy would copy the pointers in vArgv, which still
    // refer to the strings of the first object.
    explicit CommandLine(std::vector<std::string> words) : vWords(std::move(words))
    {
        vWords.insert(vWords.begin(), "qorvel");
        // The pointers are taken only after the insert above, because inserting moves the strings
        // and may reallocate the vector. From here on vWords must not change. &w[0] gives the
        // writable char* that an argv needs.
        for (std::string& w : vWords) vArgv.push_back(&w[0]);
        // argv[argc] is a null pointer for a real program too. argc() counts vWords, so this entry
        // is left out: {"-r", "in.xyz"} gives argc 3 and four entries in vArgv.
        vArgv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(vWords.size()); }
    char** argv() { return vArgv.data(); }

    std::vector<std::string> vWords;
    std::vector<char*> vArgv;
};

// Death tests match standard error only; the parse errors go to standard output.
void parseWithStdoutOnStderr(std::vector<std::string> words)
{
    // From here on descriptor 1 writes to standard error, and nothing restores it. Call this
    // function only inside a death test, where the change dies with the child process. It must
    // come before Params is built, since the constructor does the parsing.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    CommandLine cl(std::move(words));
    Params params(cl.argc(), cl.argv());
}

std::string joined(const std::vector<std::string>& words)
{
    std::string s;
    // The blank depends on what has been collected so far, so the first word gets none: {"-r",
    // "in.xyz"} becomes "-r in.xyz".
    for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

// The test of absent options and the test of the help page both walk this list, so an option
// missing here is not covered by either loop.
const char* const kLongNames[] = {"reconstruct", "melt",           "toCloud",     "estimateSpacing",
                                  "output",      "numGrowSteps",   "spacing-factor", "spacing-abs",
                                  "spacing-resolution", "ascii",   "auto-offset", "skip-all-postprocessing",
                                  "maxEdgeLen",  "help"};

} // namespace

enum class Kind { Text, Int, Real };

// The table below fills the members by position, so their order here must match the order in the
// braces.
struct ValueCase
{
    std::vector<std::string> words;
    // The long name without dashes. It is the key for a short spelling too: "-H" is looked up as
    // "numGrowSteps".
    std::string name;
    Kind kind;
    std::string expected; // read back through the option's own type
};

// GoogleTest finds this overload through the argument's type, so it has to stay in the namespace
// of ValueCase. It makes a failing case show its command line.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << "[" << joined(c.words) << "]"; }

class ParamsValue : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P(ParamsValue, ShortAndLongSpellingsGiveTheValueUnderTheLongName)
{
    const ValueCase& c(GetParam());
    CommandLine cl(c.words);
    Params params(cl.argc(), cl.argv());
    EXPECT_EQ(params.result.count(c.name), 1u);
    // Keeping the expected value as text lets one table serve three types. It is converted here
    // like the option, so "1e-3" is compared as 0.001 and "2" for a Real option as 2.0.
    switch (c.kind) {
    case Kind::Text: EXPECT_EQ(params.getVal<std::string>(c.name), c.expected); break;
    case Kind::Int: EXPECT_EQ(params.getVal<int>(c.name), std::stoi(c.expected)); break;
    case Kind::Real: EXPECT_DOUBLE_EQ(params.getVal<double>(c.name), std::stod(c.expected)); break;
    }
}

// Besides both spellings, the table holds some edge cases: a value joined with "=", the lowest
// allowed step count 0, and "-f -2", where a word starting with a dash must be read as the value
// and not as another option.
INSTANTIATE_TEST_SUITE_P(
    EveryValuedOption, ParamsValue,
    ::testing::Values(ValueCase{{"-r", "in.xyz"}, "reconstruct", Kind::Text, "in.xyz"},
                      ValueCase{{"--reconstruct", "in.xyz"}, "reconstruct", Kind::Text, "in.xyz"},
                      ValueCase{{"--reconstruct=in.xyz"}, "reconstruct", Kind::Text, "in.xyz"},
                      ValueCase{{"-m", "in.stl"}, "melt", Kind::Text, "in.stl"},
                      ValueCase{{"--melt", "in.stl"}, "melt", Kind::Text, "in.stl"},
                      ValueCase{{"-t", "in.ply"}, "toCloud", Kind::Text, "in.ply"},
                      ValueCase{{"--toCloud", "in.ply"}, "toCloud", Kind::Text, "in.ply"},
                      ValueCase{{"-d", "in.bin"}, "estimateSpacing", Kind::Text, "in.bin"},
                      ValueCase{{"--estimateSpacing", "in.bin"}, "estimateSpacing", Kind::Text, "in.bin"},
                      ValueCase{{"-o", "out.ply"}, "output", Kind::Text, "out.ply"},
                      ValueCase{{"--output", "out.ply"}, "output", Kind::Text, "out.ply"},
                      ValueCase{{"-H", "3"}, "numGrowSteps", Kind::Int, "3"},
                      ValueCase{{"--numGrowSteps", "0"}, "numGrowSteps", Kind::Int, "0"},
                      ValueCase{{"-f", "3.5"}, "spacing-factor", Kind::Real, "3.5"},
                      ValueCase{{"--spacing-factor", "2"}, "spacing-factor", Kind::Real, "2"},
                      ValueCase{{"-f", "-2"}, "spacing-factor", Kind::Real, "-2"},
                      ValueCase{{"-a", "0.25"}, "spacing-abs", Kind::Real, "0.25"},
                      ValueCase{{"--spacing-abs", "1e-3"}, "spacing-abs", Kind::Real, "1e-3"},
                      ValueCase{{"-b", "100"}, "spacing-resolution", Kind::Real, "100"},
                      ValueCase{{"--spacing-resolution", "64"}, "spacing-resolution", Kind::Real, "64"},
                      ValueCase{{"-e", "0"}, "maxEdgeLen", Kind::Real, "0"},
                      ValueCase{{"--maxEdgeLen", "1.5"}, "maxEdgeLen", Kind::Real, "1.5"}));

struct FlagCase
{
    std::string word;
    std::string name;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << "[" << c.word << "]"; }

class ParamsFlag : public ::testing::TestWithParam<FlagCase>
{
};

// A flag is given without a value, yet it must be readable through getVal<bool> as well as through
// its count.
TEST_P(ParamsFlag, FlagIsCountedOnceAndReadsTrue)
{
    CommandLine cl({GetParam().word});
    Params params(cl.argc(), cl.argv());
    EXPECT_EQ(params.result.count(GetParam().name), 1u);
    EXPECT_TRUE(params.getVal<bool>(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(EveryFlag, ParamsFlag,
                         ::testing::Values(FlagCase{"--ascii", "ascii"}, FlagCase{"-A", "auto-offset"},
                                           FlagCase{"--auto-offset", "auto-offset"},
                                           FlagCase{"-S", "skip-all-postprocessing"},
                                           FlagCase{"--skip-all-postprocessing", "skip-all-postprocessing"},
                                           FlagCase{"-h", "help"}, FlagCase{"--help", "help"}));

// An absent flag can be read and gives false, whereas reading an absent option such as
// "spacing-abs" ends the process, as ParamsGetValFailure checks.
TEST(Params, AbsentOptionsAreNotCountedAndFlagsReadFalse)
{
    CommandLine cl({});
    Params params(cl.argc(), cl.argv());
    for (const char* name : kLongNames) EXPECT_EQ(params.result.count(name), 0u) << name;
    EXPECT_FALSE(params.getVal<bool>("ascii"));
    EXPECT_FALSE(params.getVal<bool>("skip-all-postprocessing"));
}

// Words that belong to no option are no error, whether they come first or right after a flag, as
// "word" does after "-S".
TEST(Params, SeveralCommandsAndStrayWordsParseTogether)
{
    CommandLine cl({"stray", "-m", "in.stl", "-a", "0.5", "-o", "out.ply", "-d", "cloud.xyz", "-S", "word"});
    Params params(cl.argc(), cl.argv());
    EXPECT_EQ(params.getVal<std::string>("melt"), "in.stl");
    EXPECT_EQ(params.getVal<std::string>("estimateSpacing"), "cloud.xyz");
    EXPECT_DOUBLE_EQ(params.getVal<double>("spacing-abs"), 0.5);
    EXPECT_EQ(params.result.count("skip-all-postprocessing"), 1u);
    EXPECT_EQ(params.result.count("reconstruct"), 0u);
}

TEST(Params, HelpPageListsEveryOptionAndTheExamples)
{
    CommandLine cl({});
    Params params(cl.argc(), cl.argv());
    const std::string help(qorvel_test::captureStdout([&] { params.printHelp(); }));

    EXPECT_EQ(help.substr(0, 1), "\n");
    EXPECT_NE(help.find("Command line options:"), std::string::npos);
    EXPECT_NE(help.find("Usage:"), std::string::npos);
    // The dashes matter: "help" alone would be found in "Print this help page." and "melt" in the
    // examples, even if the option were not listed.
    for (const char* name : kLongNames) EXPECT_NE(help.find(std::string("--") + name), std::string::npos) << name;
    for (const char* text : {"-r, --reconstruct", "-H, --numGrowSteps", "-e, --maxEdgeLen", "-h, --help",
                             "Spacing distance", "Print this help page.", "Output file <*.stl|*.ply|*.list>"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }

    const std::string examples(
        "\n\nExamples:\n"
        "  ./qorvel -r cloud.ply -o mesh.stl\t\t ...reconstruct with automatic density estimation with default factor 2.0\n"
        "  ./qorvel -r cloud.ply -o mesh.stl -f 3.0\t\t ...reconstruct with automatic density estimation but apply factor 3.0\n"
        "  ./qorvel -r cloud.ply -o mesh.stl -a 1.1\t\t ...reconstruct with absolute spacing 1.1\n"
        "  ./qorvel -m input.stl -o output.stl -a 0.5\t ...melt the input file (ASCII-STL) with spacing 0.5\n"
        "  ./qorvel -m input.stl -o output.stl -b 100\t ...melt the input file (ASCII-STL) with a resolution of 100x100x100\n"
        "  ./qorvel -t input.stl -o output.ply -a 0.5\t ...convert the input file (ASCII-STL) to a point cloud with 0.5 spacing\n"
        "  ./qorvel -t input.stl -o output.ply -b 100\t ...convert the input file (ASCII-STL) to a point cloud, use a 100x100x100 resolution\n");
    // This has to stop the test, because the subtraction below would wrap around for a shorter
    // page and substr would throw.
    ASSERT_GE(help.size(), examples.size());
    // Comparing the tail also proves that nothing is printed after the examples. Tabs and line
    // ends must match exactly.
    EXPECT_EQ(help.substr(help.size() - examples.size()), examples);
}

struct BadLineCase
{
    std::vector<std::string> words;
    // Matched right after the fixed prefix "command line error: ". Text may follow the match
    // unless the pattern excludes it.
    std::string messageRegex;
};

void PrintTo(const BadLineCase& c, std::ostream* os) { *os << "[" << joined(c.words) << "]"; }

class ParamsBadLine : public ::testing::TestWithParam<BadLineCase>
{
};

TEST_P(ParamsBadLine, EndsWithCommandLineErrorAndExitCode1)
{
    // The statement runs in a child process, so the exit does not end the test program. If parsing
    // succeeds, the function returns and the test fails. The leading ^ means that nothing may
    // reach standard error before the message.
    EXPECT_EXIT(parseWithStdoutOnStderr(GetParam().words), ::testing::ExitedWithCode(1),
                "^command line error: " + GetParam().messageRegex);
}

// The ".+" on both sides of a name leaves the quotation marks open. "-H 1.5" fails as a number,
// while "-H -5" is a valid integer and is refused for its range, with a different message.
INSTANTIATE_TEST_SUITE_P(
    UnparsableCommandLines, ParamsBadLine,
    ::testing::Values(BadLineCase{{"--nope"}, "Option .+nope.+ does not exist"},
                      BadLineCase{{"-x", "1"}, "Option .+x.+ does not exist"},
                      BadLineCase{{"-r", "in.xyz", "-o"}, "Option .+o.+ is missing an argument"},
                      BadLineCase{{"--spacing-factor"}, "Option .+spacing-factor.+ is missing an argument"},
                      BadLineCase{{"-f", "coarse"}, "Argument .+coarse.+ failed to parse"},
                      BadLineCase{{"-H", "1.5"}, "Argument .+1\\.5.+ failed to parse"},
                      BadLineCase{{"-H", "-5"}, "Option 'numGrowSteps' takes 0 or more steps, not -5\n"},
                      BadLineCase{{"--numGrowSteps=-1"}, "Option 'numGrowSteps' takes 0 or more steps, not -1\n"},
                      BadLineCase{{"--ascii=maybe"}, "Argument .+maybe.+ failed to parse"}));

struct GetValFailureCase
{
    std::vector<std::string> words;
    // The name asked for, which need not be among the words. It goes into the pattern unescaped,
    // so a name with regex characters would need escaping.
    std::string name;
    std::string messageRegex;
};

void PrintTo(const GetValFailureCase& c, std::ostream* os) { *os << "[" << joined(c.words) << "]"; }

class ParamsGetValFailure : public ::testing::TestWithParam<GetValFailureCase>
{
};

TEST_P(ParamsGetValFailure, EndsWithArgumentErrorAndExitCode1)
{
    const GetValFailureCase& c(GetParam());
    CommandLine cl(c.words);
    Params params(cl.argc(), cl.argv());
    // These command lines parse without error, so Params is built in the test itself and only the
    // read runs in the child. No redirection is needed, as this message goes to standard error.
    EXPECT_EXIT(params.getVal<double>(c.name), ::testing::ExitedWithCode(1),
                "^Argument error\n# getVal\\(\"" + c.name + "\"\\), " + c.messageRegex);
}

// Three causes are covered: a known option that was not given, a name that was never defined, and
// a value of the wrong type. Only the first has its exact wording checked.
INSTANTIATE_TEST_SUITE_P(
    ValuesThatCannotBeRead, ParamsGetValFailure,
    ::testing::Values(GetValFailureCase{{"-r", "in.xyz"}, "spacing-abs", "No value\n$"},
                      GetValFailureCase{{"-a", "1"}, "undefined-option", ".+"},
                      GetValFailureCase{{"-o", "out.ply"}, "output", ".+"})); // a string read as double

// Here "output" is read as a string, its proper type, so absence is the only cause left. The table
// above reads it as double while it is present.
TEST(Params, MissingOutputNamesOutputWithNoValue)
{
    CommandLine cl({"-r", "in.xyz"});
    Params params(cl.argc(), cl.argv());
    EXPECT_EXIT(params.getVal<std::string>("output"), ::testing::ExitedWithCode(1),
                "^Argument error\n# getVal\\(\"output\"\\), No value\n$");
}
