/*
 * Checks how the start arguments become options, how they are written to the log, and how the
 * application handles the texts around them. The parsing tests feed whole argument lists and
 * compare both the options and what was left over. The log tests feed the same kind of lists and
 * look for secrets that must not come through. The last group covers the static text helpers of
 * the application, which need no running application.
 */
#include "app/application/LaunchOptions.h"
#include "app/application/VAApplication.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

TEST(LaunchOptions, ATestingPortCountsOnlyAsAWholeArgumentWithAPortNumber)
{
    struct Case
    {
        juce::StringArray arguments;
        std::optional<int> port;
    };
    // A port is digits only, from 1 to 65535, directly after the equals sign. A sign, a letter, an
    // empty value or a prefix makes the argument count for nothing. An unusable argument does not
    // stop the search, so the last case yields 9000, while of two usable ones the first wins.
    const std::vector<Case> cases{
        { { "--testing-port=8443" }, 8443 },
        { { "--testing-port=1" }, 1 },
        { { "--testing-port=65535" }, 65535 },
        { { "--testing-port=-1" }, std::nullopt },
        { { "--testing-port=0" }, std::nullopt },
        { { "--testing-port=70000" }, std::nullopt },
        { { "--testing-port=x" }, std::nullopt },
        { { "--testing-port=" }, std::nullopt },
        { { "--testing-port=80a" }, std::nullopt },
        { { "--testing-port=+80" }, std::nullopt },
        { { "--testing-port=0000080" }, std::nullopt }, // more digits than a port has
        { { "a--testing-port=1" }, std::nullopt },
        { { "veltraneaudio://h?x=--testing-port=1" }, std::nullopt },
        { { "--testing-port=8443", "--testing-port=9000" }, 8443 },
        { { "--testing-port=x", "--testing-port=9000" }, 9000 },
    };
    for (const auto& testCase : cases)
    {
        const auto options = LaunchOptions::parse(testCase.arguments);
        EXPECT_EQ(options.testingPort, testCase.port) << testCase.arguments.joinIntoString(" ");
        // The two port options are separate: a testing port must not turn up as the end-to-end
        // port.
        EXPECT_FALSE(options.e2eTestPort.has_value());
    }
}

TEST(LaunchOptions, FlagsMatchExactlyAndEverythingElseIsIgnored)
{
    const auto options =
        LaunchOptions::parse({ "--skip-helper", "--e2e-test-port=7001", "--commandLine", "--email=a@b.c",
                               "--skip-helper=1", "--commandline", "veltraneaudio://h?screen_id=downloads" });
    EXPECT_TRUE(options.skipHelper);
    EXPECT_TRUE(options.commandLine);
    EXPECT_EQ(options.e2eTestPort, 7001);
    // What matches no option is kept in its order. A flag given a value, as in --skip-helper=1,
    // and one in other letter case are not the flag.
    EXPECT_EQ(options.ignored, juce::StringArray({ "--email=a@b.c", "--skip-helper=1", "--commandline",
                                                   "veltraneaudio://h?screen_id=downloads" }));

    // A prefix, a trailing blank and a flag's text inside a link each prevent a match, so all
    // three arguments end up ignored.
    const auto none = LaunchOptions::parse({ "x--skip-helper", "--commandLine ", "veltraneaudio://h?--skip-helper" });
    EXPECT_FALSE(none.skipHelper);
    EXPECT_FALSE(none.commandLine);
    EXPECT_EQ(none.ignored.size(), 3);
}

TEST(LaunchOptions, LogTextShowsLinksFromTheSchemeOnAndHidesSecrets)
{
    struct Case
    {
        juce::StringArray arguments;
        juce::String shown;
    };
    // When a link is among the arguments, it alone is shown, and text before its scheme is
    // dropped. Without a link all arguments are shown, with the values of the secret ones
    // replaced.
    const std::vector<Case> cases{
        { { "--skip-helper", "--testing-port=8443" }, "--skip-helper --testing-port=8443" },
        { { "--email=a@b.c", "--password=hunter2" }, "--email=a@b.c --password=<redacted>" },
        { { "--password=\"a=b\"", "--s3_secret=xyz", "--token=t" },
          "--password=<redacted> --s3_secret=<redacted> --token=<redacted>" },
        { { "--skip-helper", "junk:veltraneaudio://h?screen_id=downloads" }, "veltraneaudio://h?screen_id=downloads" },
        { { "veltraneaudio://h?screen_id=downloads&token=abc&password=p" },
          "veltraneaudio://h?screen_id=downloads&token=<redacted>&password=<redacted>" },
    };
    for (const auto& testCase : cases)
    {
        const auto shown = LaunchOptions::forLog(testCase.arguments);
        EXPECT_EQ(shown, testCase.shown);
        // Checked apart from the expected text, so a mistake in the table above cannot let a
        // secret pass.
        EXPECT_FALSE(shown.contains("hunter2") || shown.contains("xyz") || shown.contains("abc"));
    }
    // The joined command line JUCE hands over reads the same.
    EXPECT_EQ(LaunchOptions::forLog(juce::String("--skip-helper --password=hunter2")),
              "--skip-helper --password=<redacted>");
}

TEST(VAApplicationTexts, UnhandledExceptionTextIsTheMessageAfterOneBlank)
{
    const std::runtime_error boom("boom");
    EXPECT_EQ(VAApplication::unhandledExceptionText(&boom), " boom");
    EXPECT_EQ(VAApplication::unhandledExceptionText(nullptr), "");
}

TEST(VAApplicationTexts, HandedOverArgumentsAreJoinedAsJuceJoinsItsOwn)
{
    // Only the argument with a blank in it is put in quotes; otherwise it would read as two
    // arguments when the text is split again.
    EXPECT_EQ(VAApplication::joinArguments({ "veltraneaudio://h?screen_id=downloads", "two words", "--skip-helper" }),
              "veltraneaudio://h?screen_id=downloads \"two words\" --skip-helper");
    EXPECT_EQ(VAApplication::joinArguments({}), "");
}

TEST(VAApplicationTexts, OnlyLinksReachTheHomeScreen)
{
    EXPECT_EQ(VAApplication::linkArguments("--skip-helper --testing-port=8443"), "");
    EXPECT_EQ(VAApplication::linkArguments("--skip-helper veltraneaudio://h?screen_id=downloads"),
              "veltraneaudio://h?screen_id=downloads");
    // The link is cut out of a quoted argument: the text before the scheme and the closing quote
    // are both left behind.
    EXPECT_EQ(VAApplication::linkArguments("\"x veltraneaudio://h?screen_id=kiln\""),
              "veltraneaudio://h?screen_id=kiln");
}
