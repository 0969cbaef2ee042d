/*
 * Tests how a Units object selects, replaces and runs a conversion, whether it comes from a
 * built-in key, a list of choices, supplied functions or a script. setConversionType fills
 * valueToText, textToValue, units, decimals and conversionType, and the tests inspect these public
 * members after one or more calls, since what an earlier call left behind matters. FakeResources
 * plays both roles a Units needs, handing out script engines and script text from memory, and
 * counts the engine requests. LogCapture collects messages for the script failure tests.
 */
#include "orvane/foundation/JSEngineFactory.h"
#include "orvane/foundation/ScriptEngine.h"
#include "orvane/foundation/StreamLibraryServer.h"
#include "orvane/foundation/Units.h"

#include <gtest/gtest.h>

#include <map>

using namespace Orvane;

namespace
{
// Stands in for the SVG manager: named script resources held in memory.
class FakeResources : public JSEngineFactory, public StreamLibraryServer
{
public:
    std::unique_ptr<ScriptEngine> createScriptEngine() override
    {
        // Counted before the refusal, so a request that gets no engine is included.
        ++enginesAsked;
        if (!makeEngines)
            return nullptr;
        auto engine = std::make_unique<ScriptEngine>();
        // One of the SVG manager's own scriptable objects.
        auto* host = new juce::DynamicObject();
        // delayScript multiplies by this to get from seconds to milliseconds and divides by it on
        // the way back.
        host->setProperty("scale", 1000);
        engine->registerNativeObject("Host", host);
        return engine;
    }

    std::shared_ptr<juce::InputStream> openStream(const juce::String& name) override
    {
        const auto found = scripts.find(name);
        if (found == scripts.end())
            return {};
        // The final true makes the stream copy the bytes, so it stays valid if the script map
        // changes. An empty script still yields a stream, unlike a missing name, which yields
        // null.
        return std::make_shared<juce::MemoryInputStream>(found->second.toRawUTF8(), found->second.getNumBytesAsUTF8(),
                                                         true);
    }

    std::map<juce::String, juce::String> scripts;
    bool makeEngines = true;
    int enginesAsked = 0;
};

// Collects the debug lines written while it is installed.
class LogCapture : public juce::Logger
{
public:
    // JUCE keeps only a plain pointer to the logger, so the destructor must take it out again; it
    // leaves no logger installed rather than an earlier one.
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }

    juce::StringArray lines;
};

// A delay time in milliseconds; its functions go through the host object and the "Orvane" object.
const char* const delayScript = R"(
function getUnits() { return ["ms", "", "s"]; }
function valueToText(v) { var t = Orvane.valueToText(v * Host.scale); return [t[0], "ms"]; }
function textToValue(t) { return Orvane.textToValue(t) / Host.scale; }
)";

class UnitsTest : public ::testing::Test
{
protected:
    // Must stay declared before units: units is built with it, and members are destroyed in
    // reverse order, so it outlives units.
    FakeResources resources;
    Units units{ resources, resources };
};
} // namespace

TEST_F(UnitsTest, StartsWithoutAConversion)
{
    EXPECT_FALSE(units.valueToText);
    EXPECT_FALSE(units.textToValue);
    EXPECT_TRUE(units.conversionType.isEmpty());
    EXPECT_TRUE(units.units.isEmpty());
    EXPECT_EQ(units.decimals, 2);
}

TEST_F(UnitsTest, TypeTextSelectsTheBuiltInConversionAndItsDecimals)
{
    struct Case
    {
        const char* type;
        int decimals;
    };
    // The number after the first comma sets the decimals; without a comma the default 2 stays.
    // Text that is no number counts as 0, and reading stops at a second comma, so dB,2,5 gives 2.
    const Case cases[] = { { "dB", 2 }, { "dB,1", 1 }, { "dB, 3 ", 3 }, { "dB,x", 0 }, { "dB,", 0 }, { "dB,2,5", 2 } };
    for (const auto& c : cases)
    {
        Units fresh(resources, resources);
        fresh.setConversionType(c.type);
        EXPECT_EQ(fresh.decimals, c.decimals) << c.type;
        EXPECT_EQ(fresh.conversionType, c.type);
        ASSERT_TRUE(fresh.valueToText) << c.type;
        ASSERT_TRUE(fresh.textToValue) << c.type;
        // The dB text shows one decimal here whatever number the type text asked for.
        EXPECT_EQ(fresh.valueToText(0.5f, fresh.decimals), (ValueUnit{ "-6.0", "dB" }));
        EXPECT_NEAR(fresh.textToValue({ "-6", "dB" }), 0.501187f, 1e-5f);
        EXPECT_EQ(fresh.units.size(), 3) << c.type;
    }
}

TEST_F(UnitsTest, NamesThatAreNoTypeKeySelectNothing)
{
    // The key is what stands before the comma, spaces included, so "dB ,1" looks up "dB " and
    // finds nothing.
    for (const char* type : { "db", "dB ,1", " dB", "gain", "radio", "sratio", "" })
    {
        Units fresh(resources, resources);
        fresh.setConversionType(type);
        EXPECT_FALSE(fresh.valueToText) << type;
        EXPECT_FALSE(fresh.textToValue) << type;
        EXPECT_TRUE(fresh.units.isEmpty()) << type;
        EXPECT_TRUE(fresh.conversionType.isEmpty()) << type;
    }
}

TEST_F(UnitsTest, UnknownKeyAfterAKnownOneClearsTheConversionButKeepsTheTypeText)
{
    units.setConversionType("dB,1");
    // The decimals are taken from the text even though its key is unknown, while conversionType is
    // left as it was.
    units.setConversionType("nothing,4");
    EXPECT_FALSE(units.valueToText);
    EXPECT_FALSE(units.textToValue);
    EXPECT_TRUE(units.units.isEmpty());
    EXPECT_EQ(units.conversionType, "dB,1");
    EXPECT_EQ(units.decimals, 4);
}

TEST_F(UnitsTest, DelaySyncKeepsTheTextToValueRuleInstalledBefore)
{
    units.setConversionType("delaySync");
    ASSERT_TRUE(units.valueToText);
    EXPECT_FALSE(units.textToValue) << "a fresh converter has no way back for delaySync";

    // delaySync brings no text reader and does not clear an existing one, so after dB the dB
    // reader stays active beside the delaySync text.
    units.setConversionType("dB");
    units.setConversionType("delaySync");
    EXPECT_EQ(units.conversionType, "delaySync");
    EXPECT_EQ(units.valueToText(3.0f, 2), (ValueUnit{ "1", "/16" }));
    ASSERT_TRUE(units.textToValue);
    EXPECT_NEAR(units.textToValue({ "-6", "dB" }), 0.501187f, 1e-5f);
    EXPECT_TRUE(units.units.isEmpty());
}

TEST_F(UnitsTest, ListConversionSelectsAChoiceByPosition)
{
    units.setConversionType("dB");
    units.setConversionType("mode,0", juce::StringArray{ "A", "B", "C", "D" });
    EXPECT_EQ(units.conversionType, "mode,0");
    EXPECT_TRUE(units.units.isEmpty());
    EXPECT_EQ(units.decimals, 0);

    struct Case
    {
        float value;
        const char* text;
    };
    // The results fit a position of value times list size, cut toward zero. With four choices 0.99
    // gives 3.96 and so D, -0.1 gives -0.4 and so A, but 1.0 gives 4 and -0.25 gives -1, both
    // outside the list and shown as empty.
    const Case cases[] = { { 0.0f, "A" },  { 0.25f, "B" }, { 0.99f, "D" }, { 0.75f, "D" }, { 1.0f, "" },
                           { -0.1f, "A" }, { -0.25f, "" }, { -5.0f, "" },  { 1e30f, "" },  { std::nanf(""), "" } };
    for (const auto& c : cases)
        EXPECT_EQ(units.valueToText(c.value, 2), (ValueUnit{ c.text, "" })) << c.value;

    // The way back is position over size: C is 2 / 4 = 0.5. Matching is case sensitive, and an
    // unknown text gives 0, the same as the first choice.
    EXPECT_FLOAT_EQ(units.textToValue({ "C", "" }), 0.5f);
    EXPECT_FLOAT_EQ(units.textToValue({ "A", "x" }), 0.0f);
    EXPECT_FLOAT_EQ(units.textToValue({ "c", "" }), 0.0f);
    EXPECT_FLOAT_EQ(units.textToValue({ "E", "" }), 0.0f);
}

TEST_F(UnitsTest, ListConversionKeepsItsOwnCopyOfTheChoices)
{
    juce::StringArray choices{ "low", "high" };
    units.setConversionType("choice", choices);
    // Changing the caller's array must not reach the installed functions, which may outlive it.
    choices.set(0, "changed");
    EXPECT_EQ(units.valueToText(0.0f, 2).value, "low");
    EXPECT_FLOAT_EQ(units.textToValue({ "high", "" }), 0.5f);
}

TEST_F(UnitsTest, EmptyListLetsTheNameDecide)
{
    units.setConversionType("pan", juce::StringArray{});
    ASSERT_TRUE(units.valueToText);
    EXPECT_EQ(units.valueToText(0.5f, 2).value, "C");
    EXPECT_EQ(units.conversionType, "pan");
}

TEST_F(UnitsTest, SuppliedFunctionsAreInstalledAsGiven)
{
    // Starts from dB so that leftovers would show: both its unit list and its text reader have to
    // be gone afterwards.
    units.setConversionType("dB");
    Units::Functions functions;
    functions.valueToText = [](float value, int decimals) { return ValueUnit{ juce::String(value, decimals), "x" }; };
    units.setConversionType("custom,1", functions);
    EXPECT_EQ(units.conversionType, "custom,1");
    EXPECT_TRUE(units.units.isEmpty());
    ASSERT_TRUE(units.valueToText);
    EXPECT_EQ(units.valueToText(1.25f, units.decimals), (ValueUnit{ "1.2", "x" }));
    EXPECT_FALSE(units.textToValue) << "an empty supplied function leaves the member empty";
}

TEST_F(UnitsTest, ScriptConversionRunsThroughTheEngine)
{
    resources.scripts["delay.js"] = delayScript;
    units.setConversionType("dB,1");
    units.setConversionType("delay.js");

    EXPECT_EQ(units.conversionType, "delay.js");
    EXPECT_EQ(units.units, juce::StringArray({ "ms", "s" })) << "empty unit texts are skipped";
    EXPECT_EQ(units.decimals, 1) << "a script leaves the decimals alone";
    ASSERT_TRUE(units.valueToText);
    ASSERT_TRUE(units.textToValue);
    // 0.25 times Host.scale is 250; the way back divides 125 by 1000.
    EXPECT_EQ(units.valueToText(0.25f, units.decimals), (ValueUnit{ "250", "ms" }));
    EXPECT_TRUE(units.scriptResult.wasOk());
    EXPECT_FLOAT_EQ(units.textToValue({ "125", "ms" }), 0.125f);
    EXPECT_TRUE(units.scriptResult.wasOk());
    EXPECT_EQ(resources.enginesAsked, 1);

    // A second script runs in the same engine and sees the first one's declarations.
    resources.scripts["twice.JS"] = "function textToValue(t) { return 2 * Orvane.textToValue(t) / Host.scale; }";
    // The .JS extension counts as a script too. The new textToValue replaces the first one in the
    // shared engine and doubles 125 / 1000 to 0.25, while getUnits is still the first script's.
    units.setConversionType("twice.JS");
    EXPECT_EQ(units.conversionType, "twice.JS");
    EXPECT_EQ(units.units, juce::StringArray({ "ms", "s" })) << "getUnits of the first script";
    EXPECT_FLOAT_EQ(units.textToValue({ "125", "ms" }), 0.25f);
    EXPECT_EQ(resources.enginesAsked, 1);
}

TEST_F(UnitsTest, ScriptWithoutGetUnitsStillInstalls)
{
    resources.scripts["plain.js"] = "function valueToText(v) { return [v, \"x\"]; }";
    units.setConversionType("plain.js");
    EXPECT_EQ(units.conversionType, "plain.js");
    EXPECT_TRUE(units.units.isEmpty());
    // scriptResult holds the outcome of the latest script call: failed after getUnits, ok after
    // valueToText, failed again after the absent textToValue.
    EXPECT_TRUE(units.scriptResult.failed()) << "the getUnits call failed";
    EXPECT_EQ(units.valueToText(1.5f, 2), (ValueUnit{ "1.5", "x" }));
    EXPECT_TRUE(units.scriptResult.wasOk());

    // A function that fails later yields empty texts or 0 and records the error; nothing is logged.
    LogCapture log;
    EXPECT_EQ(units.textToValue({ "1", "x" }), 0.0f);
    EXPECT_TRUE(units.scriptResult.failed());
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(UnitsTest, ScriptsThatCannotBeUsedLeaveThePreviousConversion)
{
    resources.scripts["empty.js"] = "";
    resources.scripts["broken.js"] = "function valueToText(v) { return [v, ";
    units.setConversionType("pan,3");

    LogCapture log;
    for (const char* name : { "missing.js", "empty.js", "broken.js" })
    {
        units.setConversionType(name);
        EXPECT_EQ(units.conversionType, "pan,3") << name;
        EXPECT_EQ(units.decimals, 3) << name;
        ASSERT_TRUE(units.valueToText) << name;
        EXPECT_EQ(units.valueToText(0.5f, 2).value, "C") << name;
    }
    ASSERT_EQ(log.lines.size(), 2) << "a missing resource is silent";
    EXPECT_TRUE(log.lines[0].endsWith(") Error: executing empty.js : script is empty")) << log.lines[0];
    EXPECT_TRUE(log.lines[1].contains(") Error: executing broken.js : ")) << log.lines[1];
    EXPECT_GT(log.lines[1].fromFirstOccurrenceOf("broken.js : ", false, false).length(), 0)
        << "the engine's error message follows";
    EXPECT_TRUE(log.lines[0].startsWith("[")) << "the debug line carries time and thread";
}

TEST_F(UnitsTest, WithoutAnEngineTheScriptIsNotInstalledAndTheEngineIsAskedForAgain)
{
    resources.scripts["delay.js"] = delayScript;
    resources.makeEngines = false;
    units.setConversionType("sw");
    units.setConversionType("delay.js");
    EXPECT_EQ(units.conversionType, "sw");
    EXPECT_EQ(units.getScriptEngine(), nullptr);
    // setConversionType and getScriptEngine each asked once and got nothing; the failure is not
    // remembered.
    EXPECT_EQ(resources.enginesAsked, 2);

    resources.makeEngines = true;
    units.setConversionType("delay.js");
    EXPECT_EQ(units.conversionType, "delay.js");
    EXPECT_NE(units.getScriptEngine(), nullptr);
    // Only the third request succeeds, and the getScriptEngine call before this line reuses that
    // engine.
    EXPECT_EQ(resources.enginesAsked, 3);
}
