/*
 * Tests the string table at two levels. Small tables written in the tests check how lines are
 * split, how placeholders are filled and how invalid UTF-8 is skipped. The embedded CSV is then
 * checked against a fixed key list, against selected texts and against the keys found by scanning
 * the application's sources. The embedded keys are read here with a simple splitter of their own,
 * not through LocalisedStrings, so duplicates and order stay visible.
 */
#include "app/shell/LocalisedStrings.h"

#include "BinaryData.h"

#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
// The text is passed with its size. In these tests it is a temporary that is gone after the
// calling statement, so the table has to keep its own copy of what it needs.
LocalisedStrings tableOf(const std::string& text) { return LocalisedStrings(text.data(), text.size()); }

// Checks the line format: the key ends at the first comma, and everything after it up to the line
// end is the text, further commas included.
TEST(LocalisedStringsFormat, SplitsEachLineAtItsFirstCommaAndIgnoresLinesWithout)
{
    // One line for each case: banner and title lines without a comma, an empty key, an empty text,
    // quotes and outer spaces that must survive, the three line endings (LF, CRLF and a lone CR),
    // a repeated key, and a last line with no ending.
    const auto strings = tableOf("===========================================\n"
                                 "Login Page\n"
                                 "===========================================\n"
                                 "\n"
                                 "K,a,b\n"
                                 ",x\n"
                                 "K2,\n"
                                 "QUOTED, \"spaced\" <br>text \r\n"
                                 "CR,lone carriage return\rNEXT,after it\n"
                                 "DUP,first\n"
                                 "DUP,last\n"
                                 "NoCommaHere\n"
                                 "LAST,without a line end");

    struct Case
    {
        const char* key;
        const char* text;
    };
    // "K,a,b" gives "a,b", and the second DUP line replaces the first. The CRLF is removed from
    // the QUOTED line but the space before it stays. The last two cases come back as their own key
    // because lines without a comma store nothing.
    for (const auto& c : { Case{ "K", "a,b" }, Case{ "", "x" }, Case{ "K2", "" },
                           Case{ "QUOTED", " \"spaced\" <br>text " }, Case{ "CR", "lone carriage return" },
                           Case{ "NEXT", "after it" }, Case{ "DUP", "last" }, Case{ "LAST", "without a line end" },
                           Case{ "NoCommaHere", "NoCommaHere" }, Case{ "Login Page", "Login Page" } })
        EXPECT_EQ(strings.getString(c.key), juce::String(c.text)) << c.key;
}

// Checks the overload with arguments: placeholders are replaced one index after another, over the
// whole text, and the key stands in when the table has no text to give.
TEST(LocalisedStringsLookup, FillsPlaceholdersInTurnAndFallsBackToTheKey)
{
    const auto strings = tableOf("PAIR,{{0}}-{{1}}\n"
                                 "K2,\n"
                                 "REPEAT,{{0}} and {{0}}\n"
                                 "CASE,{{0}} {{A}}\n");
    // The count is separate from the arguments so that the cases can make the two disagree.
    struct Case
    {
        const char* key;
        juce::StringArray arguments;
        int count;
        const char* expected;
    };
    // In the first case "{{0}}-{{1}}" becomes "{{1}}-{{1}}" after argument 0, and argument 1 then
    // fills both places, giving "X-X". A count of -1 fills nothing. The K2 case differs from the
    // plain lookup tested above, which returns the stored empty text.
    const Case cases[] = {
        { "PAIR", { "{{1}}", "X" }, 2, "X-X" },  // an argument holding a later placeholder is filled too
        { "PAIR", { "a" }, 1, "a-{{1}}" },       // fewer arguments: the rest stays
        { "PAIR", { "a", "b", "c" }, 3, "a-b" }, // more: the extra one is ignored
        { "PAIR", { "a", "b" }, 1, "a-{{1}}" },  // only count of them are used
        { "PAIR", { "a" }, 5, "a-{{1}}" },       // a count beyond the arguments is cut to them
        { "PAIR", { "a" }, -1, "{{0}}-{{1}}" },
        { "REPEAT", { "x" }, 1, "x and x" },
        { "CASE", { "x" }, 1, "x {{A}}" },
        { "K2", { "x" }, 1, "K2" }, // an empty text gives the key
        { "MISSING_KEY", {}, 0, "MISSING_KEY" },
        { "MISSING {{0}}", { "x" }, 1, "MISSING x" }, // a missing key is filled like a text
    };
    for (const auto& c : cases)
        EXPECT_EQ(strings.getString(c.key, c.arguments, c.count), juce::String(c.expected))
            << c.key << " with " << c.arguments.joinIntoString("|") << " / " << c.count;

    // The overload without arguments falls back to the key in the same way.
    EXPECT_EQ(strings.getString("MISSING_KEY"), "MISSING_KEY");
    EXPECT_EQ(strings.getString("pair"), "pair"); // keys compare with case
}

// Checks that an invalid line costs only itself: the good lines around it still load, and each bad
// one is logged by number.
TEST(LocalisedStringsFormat, SkipsAndLogsLinesThatAreNotUtf8)
{
    // The capture starts before the table is built, so that messages written while it loads are
    // caught.
    const testsupport::LogCapture log;
    // C3 A9 is a complete two-byte character. The bad lines break UTF-8 in three ways: C3 is
    // followed by 28, which is not a continuation byte; E2 82 lacks its third byte before the line
    // end; and F0 9F is cut off by the end of the whole text.
    const auto strings = tableOf("GOOD1,caf\xC3\xA9\n"
                                 "BAD1,\xC3\x28\n"
                                 "GOOD2,two\n"
                                 "BAD2,\xE2\x82\n"
                                 "GOOD3,three\n"
                                 "BAD3,\xF0\x9F");

    // The expected text goes through CharPointer_UTF8 because the plain juce::String constructor
    // from char pointers is meant for ASCII only.
    EXPECT_EQ(strings.getString("GOOD1"), juce::String(juce::CharPointer_UTF8("caf\xC3\xA9")));
    EXPECT_EQ(strings.getString("GOOD2"), "two");
    EXPECT_EQ(strings.getString("GOOD3"), "three");
    // A skipped line leaves no entry, so its key comes back as the text.
    for (const char* bad : { "BAD1", "BAD2", "BAD3" })
        EXPECT_EQ(strings.getString(bad), bad);
    // Line numbers start at 1 and count the skipped lines as well, hence 2, 4 and 6.
    EXPECT_TRUE(log.hasLine("[error] String table line 2 is not valid UTF-8; skipped")) << log.text();
    EXPECT_TRUE(log.hasLine("[error] String table line 4 is not valid UTF-8; skipped")) << log.text();
    EXPECT_TRUE(log.hasLine("[error] String table line 6 is not valid UTF-8; skipped")) << log.text();
}

// The 194 keys of the embedded table, in file order.
const std::vector<std::string> tableKeys = {
    "OKAY_BUTTON_TITLE",
    "INSTALL_BUTTON_TITLE",
    "UPDATE_BUTTON_TITLE",
    "CANCEL_BUTTON_TITLE",
    "QUIT_BUTTON_TITLE",
    "BACK_BUTTON_TITLE",
    "LOCATE_BUTTON_TITLE",
    "DOWNLOAD_BUTTON_TITLE",
    "REPAIR_BUTTON_TITLE",
    "UNINSTALL_BUTTON_TITLE",
    "MOVE_BUTTON_TITLE",
    "PERCENTAGE_VALUE",
    "ON_BOARDING_TITLE_TEXT",
    "ON_BOARDING_ANALYTICS_APP_PERMS_TEXT",
    "ON_BOARDING_ANALYTICS_PLUGIN_PERMS_TEXT",
    "SENTRY_CONSENT_TITLE_TEXT",
    "SENTRY_CONSENT_SUBTITLE_TEXT",
    "SENTRY_CONSENT_GIVE_BUTTON_TEXT",
    "SENTRY_CONSENT_REVOKE_BUTTON_TEXT",
    "LOCATION_VALID_COLOUR",
    "LOCATION_INVALID_COLOUR",
    "LOCATION_DOES_NOT_EXIST",
    "EMAIL_BLANK_MESSAGE",
    "PASSWORD_BLANK_MESSAGE",
    "EMAIL_OR_PASSWORD_BLANK_MESSAGE",
    "SOMETHING_WENT_WRONG_BUTTON_TITLE",
    "SOMETHING_WENT_WRONG_BUTTON_TITLE_AGAIN",
    "SOMETHING_WENT_WRONG_ALERT_TITLE",
    "NAVIGATION_MY_PRODUCTS_TITLE",
    "NAVIGATION_MY_KILN_TITLE",
    "NAVIGATION_DOWNLOADS_TITLE",
    "NAVIGATION_PREFERENCES_TITLE",
    "NAVIGATION_ADMIN_TITLE",
    "PREFERENCES_TITLE",
    "PREFERENCES_GENERAL_TAB_TITLE",
    "PREFERENCES_DEFAULT_CONTENT_PATH_TAB_TITLE",
    "PREFERENCES_VST2_INSTALL_PATH_TAB_TITLE",
    "PREFERENCES_VST3_INSTALL_PATH_TAB_TITLE",
    "PREFERENCES_AU_INSTALL_PATH_TAB_TITLE",
    "PREFERENCES_AAX_INSTALL_PATH_TAB_TITLE",
    "PREFERENCES_TROUBLESHOOTING_TAB_TITLE",
    "PREFERENCES_CRASH_REPORTING_TAB_TITLE",
    "PREFERENCES_ABOUT_TAB_TITLE",
    "PREFERENCES_REMEMBER_ME_TITLE",
    "PREFERENCES_REMEMBER_ME_SUBTITLE",
    "PREFERENCES_ACTIVE_USER_TITLE",
    "PREFERENCES_ACTIVE_USER_SUBTITLE",
    "PREFERENCES_SHOW_CONFIG_TITLE",
    "PREFERENCES_SHOW_CONFIG_SUBTITLE",
    "PREFERENCES_SHOW_LOG_TITLE",
    "PREFERENCES_SHOW_LOG_SUBTITLE",
    "PREFERENCES_SHOW_PROPERTIES_TITLE",
    "PREFERENCES_SHOW_PROPERTIES_SUBTITLE",
    "PREFERENCES_CLEAR_CACHE_TITLE",
    "PREFERENCES_CLEAR_CACHE_SUBTITLE",
    "PREFERENCES_CLEAR_CACHE_BUTTON_TEXT",
    "PREFERENCES_SHOW_FILE_BUTTON_TEXT",
    "PREFERENCES_CDN_TITLE",
    "PREFERENCES_CDN_SUBTITLE",
    "ADMIN_MENU_TITLE",
    "ADMIN_MENU_SUBTITLE",
    "SKIP_UPDATES_TITLE",
    "SKIP_UPDATES_SUBTITLE",
    "PREFERENCES_DEFAULT_CONTENT_PATH_TITLE",
    "PREFERENCES_DEFAULT_CONTENT_PATH_SUBTITLE",
    "CRASH_REPORTS_TITLE",
    "CRASH_REPORTS_SUBTITLE",
    "PRIVACY_POLICY_TITLE",
    "PRIVACY_POLICY_SUBTITLE",
    "PRIVACY_POLICY_BUTTON_TEXT",
    "CRASH_REPORT_REGENERATE_TITLE",
    "CRASH_REPORT_REGENERATE_SUBTITLE",
    "CRASH_REPORT_REGENERATE_BUTTON_TEXT",
    "CRASH_REPORT_GUID_TITLE",
    "CRASH_REPORT_GUID_BUTTON_TEXT",
    "PREFERENCES_VST2_INSTALL_PATH_TITLE",
    "PREFERENCES_VST2_INSTALL_PATH_SUB_TITLE",
    "PREFERENCES_VST2_32_INSTALL_PATH_TITLE",
    "PREFERENCES_VST2_32_INSTALL_PATH_SUB_TITLE",
    "PREFERENCES_VST2_64_INSTALL_PATH_TITLE",
    "PREFERENCES_VST2_64_INSTALL_PATH_SUB_TITLE",
    "PREFERENCES_VST3_INSTALL_PATH_TITLE",
    "PREFERENCES_VST3_INSTALL_PATH_SUB_TITLE",
    "PREFERENCES_VST3_32_INSTALL_PATH_TITLE",
    "PREFERENCES_VST3_32_INSTALL_PATH_SUB_TITLE",
    "PREFERENCES_VST3_64_INSTALL_PATH_TITLE",
    "PREFERENCES_VST3_64_INSTALL_PATH_SUB_TITLE",
    "PREFERENCES_AU_INSTALL_PATH_TITLE",
    "PREFERENCES_AU_INSTALL_PATH_SUB_TITLE",
    "PREFERENCES_AAX_INSTALL_PATH_TITLE",
    "PREFERENCES_AAX_INSTALL_PATH_SUB_TITLE",
    "PRODUCT_INDEX_ACTION_BUTTON_INSTALL",
    "PRODUCT_INDEX_ACTION_BUTTON_INSTALLED",
    "PRODUCT_INDEX_ACTION_BUTTON_PAUSE",
    "PRODUCT_INDEX_ACTION_BUTTON_RESUME",
    "PRODUCT_INDEX_ACTION_BUTTON_UPDATE",
    "PRODUCT_INDEX_ACTION_BUTTON_OPTIMISE",
    "PRODUCT_INDEX_ACTION_BUTTON_DOWNLOAD",
    "PRODUCT_INDEX_ACTION_BUTTON_WAITING",
    "PRODUCT_INDEX_ACTION_BUTTON_STOPPING",
    "PRODUCT_INDEX_ACTION_BUTTON_WARNING",
    "PRODUCT_INDEX_NO_PRODUCTS_TITLE",
    "AUTO_UPDATE_SCREEN_TITLE",
    "AUTO_UPDATE_SCREEN_MESSAGE",
    "AUTO_UPDATE_SCREEN_DOWNLOAD_STARTED",
    "AUTO_UPDATE_SCREEN_DOWNLOADING",
    "AUTO_UPDATE_SCREEN_DOWNLOAD_COMPLETE",
    "AUTO_UPDATE_SCREEN_UNZIPPING_STARTED",
    "AUTO_UPDATE_SCREEN_UNZIPPING",
    "AUTO_UPDATE_SCREEN_UNZIPPING_COMPLETE",
    "AUTO_UPDATE_SCREEN_READY_TO_INSTALL",
    "AUTO_UPDATE_SCREEN_ACTION_BUTTON_MAC",
    "AUTO_UPDATE_SCREEN_ACTION_BUTTON_WIN",
    "INDIVIDUAL_PRODUCT_ACTION_BUTTON_INSTALL",
    "INDIVIDUAL_PRODUCT_ACTION_BUTTON_INSTALLED",
    "INDIVIDUAL_PRODUCT_ACTION_BUTTON_PAUSE",
    "INDIVIDUAL_PRODUCT_ACTION_BUTTON_RESUME",
    "INDIVIDUAL_PRODUCT_ACTION_BUTTON_DOWNLOAD",
    "INDIVIDUAL_PRODUCT_ACTION_BUTTON_WAITING",
    "INDIVIDUAL_PRODUCT_ACTION_BUTTON_WARNING",
    "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_INSTALL",
    "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_INSTALLED",
    "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_PAUSED",
    "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_RESUME",
    "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_RELOCATE",
    "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_RESET",
    "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_REPAIR",
    "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_FULL_REPAIR",
    "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_OPTIMISE",
    "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_KILN_REPAIR",
    "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_UNINSTALL",
    "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_MOVE",
    "INSTALLING_TITLE",
    "DOWNLOADING_TITLE",
    "PREPARING_TITLE",
    "FAILED_TITLE",
    "NO_DOWNLOADS_IN_PROGRESS_TITLE",
    "QUIT_ERROR_TITLE",
    "QUIT_MINIMISE_TITLE_BUTTON",
    "QUIT_QUIT_ANYWAY_TITLE",
    "QUIT_ERROR_SUBTITLE",
    "DOWNLOADS_IN_PROGRESS_TITLE",
    "OPTIMISE_LIBRARY_IN_PROGRESS_TITLE",
    "INSTALLER_SELECT_LOCATION",
    "INSTALLER_TRY_AGAIN_BUTTON_TITLE",
    "INSTALLER_USE_ANYWAY_BUTTON_TITLE",
    "INSTALLER_ASSESSING_ERROR_TITLE",
    "SINGLE_INSTALLER_FILES_DESTINATION",
    "SINGLE_INSTALLER_PLEASE_SELECT_LOCATION",
    "MULTI_INSTALLER_ORDER_NUMBER",
    "MULTI_INSTALLER_INSTALL_TITLE",
    "MULTI_INSTALLER_FILES_DESTINATION",
    "MULTI_INSTALLER_PLEASE_SELECT_LOCATION",
    "INSTALLER_LOCATE_PLEASE_SELECT_LOCATION",
    "INSTALLER_LOCATE_FILES_SEARCH",
    "INSTALLER_LOCATE_ALERT_TITLE",
    "INSTALLER_LOCATE_RELOCATION_SUCCESS",
    "REPAIR_INSTALLER_FILES_DESTINATION",
    "REPAIR_INSTALLER_PLEASE_SELECT_LOCATION",
    "REPAIR_INSTALLER_ALERT_TITLE",
    "REPAIR_INSTALLER_INVALID_PATH_TITLE",
    "REPAIR_INSTALLER_INVALID_PATH_MSG",
    "REPAIR_INSTALLER_ACTION_BUTTON_WAIT",
    "MULTI_REPAIR_INSTALLER_ALERT_TITLE",
    "UPDATE_INSTALLER_FILES_DESTINATION",
    "UPDATE_INSTALLER_PLEASE_SELECT_LOCATION",
    "OPTIMISE_LIBRARY_TITLE",
    "OPTIMISE_LIBRARY_SUBTITLE",
    "OPTIMISE_LIBRARY_RUNNING_MESSAGE",
    "OPTIMISE_LIBRARY_BUTTON_TITLE",
    "OPTIMISE_LIBRARY_LIBRARY_BUTTON_TITLE",
    "OPTIMISE_LIBRARY_LIBRARY_PROGRESS_TEXT",
    "OPTIMISE_LIBRARY_ERROR_TITLE",
    "OPTIMISE_LIBRARY_ERROR_NO_FILES",
    "OPTIMISE_LIBRARY_ERROR_UNABLE_TO_OPEN",
    "OPTIMISE_LIBRARY_ERROR_CORRUPT_FOUND",
    "OPTIMISE_LIBRARY_ERROR_UNABLE_TO_SAVE",
    "OPTIMISE_LIBRARY_KILN_MESSAGE",
    "RESET_LIBRARY_TITLE",
    "RESET_LIBRARY_SUB_TITLE",
    "RESET_LIBRARY_KILN_SUB_TITLE",
    "RESET_LIBRARY_LATEST_UPDATE_BUTTON_TITLE",
    "RESET_LIBRARY_ENTIRE_LIBRARY_BUTTON_TITLE",
    "RESET_LIBRARY_ERROR_TITLE",
    "MOVE_LIBRARY_TITLE",
    "MOVE_LIBRARY_ERROR_TITLE",
    "INSTALLER_MOVE_PLEASE_SELECT_LOCATION",
    "INSTALLER_MOVE_FILES_SEARCH",
    "INSTALLER_MOVE_ALERT_TITLE",
    "INSTALLER_MOVE_RELOCATION_SUCCESS",
    "INSTALLER_MOVE_IN_PROGRESS",
    "UNINSTALLER_MAIN_TITLE",
    "UNINSTALLER_TITLE",
    "UNINSTALLER_CONFIRMATION",
};

// Splits the embedded CSV into lines, read as UTF-8 by its known size; line ends are removed and
// empty lines are kept.
juce::StringArray embeddedLines()
{
    juce::StringArray lines;
    lines.addLines(juce::String::fromUTF8(BinaryData::QWLocalStrings_csv, BinaryData::QWLocalStrings_csvSize));
    return lines;
}

// Takes the part before the first comma of each line that has one, so "K,a,b" gives "K". A
// repeated key appears twice in the result, which a lookup through the table could not reveal.
std::vector<std::string> embeddedKeys()
{
    std::vector<std::string> keys;
    for (const auto& line : embeddedLines())
        if (line.containsChar(','))
            keys.push_back(line.upToFirstOccurrenceOf(",", false, false).toStdString());
    return keys;
}

// Checks the layout of the embedded file: its keys first, then the lines that carry none.
TEST(EmbeddedStringTable, HoldsEachKeyOnceInOrderBetweenItsBanners)
{
    // Guards the hand-kept list itself. Adding a key to the CSV means adding it to the list at the
    // same position and raising this number.
    ASSERT_EQ(tableKeys.size(), 194u);
    // Comparing whole vectors catches a missing, extra, repeated or moved key at once.
    EXPECT_EQ(embeddedKeys(), tableKeys);

    const auto lines = embeddedLines();
    int banners = 0;
    for (const auto& line : lines)
    {
        // Entries were compared above; what remains is banners, titles and empty lines.
        if (line.containsChar(','))
            continue;
        // A banner is exactly 43 equals signs. One of any other length falls through to the check
        // below and fails there.
        if (line == juce::String::repeatedString("=", 43))
        {
            ++banners;
            continue;
        }
        // An empty line passes, since it holds no character outside the set. A digit or
        // punctuation mark fails, which also catches an entry that has lost its comma, if its key
        // has an underscore.
        EXPECT_TRUE(line.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz "))
            << "a line without a comma is a banner, a section title or empty: " << line;
    }
    // Needed beside the parity check, which zero banners would pass.
    EXPECT_GT(banners, 0);
    EXPECT_EQ(banners % 2, 0) << "section titles stand between two banners";
    // These compare whole lines with case, so each title has to stand alone on its line.
    EXPECT_TRUE(lines.contains("COMMON"));
    EXPECT_TRUE(lines.contains("Login Page"));
    EXPECT_TRUE(lines.contains("Active Process Quit Warning Page"));
}

// Compares selected embedded texts, with their placeholders filled, word for word with what the
// user sees.
TEST(EmbeddedStringTable, GivesTheQuotedTextsUnchanged)
{
    // Built without arguments, the table reads the embedded CSV.
    const LocalisedStrings strings;
    EXPECT_EQ(strings.getString("QUIT_ERROR_TITLE", { "download" }, 1), "Active download in progress");
    EXPECT_EQ(strings.getString("QUIT_ERROR_SUBTITLE", { "download" }, 1),
              "A download is in progress, minimise the app so it can continue.");
    // The three bytes E2 80 A6 are one ellipsis character, not three full stops.
    EXPECT_EQ(strings.getString("PREPARING_TITLE"),
              juce::String(juce::CharPointer_UTF8("Preparing product download\xE2\x80\xA6")));
    // This text puts curly quotes (E2 80 9C and E2 80 9D) around the folder name, while the next
    // one uses straight quotes; the two must not be mixed up.
    EXPECT_EQ(strings.getString("REPAIR_INSTALLER_PLEASE_SELECT_LOCATION", { "Strings" }, 1),
              juce::String(juce::CharPointer_UTF8("If the plugin has stopped working, select the location of the "
                                                  "\xE2\x80\x9CStrings\xE2\x80\x9D folder below and click REPAIR.")));
    EXPECT_EQ(strings.getString("INSTALLER_LOCATE_PLEASE_SELECT_LOCATION", { "Strings" }, 1),
              "Please select the location of your \"Strings\" folder.");
    // Three arguments fill the current version, the new version and the release date, in that
    // order.
    EXPECT_EQ(strings.getString("AUTO_UPDATE_SCREEN_MESSAGE", { "3.4.17", "3.5.0", "1 May 2024" }, 3),
              "This version of Veltrane Audio (3.4.17) must be updated, please click the button below to "
              "automatically update to version 3.5.0 released 1 May 2024.");
    EXPECT_EQ(strings.getString("OPTIMISE_LIBRARY_LIBRARY_PROGRESS_TEXT", { "3", "10" }, 2), "File: 3 / 10");
    // The path is passed without its leading slash because the text supplies it: "home/qw.log"
    // becomes "/home/qw.log" in the link.
    EXPECT_EQ(strings.getString("FAILED_TITLE", { "home/qw.log" }, 1),
              "FAILED! Please try again later. <a href=\"/home/qw.log\">Open log for details</a>.");
    EXPECT_EQ(strings.getString("LOCATION_INVALID_COLOUR"), "argb#ffff0000");
    EXPECT_EQ(strings.getString("PERCENTAGE_VALUE", { "40" }, 1), "40 %");

    // The texts that link to the maker's pages got their addresses from the build.
    for (const char* key : { "SENTRY_CONSENT_SUBTITLE_TEXT", "OPTIMISE_LIBRARY_ERROR_CORRUPT_FOUND" })
    {
        const auto text = strings.getString(key);
        EXPECT_TRUE(text.contains("<a href=\"https://")) << key << ": " << text;
        // An "@" left in the text would point to an address the build did not fill in.
        EXPECT_FALSE(text.containsChar('@')) << key << ": " << text;
    }
}

// Every key the application's code looks up with a literal ("getString("KEY" ...") is in the table.
TEST(EmbeddedStringTable, HoldsEveryKeyTheApplicationLooksUp)
{
    // Group 1 is the key. The backslash before the last quote matters to C++ rather than to the
    // pattern: without it, the bracket and quote together would end the raw string early. Keys
    // holding a backslash are not matched.
    const std::regex lookup(R"(getString\s*\(\s*"([^"\\]*)\")");
    // Collects the distinct keys of one source text, so a key looked up several times in a file is
    // reported once.
    const auto literalKeys = [&](const std::string& source) {
        std::set<std::string> found;
        for (std::sregex_iterator it(source.begin(), source.end(), lookup), end; it != end; ++it)
            found.insert((*it)[1].str());
        return found;
    };
    // Tries the pattern on a known line first, since a pattern that matched nothing would let the
    // scan below pass. A space before the bracket is accepted, and a lookup through a variable is
    // left out.
    ASSERT_EQ(literalKeys("strings.getString (\"A_KEY\"); getString(\"B\", { x }, 1); getString(key);"),
              (std::set<std::string>{ "A_KEY", "B" }));

    const auto keys = embeddedKeys();
    const std::set<std::string> known(keys.begin(), keys.end());
    // The folder comes from a macro set by the build, so the test needs the source tree on the
    // machine that runs it.
    const juce::File sources(VA_APP_SOURCE_DIR);
    ASSERT_TRUE(sources.isDirectory());
    int files = 0;
    // Walks all subfolders for sources and headers alike.
    for (const auto& entry : juce::RangedDirectoryIterator(sources, true, "*.cpp;*.h", juce::File::findFiles))
    {
        // Tests are left out because they look up absent keys on purpose, such as "MISSING_KEY"
        // above.
        if (entry.getFile().getFullPathName().contains("/tests/"))
            continue;
        ++files;
        // The scan works on plain text, so a literal lookup inside a comment counts too. A key
        // built at run time is not seen and needs its own check.
        for (const auto& key : literalKeys(entry.getFile().loadFileAsString().toStdString()))
            EXPECT_TRUE(known.count(key) == 1) << key << " looked up in " << entry.getFile().getFullPathName();
    }
    // Makes the test fail if the walk found no source at all, in which case no key would have been
    // checked.
    EXPECT_GT(files, 0);
}
} // namespace
