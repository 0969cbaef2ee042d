#include "orvane/foundation/JSEngineFactory.h"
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
    std::unique_ptr<ScriptEngine> createScriptEngine() override { throw std::logic_error("no engine yet"); }

    std::shared_ptr<juce::InputStream> openStream(const juce::String& name) override
    {
        const auto found = scripts.find(name);
        if (found == scripts.end())
            return {};
        return std::make_shared<juce::MemoryInputStream>(found->second.toRawUTF8(), found->second.getNumBytesAsUTF8(),
                                                         true);
    }

    std::map<juce::String, juce::String> scripts;
};

class UnitsTest : public ::testing::Test
{
protected:
    FakeResources resources;
    Units units{resources, resources};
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
    const Case cases[] = {{"dB", 2}, {"dB,1", 1}, {"dB, 3 ", 3}, {"dB,x", 0}, {"dB,", 0}, {"dB,2,5", 2}};
    for (const auto& c : cases)
    {
        Units fresh(resources, resources);
        fresh.setConversionType(c.type);
        EXPECT_EQ(fresh.decimals, c.decimals) << c.type;
        EXPECT_EQ(fresh.conversionType, c.type);
        ASSERT_TRUE(fresh.valueToText) << c.type;
        ASSERT_TRUE(fresh.textToValue) << c.type;
        EXPECT_EQ(fresh.valueToText(0.5f, fresh.decimals), (ValueUnit{"-6.0", "dB"}));
        EXPECT_NEAR(fresh.textToValue({"-6", "dB"}), 0.501187f, 1e-5f);
        EXPECT_EQ(fresh.units.size(), 3) << c.type;
    }
}

TEST_F(UnitsTest, NamesThatAreNoTypeKeySelectNothing)
{
    for (const char* type : {"db", "dB ,1", " dB", "gain", "radio", "sratio", ""})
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

    units.setConversionType("dB");
    units.setConversionType("delaySync");
    EXPECT_EQ(units.conversionType, "delaySync");
    EXPECT_EQ(units.valueToText(3.0f, 2), (ValueUnit{"1", "/16"}));
    ASSERT_TRUE(units.textToValue);
    EXPECT_NEAR(units.textToValue({"-6", "dB"}), 0.501187f, 1e-5f);
    EXPECT_TRUE(units.units.isEmpty());
}

TEST_F(UnitsTest, ListConversionSelectsAChoiceByPosition)
{
    units.setConversionType("dB");
    units.setConversionType("mode,0", juce::StringArray{"A", "B", "C", "D"});
    EXPECT_EQ(units.conversionType, "mode,0");
    EXPECT_TRUE(units.units.isEmpty());
    EXPECT_EQ(units.decimals, 0);

    struct Case
    {
        float value;
        const char* text;
    };
    const Case cases[] = {{0.0f, "A"},    {0.25f, "B"}, {0.99f, "D"},  {0.75f, "D"}, {1.0f, ""},
                          {-0.1f, "A"},   {-0.25f, ""}, {-5.0f, ""},   {1e30f, ""},  {std::nanf(""), ""}};
    for (const auto& c : cases)
        EXPECT_EQ(units.valueToText(c.value, 2), (ValueUnit{c.text, ""})) << c.value;

    EXPECT_FLOAT_EQ(units.textToValue({"C", ""}), 0.5f);
    EXPECT_FLOAT_EQ(units.textToValue({"A", "x"}), 0.0f);
    EXPECT_FLOAT_EQ(units.textToValue({"c", ""}), 0.0f);
    EXPECT_FLOAT_EQ(units.textToValue({"E", ""}), 0.0f);
}

TEST_F(UnitsTest, ListConversionKeepsItsOwnCopyOfTheChoices)
{
    juce::StringArray choices{"low", "high"};
    units.setConversionType("choice", choices);
    choices.set(0, "changed");
    EXPECT_EQ(units.valueToText(0.0f, 2).value, "low");
    EXPECT_FLOAT_EQ(units.textToValue({"high", ""}), 0.5f);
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
    units.setConversionType("dB");
    Units::Functions functions;
    functions.valueToText = [](float value, int decimals) { return ValueUnit{juce::String(value, decimals), "x"}; };
    units.setConversionType("custom,1", functions);
    EXPECT_EQ(units.conversionType, "custom,1");
    EXPECT_TRUE(units.units.isEmpty());
    ASSERT_TRUE(units.valueToText);
    EXPECT_EQ(units.valueToText(1.25f, units.decimals), (ValueUnit{"1.2", "x"}));
    EXPECT_FALSE(units.textToValue) << "an empty supplied function leaves the member empty";
}
