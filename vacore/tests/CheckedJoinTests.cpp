/*
 * Runs one table of texts through the two path predicates and the two joining functions, which
 * must agree: what a predicate refuses makes its join throw UnsafePathError. A second test pins
 * exact joined paths, the refusal of an empty base and the wording of both errors.
 */
#include "vacore/Filesystem/CheckedJoin.h"

#include <gtest/gtest.h>

using namespace std::string_literals;
using VACore::Filesystem::Path;
using VACore::Filesystem::UnsafePathError;

TEST(CheckedJoinTest, NamesAndRelativePathsTable)
{
    // Dots matter only as a whole component: "a..b" and "..." are ordinary names, ".." is not.
    // "a/.." is refused although it would only lead back to the base. The empty text and "." are
    // no names, yet as relative paths they stand for the base itself.
    const struct
    {
        std::string text;
        bool safeName;
        bool safeRelative;
    } cases[] = {
        { "Library", true, true },
        { "Größenklang Strings", true, true },
        { "~home", true, true },
        { "a..b", true, true },
        { "...", true, true },
        { ".hidden", true, true },
        { "", false, true },
        { ".", false, true },
        { "..", false, false },
        { "a/b", false, true },
        { "Samples/Piano/", false, true },
        { "./a", false, true },
        { "/abs", false, false },
        { "/etc", false, false },
        { "../x", false, false },
        { "a/../../outside", false, false },
        { "a/..", false, false },
        { "nul\0inside"s, false, false },
    };
    const Path base("/srv/libraries");
    for (const auto& c : cases)
    {
        SCOPED_TRACE("text: " + c.text);
        EXPECT_EQ(VACore::Filesystem::isSafeName(c.text), c.safeName);
        EXPECT_EQ(VACore::Filesystem::isSafeRelativePath(c.text), c.safeRelative);

        if (c.safeName)
            EXPECT_EQ(VACore::Filesystem::joinName(base, c.text).text(), "/srv/libraries/" + c.text);
        else
            EXPECT_THROW(VACore::Filesystem::joinName(base, c.text), UnsafePathError);

        if (c.safeRelative)
        {
            const auto joined = VACore::Filesystem::joinRelativePath(base, c.text).fsPath();
            EXPECT_EQ(joined, joined.lexically_normal());
            // rfind from position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(joined.string().rfind("/srv/libraries", 0), 0u) << joined;
        }
        else
        {
            EXPECT_THROW(VACore::Filesystem::joinRelativePath(base, c.text), UnsafePathError);
        }
    }
}

TEST(CheckedJoinTest, ResultsAndErrors)
{
    const Path base("/srv/libraries");
    EXPECT_EQ(VACore::Filesystem::joinRelativePath(base, "").text(), "/srv/libraries");
    EXPECT_EQ(VACore::Filesystem::joinRelativePath(base, "Samples/./Piano/").text(), "/srv/libraries/Samples/Piano");
    // The root already ends in a slash, so the join must not give "//etc".
    EXPECT_EQ(VACore::Filesystem::joinName(Path("/"), "etc").text(), "/etc");

    // An empty base would turn the name into a path of the root or the working folder.
    EXPECT_THROW(VACore::Filesystem::joinName(Path(), "Library"), UnsafePathError);
    EXPECT_THROW(VACore::Filesystem::joinRelativePath(Path(), "Samples"), UnsafePathError);

    try
    {
        // The s suffix keeps the text beyond the zero byte. The message must show that byte as
        // \x00, since a raw one would end the C string from what() after "bad".
        VACore::Filesystem::joinName(base, "bad\0name"s);
        FAIL() << "no error";
    }
    catch (const UnsafePathError& e)
    {
        EXPECT_STREQ(e.what(), "Refused the name \"bad\\x00name\": it must be one folder or file name");
    }
    try
    {
        VACore::Filesystem::joinRelativePath(base, "../../outside");
        FAIL() << "no error";
    }
    catch (const UnsafePathError& e)
    {
        EXPECT_STREQ(e.what(),
                     "Refused the path \"../../outside\": it must be a relative path that stays inside its folder");
    }
}
