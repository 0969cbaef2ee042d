#include "orvane/foundation/BoundedXml.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
namespace BoundedXml = Orvane::BoundedXml;

juce::String nestedElements(const juce::String& open, const juce::String& close, int depth)
{
    return juce::String::repeatedString(open, depth) + juce::String::repeatedString(close, depth);
}

juce::File fileAt(const std::filesystem::path& path) { return juce::File(juce::String::fromUTF8(path.c_str())); }
} // namespace

// What a hostile store, library or preset file may hold. The framework's parser alone crashes on the entities
// and the nesting (stack overflow), reads an external subset whole (/dev/zero until memory is gone) and is
// led past a nesting count by markup hidden in an unterminated reference or an unquoted attribute.
TEST(BoundedXml, HostileDocumentsAreRefused)
{
    const juce::String hostile[] = {
        "<!DOCTYPE d [<!ENTITY a \"x&a;\">]><html>&a;</html>",
        "<!DOCTYPE d [<!ENTITY a \"&a;\">]><d>&a;</d>",
        "<!DOCTYPE d [<!ENTITY a \"" + nestedElements("<b>", "</b>", 30000) + "\">]><html>&a;</html>",
        "<!DOCTYPE l [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><l>&c;</l>",
        "<!DOCTYPE d SYSTEM \"/dev/zero\"><d/>",
        "<!DOCTYPE d [<!ENTITY e SYSTEM \"/etc/passwd\">]><d>&e;</d>",
        "<!DOCTYPE d [<!ENTITY % p SYSTEM \"/dev/zero\"> %p;]><d/>",
        "<?xml version=\"1.0\"?>\n<!-- c --><!DOCTYPE d><d/>",
        "<!doctype html><html><body>x</body></html>",
        "<d><!ENTITY a \"x\"></d>",
        "<d><!ELEMENT d ANY></d>",
        // Nesting: deep, and hidden from a count that does not read as the parser reads.
        nestedElements("<a>", "</a>", 100000),
        "<r>" + juce::String::repeatedString("<r>&x</r>;", 5000) + "</r>",
        "<a x=y \">" + nestedElements("<b>", "</b>", 5000) + "\"/>",
        "<a>" + nestedElements("< b>", "</b>", 5000) + "</a>",
        // References the parser reads its own way.
        "<d>Drums & Bass</d>",
        "<d>&</d>",
        "<d>&;</d>",
        "<d a=\"&x\">;</d>",
        "<d>&#;</d>",
        "<d>&#0;</d>",
        "<d>&#x110000;</d>",
        "<d>&#xD800;</d>",
        "<d>&#12a;</d>",
        // Tags the parser reads its own way.
        "<d a=unquoted/>",
        "<d a/>",
        "<d / >",
        "<d><!-- unterminated</d>",
        "<d><![CDATA[unterminated</d>",
        // An instruction inside an element, followed by text, keeps the parser reading for ever.
        "<d><?pi?>x</d>",
    };
    for (const auto& text : hostile)
    {
        SCOPED_TRACE(text.substring(0, 80));
        EXPECT_FALSE(BoundedXml::isAccepted(text));
        EXPECT_EQ(BoundedXml::parse(text), nullptr);
    }
}

TEST(BoundedXml, PlainDocumentsParseAsTheFrameworkReadsThem)
{
    struct Case
    {
        juce::String text;
        juce::String rootTag;
        juce::String allText;
    };
    const Case cases[] = {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<preset name=\"x\"/>", "preset", "" },
        { "<html><body>a<b>b</b><br/>c</body></html>", "html", "abc" },
        // Markup inside comments, CDATA, instructions and attribute values is text to the parser.
        { "<?pi <b>?><d t='<!DOCTYPE>' u=\"a>b&lt;\"><!-- <!ENTITY x> <b> --><![CDATA[<!DOCTYPE <b>]]>x</d><?pi?>", "d",
          "<!DOCTYPE <b>x" },
        // Predefined, numeric and unknown named references (an unknown one shows as its name).
        { "<d>&amp;&LT;&#65;&#x42;&#x1F600;&nbsp;</d>", "d",
          juce::String("&<AB") + juce::String::charToString(0x1f600) + "nbsp" },
        { juce::String::fromUTF8("<d>Gr\xc3\xbc\xc3\x9f"
                                 "e</d>"),
          "d",
          juce::String::fromUTF8("Gr\xc3\xbc\xc3\x9f"
                                 "e") },
        { "  <d\n  a = \"1\"\tb='2'/>", "d", "" },
        // A fragment: what follows the first element is checked, then left out as the parser leaves it out.
        { "<h2>Title</h2>Text<p/>more", "h2", "Title" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto element = BoundedXml::parse(c.text);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->getTagName(), c.rootTag);
        EXPECT_EQ(element->getAllSubText(), c.allText);
    }
    EXPECT_EQ(BoundedXml::parse("<d a=\"x &amp; y\"/>")->getStringAttribute("a"), "x & y");
}

TEST(BoundedXml, SizeAndDepthStopAtTheLimits)
{
    const BoundedXml::Limits limits{ 64, 3 };
    struct Case
    {
        const char* name;
        juce::String text;
        bool accepted;
    };
    const Case cases[] = {
        { "depth at the limit", nestedElements("<a>", "</a>", 3), true },
        { "depth one past", nestedElements("<a>", "</a>", 4), false },
        { "closed siblings do not add up", "<a>" + juce::String::repeatedString("<b><c></c></b>", 3) + "</a>", true },
        { "empty elements do not open", "<a><b><c><d/></c></b></a>", true },
        { "size at the limit", "<a>" + juce::String::repeatedString("x", 64 - 7) + "</a>", true },
        { "size one past", "<a>" + juce::String::repeatedString("x", 64 - 6) + "</a>", false },
        { "size counts UTF-8 bytes",
          "<a>" + juce::String::repeatedString(juce::String::charToString(0xe9), 29) + "</a>", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoundedXml::isAccepted(c.text, limits), c.accepted);
        EXPECT_EQ(BoundedXml::parse(c.text, limits) != nullptr, c.accepted);
    }
    // The default limits: a document over 16 MiB is refused before parsing.
    const auto huge = "<a>" + juce::String::repeatedString("x", 16 * 1024 * 1024) + "</a>";
    EXPECT_EQ(BoundedXml::parse(huge), nullptr);
    EXPECT_NE(BoundedXml::parse(nestedElements("<a>", "</a>", 256)), nullptr);
    EXPECT_EQ(BoundedXml::parse(nestedElements("<a>", "</a>", 257)), nullptr);
}

// The parser keeps every tag and attribute name in the framework's global pool, one sorted array: a preset of a
// million different attribute names on one element froze the window for minutes. Attributes per element and
// different names per document are bounded, and refused beyond like a document too deep.
TEST(BoundedXml, AttributesAndNamesStopAtTheLimits)
{
    BoundedXml::Limits limits;
    limits.maxAttributes = 3;
    limits.maxNames = 5;
    struct Case
    {
        const char* name;
        juce::String text;
        bool accepted;
    };
    const Case cases[] = {
        { "attributes at the limit", "<a x='1' y='2' z='3'/>", true },
        { "attributes one past", "<a x='1' y='2' z='3' w='4'/>", false },
        { "a repeated attribute counts each time", "<a x='1' x='2' x='3' x='4'/>", false },
        { "attributes of siblings do not add up", "<r><a x='1' y='2' z='3'/><a x='1' y='2' z='3'/></r>", true },
        { "names at the limit", "<a b='1'><c d='1'/><e/></a>", true },
        { "names one past", "<a b='1'><c d='1'/><e/><f/></a>", false },
        { "tag and attribute names share the count", "<a b='1' c='1' d='1'><e f='1'/></a>", false },
        { "repeated names count once", "<a b='1'>" + juce::String::repeatedString("<a b='2'/>", 100) + "</a>", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoundedXml::isAccepted(c.text, limits), c.accepted);
        EXPECT_EQ(BoundedXml::parse(c.text, limits) != nullptr, c.accepted);
    }

    // The default limits: a few thousand attributes on one element, and different names in one document.
    const auto element = [](int attributes, const char* prefix) {
        juce::MemoryOutputStream text;
        text << "<p";
        for (int i = 0; i < attributes; ++i)
            text << " " << prefix << i << "='1'";
        text << "/>";
        return text.toString();
    };
    EXPECT_NE(BoundedXml::parse(element(4096, "n")), nullptr);
    EXPECT_EQ(BoundedXml::parse(element(4097, "n")), nullptr);
    EXPECT_EQ(BoundedXml::parse(element(1000000, "n")), nullptr);
    EXPECT_NE(BoundedXml::parse("<r>" + element(4000, "a") + element(4000, "a") + element(4000, "a") + "</r>"),
              nullptr);
    EXPECT_EQ(BoundedXml::parse("<r>" + element(4000, "a") + element(4000, "b") + element(4000, "c") + "</r>"),
              nullptr);
}

TEST(BoundedXml, FilesAreReadOnlyWhenRegularAndWithinTheLimit)
{
    testsupport::TempFolder folder;
    testsupport::writeFile(folder / "plain.xml", "\xef\xbb\xbf<?xml version=\"1.0\"?><preset gain=\"0.5\"/>");
    testsupport::writeFile(folder / "external.xml", "<!DOCTYPE d SYSTEM \"/dev/zero\"><d>&x;</d>");
    testsupport::writeFile(folder / "large.xml", "<a>" + std::string(100, 'x') + "</a>");
    // UTF-16 with its byte-order mark, as the framework's file reader takes it.
    testsupport::writeFile(folder / "utf16.xml", std::string("\xff\xfe<\0d\0/\0>\0", 10));
    std::filesystem::create_symlink("/dev/zero", folder / "zero.xml");
    ASSERT_EQ(mkfifo((folder / "pipe.xml").c_str(), 0600), 0);

    const auto plain = BoundedXml::parseFile(fileAt(folder / "plain.xml"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getStringAttribute("gain"), "0.5");
    const auto utf16 = BoundedXml::parseFile(fileAt(folder / "utf16.xml"));
    ASSERT_NE(utf16, nullptr);
    EXPECT_EQ(utf16->getTagName(), "d");
    EXPECT_NE(BoundedXml::parseFile(fileAt(folder / "large.xml"), { 107, 8 }), nullptr);
    for (const auto* refused : { "external.xml", "zero.xml", "pipe.xml", "missing.xml" })
        EXPECT_EQ(BoundedXml::parseFile(fileAt(folder / refused)), nullptr) << refused;
    EXPECT_EQ(BoundedXml::parseFile(fileAt(folder / "large.xml"), { 106, 8 }), nullptr);
    EXPECT_EQ(BoundedXml::parseFile(juce::File("/dev/zero")), nullptr);
}
