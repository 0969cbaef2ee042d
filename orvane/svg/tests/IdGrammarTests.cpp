/*
 * Pins down the grammar by which an element's id carries a name and typed properties, and the
 * escapes used inside such ids. The tests feed an id to the parser together with an empty value
 * tree, then compare the returned name and a printed form of the tree. Decoding, splitting and
 * typing are checked first through whole ids, then value by value, and the two escape functions
 * are checked on their own at the end. Who is notified of a property change is covered by two
 * listeners on one tree.
 */
#include "orvane/svg/SVGID.h"
#include "orvane/svg/SVGManager.h"

#include <gtest/gtest.h>

namespace
{
using Orvane::SVGManager;

// A value with its type, so that 1, 1.0, true and "1" never pass for one another.
std::string describe(const juce::var& v)
{
    if (v.isBool())
        return static_cast<bool>(v) ? "true" : "false";
    if (v.isInt())
        return "int " + v.toString().toStdString();
    if (v.isInt64())
        return "int64 " + v.toString().toStdString();
    // Printed with six decimals, so 0.02 reads "double 0.020000" and a whole number held as a
    // double still differs from an int.
    if (v.isDouble())
        return "double " + juce::String(static_cast<double>(v), 6).toStdString();
    if (v.isString())
        return "'" + v.toString().toStdString() + "'";
    if (const auto* array = v.getArray())
    {
        std::string out = "[";
        // The text starts as "[", so a length above 1 means that an item has been written and a
        // comma is due. Nested arrays go through the same function.
        for (const auto& item : *array)
            out += (out.size() > 1 ? ", " : "") + describe(item);
        return out + "]";
    }
    return "other";
}

std::string describeTree(const juce::ValueTree& tree)
{
    std::string out;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        // A value tree lists its properties in the order in which they were first set. In
        // "a::k:1::k:2" the second value replaces the first in place, which leaves the single
        // entry "k=int 2".
        const auto key = tree.getPropertyName(i);
        out += (out.empty() ? "" : "; ") + key.toString().toStdString() + "=" + describe(tree[key]);
    }
    return out;
}

// One id with the name and the properties it must give; an empty properties text means that the
// tree stays untouched.
struct IdCase
{
    const char* id;
    const char* name;
    const char* properties; // in the order they were set
};

TEST(IdGrammar, NamePartAndPropertiesOfIds)
{
    // Groups are parted by "::" and a key from its values by ":". So
    // "selectedItem::class:Button::toggle:true::front:label:8" gives the name selectedItem and
    // three properties, the last an array because it has two values. A key without a value, as in
    // "a::k::v", sets nothing, while "a::k:" at the end sets an empty text. A single colon in the
    // first group, as in "Name:foo", cuts the name short without making a property.
    const IdCase cases[] = {
        { "a::k:1::k:2", "a", "k=int 2" },
        { "PageButton::class:Button::toggle:true:", "PageButton", "class='Button'; toggle=true" },
        { "over::textColour:argb_x23_ffffffff:h", "over", "textColour=['argb#ffffffff', 'h']" },
        { "a::k::v", "a", "" },
        { "TitleLabel::genre:Label::vAlign:middle::hAlign:centre::kerning:0.02::leading:10_1_", "TitleLabel",
          "genre='Label'; vAlign='middle'; hAlign='centre'; kerning=double 0.020000; leading='10 1'" },
        { "selectedItem::class:Button::toggle:true::front:label:8", "selectedItem",
          "class='Button'; toggle=true; front=['label', int 8]" },
        { "led32::genre:ExpressionLed::index:32::_1_", "led32", "genre='ExpressionLed'; index=int 32" },
        { "timeEstimate::click:false:false::value:_:", "timeEstimate", "click=[false, false]; value=''" },
        { "passwordInput::passwordChar:_x2A_::placeholder:Password", "passwordInput",
          "passwordChar='*'; placeholder='Password'" },
        { "AlertIcon::class:_DynamicIcon::icon:1", "AlertIcon", "class='DynamicIcon'; icon=int 1" },
        { "LoadingDial::startAngle:34.f::listen:button1:buttonState:isOver:F.js", "LoadingDial",
          "startAngle='34.f'; listen=['button1', 'buttonState', 'isOver', 'F.js']" },
        { "items::items:one::two", "items", "items='one'" },
        { "a::k:", "a", "k=''" },
        { "a::k:x:", "a", "k='x'" },
        { "a::k:a::b", "a", "k='a'" },
        { "a::k::", "a", "" },
        { "a::k:::", "a", "" },
        { "a::k::b", "a", "" },
        { "a::k::::", "a", "" },
        { "a::k:x::", "a", "k='x'" },
        { "a::k::v:", "a", "v=''" },
        { "a::x:1:: k:2", "a", "x=int 1;  k=int 2" },
        { "a:: k:1", "a", "k=int 1" },
        { "a:::b:c", "a", "" }, // a group with an empty key sets nothing
        { "a::k:_x41_", "a", "k='A'" },
        { "::class:Generic", "", "class='Generic'" },
        { "Name:foo", "Name", "" },
        { "boundingBox:artic_1_", "boundingBox", "" },
        { "h_1_", "h 1 ", "" },
        { "  spaced  ::k:v", "spaced", "k='v'" },
        { "x_x3A_y::k:v", "x:y", "k='v'" },
        { "", "", "" },
    };
    for (const auto& c : cases)
    {
        // A new tree for each case, otherwise properties of an earlier id would show up in the
        // comparison.
        juce::ValueTree tree("svgProperties");
        EXPECT_EQ(SVGManager::parseID(c.id, tree, nullptr), juce::String(c.name)) << c.id;
        EXPECT_EQ(describeTree(tree), c.properties) << c.id;
    }
}

TEST(IdGrammar, TypingOfValues)
{
    // Whole numbers take the narrowest type that holds them: 2147483647 is the largest int, one
    // more becomes an int64, and past the 64-bit range the text is kept. A number may be followed
    // by a rest that is dropped, as "1-2" gives 1 and "1.2.3" gives 1.2, but a letter keeps the
    // whole value a text, as in "34.f". Beginnings of the words for true and false count in either
    // case, so "tr" is true while "truex" is a text.
    const std::pair<const char*, const char*> cases[] = {
        { "007", "int 7" },
        { "-5", "int -5" },
        { "1-2", "int 1" },
        { "2147483647", "int 2147483647" },
        { "2147483648", "int64 2147483648" },
        { "3000000000", "int64 3000000000" },
        { "-9223372036854775808", "int64 -9223372036854775808" },
        { "9223372036854775808", "'9223372036854775808'" }, // beyond 64 bits: a text, never a wrapped number
        { "99999999999999999999999", "'99999999999999999999999'" },
        { "1.2.3", "double 1.200000" },
        { "-2.5", "double -2.500000" },
        { ".5", "double 0.500000" },
        { "5.", "double 5.000000" },
        { "-", "'-'" },
        { ".", "'.'" },
        { "-.", "'-.'" },
        { "--5", "'--5'" },
        { "..", "'..'" },
        { "y", "true" },
        { "YES", "true" },
        { "T", "true" },
        { "tr", "true" },
        { "N", "false" },
        { "f", "false" },
        { "nope", "'nope'" },
        { "truex", "'truex'" },
        { "1", "int 1" },
        { "34.f", "'34.f'" },
        { "_x31__x32_", "int 12" }, // decoded before it is typed
    };
    for (const auto& [text, expected] : cases)
    {
        juce::ValueTree tree("svgProperties");
        // Wraps the text as the only value of the key "v", so the type is judged on a single value
        // and not on an array.
        SVGManager::parseID(juce::String("n::v:") + text, tree, nullptr);
        EXPECT_EQ(describe(tree["v"]), expected) << text;
    }

    // A fraction with hundreds of digits overflows a double: kept as text rather than infinity.
    juce::ValueTree tree("svgProperties");
    // A double ends near 1.8e308, and 400 nines before the point lie far beyond that.
    const auto huge = juce::String::repeatedString("9", 400) + ".5";
    SVGManager::parseID("n::v:" + huge, tree, nullptr);
    EXPECT_EQ(describe(tree["v"]), "'" + huge.toStdString() + "'");
}

// Records the name of each changed property in the order of the notifications, keeping repeats, so
// both the number and the order of changes can be checked.
struct CountingListener : juce::ValueTree::Listener
{
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property) override
    {
        changed.add(property.toString());
    }
    juce::StringArray changed;
};

TEST(IdGrammar, SkippedListenerIsNotToldOthersAre)
{
    juce::ValueTree tree("svgProperties");
    CountingListener skipped, other;
    tree.addListener(&skipped);
    tree.addListener(&other);
    // The third argument names the listener to leave out. A component that sets its own properties
    // can pass itself and so does not hear its own change.
    SVGManager::parseID("b::toggle:true::label:OK", tree, &skipped);
    EXPECT_TRUE(skipped.changed.isEmpty());
    EXPECT_EQ(other.changed.joinIntoString(","), "toggle,label");
    // The listeners are declared after the tree and destroyed before it, so they are taken off
    // while they still exist.
    tree.removeListener(&skipped);
    tree.removeListener(&other);
}

TEST(IdGrammar, ComponentIDBecomesItsNamePart)
{
    juce::Component component;
    component.setComponentID("loginButton::click:false:true::info:Log_in");
    juce::ValueTree tree("svgProperties");
    // Reads the id from the component and writes the name part back to it, so the properties are
    // found only in the tree from then on. The plain underscore of "Log_in" has become a space by
    // then.
    Orvane::parseComponentID(component, tree, nullptr);
    EXPECT_EQ(component.getComponentID(), "loginButton");
    EXPECT_EQ(describeTree(tree), "click=[false, true]; info='Log in'");
}

TEST(EditorEscapes, Decoding)
{
    // "_x", hexadecimal digits and "_" stand for one character, so "_x2A_" is "*"; an underscore
    // outside an escape becomes a space. An underscore cannot serve two escapes: in "_x41_x42_"
    // the middle one opens the second, which leaves " x41" as text before the "B". With two
    // underscores between them both are decoded.
    const std::pair<const char*, const char*> cases[] = {
        { "Copy_Files__x28_Rather_than_rename_x29_", "Copy Files (Rather than rename)" },
        { "_x41__x42_", "AB" },
        { "_x41_x42_", " x41B" },
        { "h_1_", "h 1 " },
        { "_x2A_", "*" },
        { ".._x2F_installSource", "../installSource" },
        { "argb_x23_ff2b2b2b", "argb#ff2b2b2b" },
        { "Layer_1", "Layer 1" },
        { "_x00E9_t_x00E9_", "\xc3\xa9t\xc3\xa9" },
        { "_x0g41_", "A" },       // non-digits among the digits are skipped
        { "_xZZ_", " xZZ " },     // no digit: no escape, the underscores are spaces
        { "_x00_", " x00 " },     // code 0 would cut the text short
        { "_xD800_", " xD800 " }, // a lone surrogate is no character
        { "_x", " x" },
        { "x41_", "x41 " },
        { "no escapes", "no escapes" },
        { "", "" },
    };
    // The expected texts hold UTF-8 bytes, two for each accented letter, so they must be converted
    // as such before the comparison.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Orvane::decodeSVGID(text), juce::String::fromUTF8(expected)) << text;
}

TEST(EditorEscapes, EncodingUnderscores)
{
    // 5F is the code of the underscore itself. Not each underscore is escaped: "a_b" and "name_"
    // stay as they are.
    const std::pair<const char*, const char*> cases[] = {
        { "my_name_1_", "my_x5F_name_1_" },
        { "name_", "name_" },
        { "_lead", "_x5F_lead" },
        { "a_b", "a_b" },
        { "plain", "plain" },
    };
    for (const auto& [text, expected] : cases)
    {
        EXPECT_EQ(Orvane::encodeSVGID(text), juce::String(expected)) << text;
        // The way back is decodeSVGUnderscores and not decodeSVGID, which would turn the plain
        // underscore of "a_b" into a space and so lose the original text.
        EXPECT_EQ(Orvane::decodeSVGUnderscores(Orvane::encodeSVGID(text)), juce::String(text)) << text;
    }
}
} // namespace
