/*
 * Tests the selection of juce::var objects by conditions on their properties, first for single
 * operators and then for whole filters over arrays and hash maps. Helpers give each object an
 * identity next to the property under test, and results are mostly compared as lists of
 * identities, which fixes both the choice and the order. Conditions are added first; the filter
 * call then takes a match mode, sort flags and a sort property, and flags of 0 keep the order of
 * the source.
 */
#include "orvane/data/VarFilter.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
using namespace Orvane;

const juce::Identifier prop("prop");
const juce::Identifier id("id");

// A void value leaves the property out instead of storing an empty one, so object(2, {}) carries
// an identity and nothing else.
juce::var object(int identity, const juce::var& value)
{
    // DynamicObject is reference counted: the var built on return takes the first reference, and
    // the object lives as long as some var holds it.
    auto* o = new juce::DynamicObject();
    o->setProperty(id, identity);
    if (!value.isVoid())
        o->setProperty(prop, value);
    return juce::var(o);
}

juce::var array(std::initializer_list<juce::var> values) { return juce::var(juce::Array<juce::var>(values)); }

std::vector<int> ids(const juce::Array<juce::var>& selected)
{
    std::vector<int> result;
    for (const auto& element : selected)
        result.push_back(static_cast<int>(element[id]));
    return result;
}

// Plain values are left out even when no condition is set: of the seven items only the two objects
// and the array remain, in their input order.
TEST(VarFilter, WithoutConditionsMatchAllTakesEveryObjectAndMatchAnyNone)
{
    const juce::Array<juce::var> items{ object(1, "a"), juce::var(5),   juce::var("text"), juce::var(true),
                                        juce::var(),    array({ "x" }), object(2, {}) };
    const VarFilter filter;

    const auto all = filter.filter(items, VarFilter::matchAll, 0, prop);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0], items[0]);
    EXPECT_TRUE(all[1].isArray()) << "an array counts as an object without properties";
    EXPECT_EQ(all[2], items[6]);

    EXPECT_TRUE(filter.filter(items, VarFilter::matchAny, 0, prop).isEmpty());
    // The mode is a plain integer here; 2 raises no error and selects nothing, although no
    // condition speaks against any object.
    EXPECT_TRUE(filter.filter(items, 2, 0, prop).isEmpty());
}

enum class Outcome
{
    met,
    notMet,
    neutral,
};

struct ConditionCase
{
    int op;
    juce::var conditionValue;
    juce::var propertyValue; // void: the object lacks the property
    Outcome expected;
};

// Each case is run under both match modes: a neutral condition counts as met under matchAll and as not met
// under matchAny, which tells the three outcomes apart.
TEST(VarFilter, EachOperatorDecidesAsItsRuleSays)
{
    // Ordered comparisons with NaN are false, so a check that only rejects values below the
    // minimum or above the maximum would let it through. The ranges "0," and ",0" try each bound
    // alone.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An empty array is not the same as a missing property: contains with "" fails on it, having
    // no element to match, but is met by the missing property, which reads as empty text.
    const juce::var emptyArray{ juce::Array<juce::var>() };
    // A blank side of a range is open, so "5," takes 1000 and refuses 4.9, and two blank sides
    // make the condition neutral. A bound that is no number reads as 0: "a,b" takes 0 and refuses
    // 1. The third part of "1,5,9" does not widen the range, as 3 passes and 7 does not. Arrays
    // match by whole elements, so contains "a" fails on an array holding "ab".
    const std::vector<ConditionCase> cases{
        { VarFilter::contains, "ian", "PIANO", Outcome::met },
        { VarFilter::contains, "harp", "piano", Outcome::notMet },
        { VarFilter::contains, "b", array({ "a", "B" }), Outcome::met },
        { VarFilter::contains, "a", array({ "ab" }), Outcome::notMet },
        { VarFilter::contains, "", emptyArray, Outcome::notMet },
        { VarFilter::contains, "", {}, Outcome::met },
        { VarFilter::contains, "x", {}, Outcome::notMet },
        { VarFilter::equals, "piano", "PIANO", Outcome::met },
        { VarFilter::equals, "pian", "piano", Outcome::notMet },
        { VarFilter::equals, "a", array({ "A", "b" }), Outcome::met },
        { VarFilter::equals, "", emptyArray, Outcome::met },
        { VarFilter::equals, "x", {}, Outcome::notMet },
        { VarFilter::startsWith, "PI", "piano", Outcome::met },
        { VarFilter::startsWith, "a", array({ "a", "b" }), Outcome::met },
        { VarFilter::startsWith, "a", array({ "ab" }), Outcome::notMet },
        { VarFilter::startsWith, "", {}, Outcome::met },
        { VarFilter::endsWith, "NO", "piano", Outcome::met },
        { VarFilter::endsWith, "b", array({ "a", "b" }), Outcome::met },
        { VarFilter::endsWith, "a", array({ "a", "b" }), Outcome::notMet },
        { VarFilter::endsWith, "x", emptyArray, Outcome::notMet },
        { VarFilter::inRange, "2,8", 2, Outcome::met },
        { VarFilter::inRange, "2,8", 5, Outcome::met },
        { VarFilter::inRange, "2,8", 8, Outcome::met },
        { VarFilter::inRange, "2,8", 1.5, Outcome::notMet },
        { VarFilter::inRange, "2,8", 9, Outcome::notMet },
        { VarFilter::inRange, "2,8", "7.5", Outcome::met },
        { VarFilter::inRange, " 2 , 8 ", 8, Outcome::met },
        { VarFilter::inRange, " 2 , 8 ", 8.5, Outcome::notMet },
        { VarFilter::inRange, "5", 5, Outcome::met },
        { VarFilter::inRange, "5", 4, Outcome::notMet },
        { VarFilter::inRange, "5,", 1000, Outcome::met },
        { VarFilter::inRange, "5,", 4.9, Outcome::notMet },
        { VarFilter::inRange, ",5", -100, Outcome::met },
        { VarFilter::inRange, ",5", 6, Outcome::notMet },
        { VarFilter::inRange, "", 5, Outcome::neutral },
        { VarFilter::inRange, ",", 5, Outcome::neutral },
        { VarFilter::inRange, " , ", 5, Outcome::neutral },
        { VarFilter::inRange, "a,b", 0, Outcome::met },
        { VarFilter::inRange, "a,b", 1, Outcome::notMet },
        { VarFilter::inRange, "1,5,9", 7, Outcome::notMet },
        { VarFilter::inRange, "1,5,9", 3, Outcome::met },
        { VarFilter::inRange, "-1,1", {}, Outcome::met },
        { VarFilter::inRange, "0,", nan, Outcome::notMet },
        { VarFilter::inRange, ",0", nan, Outcome::notMet },
        { VarFilter::boolEquals, "yes", true, Outcome::met },
        { VarFilter::boolEquals, "yes", "X", Outcome::met },
        { VarFilter::boolEquals, "yes", 1, Outcome::met },
        { VarFilter::boolEquals, "yes", 0.7, Outcome::met },
        { VarFilter::boolEquals, "yes", "no", Outcome::notMet },
        { VarFilter::boolEquals, "yes", "o", Outcome::notMet },
        { VarFilter::boolEquals, "yes", 0, Outcome::notMet },
        { VarFilter::boolEquals, "yes", {}, Outcome::notMet },
        { VarFilter::boolEquals, false, {}, Outcome::met },
        { 9, "anything", "x", Outcome::neutral },
        { -1, "anything", "x", Outcome::neutral },
    };

    for (const auto& c : cases)
    {
        VarFilter filter;
        // A fresh filter per case keeps conditions from adding up. A void condition value would be
        // refused here, so the table writes an empty one as "".
        ASSERT_TRUE(filter.addCondition(prop, c.conditionValue, c.op));
        const juce::Array<juce::var> items{ object(1, c.propertyValue) };
        const bool underAll = filter.filter(items, VarFilter::matchAll, 0, prop).size() == 1;
        const bool underAny = filter.filter(items, VarFilter::matchAny, 0, prop).size() == 1;
        const auto label = "op " + juce::String(c.op) + " with \"" + c.conditionValue.toString() + "\" on \""
                           + c.propertyValue.toString() + "\"";
        EXPECT_EQ(underAll, c.expected != Outcome::notMet) << label;
        EXPECT_EQ(underAny, c.expected == Outcome::met) << label;
    }
}

TEST(VarFilter, ConditionsCombineByTheMatchMode)
{
    // Objects 1 and 3 contain "piano" and only 3 starts with "grand", so both conditions together
    // leave 3 and either one leaves 1 and 3.
    const juce::Array<juce::var> items{ object(1, "piano"), object(2, "organ"), object(3, "grand piano") };
    VarFilter filter;
    ASSERT_TRUE(filter.addCondition(prop, "piano", VarFilter::contains));
    ASSERT_TRUE(filter.addCondition(prop, "grand", VarFilter::startsWith));
    EXPECT_EQ(ids(filter.filter(items, VarFilter::matchAll, 0, prop)), (std::vector<int>{ 3 }));
    EXPECT_EQ(ids(filter.filter(items, VarFilter::matchAny, 0, prop)), (std::vector<int>{ 1, 3 }));

    // A neutral condition does not keep an object out under matchAll, nor let one in under matchAny.
    ASSERT_TRUE(filter.addCondition(prop, ",", VarFilter::inRange));
    EXPECT_EQ(ids(filter.filter(items, VarFilter::matchAll, 0, prop)), (std::vector<int>{ 3 }));
    EXPECT_EQ(ids(filter.filter(items, VarFilter::matchAny, 0, prop)), (std::vector<int>{ 1, 3 }));
}

TEST(VarFilter, SelectionIsSortedAndSharesTheObjects)
{
    // Taking the conditions in turn would give 2, 3, 1, the same as the order by text. The
    // unsorted call must give 1, 2, 3, which shows that the input order rules and not that of the
    // conditions.
    const juce::Array<juce::var> items{ object(1, "b"), object(2, 7), object(3, "a"), object(4, "c") };
    VarFilter filter;
    ASSERT_TRUE(filter.addCondition(prop, "7", VarFilter::equals));
    ASSERT_TRUE(filter.addCondition(prop, "a", VarFilter::equals));
    ASSERT_TRUE(filter.addCondition(prop, "b", VarFilter::equals));

    EXPECT_EQ(ids(filter.filter(items, VarFilter::matchAny, 0, prop)), (std::vector<int>{ 1, 2, 3 }));
    const auto sorted = filter.filter(items, VarFilter::matchAny, byText | ascending, prop);
    EXPECT_EQ(ids(sorted), (std::vector<int>{ 2, 3, 1 }));
    // The selection copies vars and not the objects behind them, so a change to a selected object
    // also shows in the input.
    EXPECT_EQ(sorted[0].getObject(), items[1].getObject());
    EXPECT_EQ(ids(items), (std::vector<int>{ 1, 2, 3, 4 })) << "the input keeps its order";
}

TEST(VarFilter, HashMapFormSelectsTheSameObjectsInTheMapsOrder)
{
    juce::HashMap<int, juce::var> map;
    juce::Array<juce::var> values;
    for (int i = 0; i < 40; ++i)
    {
        // Every seventh entry from 3 on is a bare number. Of the fourteen multiples of 3 below 40
        // this takes out 3 and 24, so twelve objects hold "keep", and 39 is the highest.
        const auto value = i % 7 == 3 ? juce::var(i) : object(i, i % 3 == 0 ? "keep" : "drop");
        map.set(i * 37, value);
    }
    // A juce::HashMap iterates by hash slot and not by insertion, so the expected order has to be
    // read from the map itself.
    for (juce::HashMap<int, juce::var>::Iterator i(map); i.next();)
        values.add(i.getValue());

    VarFilter filter;
    ASSERT_TRUE(filter.addCondition(prop, "keep", VarFilter::equals));
    const auto fromMap = filter.filter(map, VarFilter::matchAll, 0, prop);
    const auto fromArray = filter.filter(values, VarFilter::matchAll, 0, prop);
    EXPECT_FALSE(fromMap.isEmpty());
    EXPECT_EQ(ids(fromMap), ids(fromArray));

    auto byNumberOfId = filter.filter(map, VarFilter::matchAll, byNumber | descending, id);
    EXPECT_EQ(ids(byNumberOfId).front(), 39);
}

TEST(VarFilter, ConditionsAreAddedRemovedAndCleared)
{
    VarFilter filter;
    EXPECT_FALSE(filter.addCondition(juce::Identifier(), "x", VarFilter::equals));
    EXPECT_FALSE(filter.addCondition(prop, juce::var(), VarFilter::equals));
    EXPECT_TRUE(filter.conditions.isEmpty());
    EXPECT_FALSE(filter.clearConditions());

    // A removal goes by property and value, whatever the operator: prop with "x" drops the first
    // two conditions at once. The one on id stays because its property differs, and the three left
    // keep the order in which they were added.
    ASSERT_TRUE(filter.addCondition(prop, "x", VarFilter::equals));
    ASSERT_TRUE(filter.addCondition(prop, "x", VarFilter::contains));
    ASSERT_TRUE(filter.addCondition(prop, "y", VarFilter::contains));
    ASSERT_TRUE(filter.addCondition(id, "x", VarFilter::contains));
    ASSERT_TRUE(filter.addCondition(prop, 3, 42)) << "any operator code is stored";

    EXPECT_FALSE(filter.removeCondition(prop, "z"));
    EXPECT_TRUE(filter.removeCondition(prop, "x"));
    ASSERT_EQ(filter.conditions.size(), 3);
    EXPECT_EQ(filter.conditions[0]->value, juce::var("y"));
    EXPECT_EQ(filter.conditions[1]->property, id);
    EXPECT_EQ(filter.conditions[2]->op, 42);

    EXPECT_TRUE(filter.clearConditions());
    EXPECT_TRUE(filter.conditions.isEmpty());
    EXPECT_FALSE(filter.clearConditions());
}
} // namespace
