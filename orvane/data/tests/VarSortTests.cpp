/*
 * Checks in-place sorting of juce::var arrays by one property, where a flags value names a
 * direction and a kind of comparison. The first tests fix the order of short lists whose outcome
 * can be read off. The later ones cover what the sort relies on: that the comparators order values
 * consistently, and that a large mixed array comes out complete and in order.
 */
#include "orvane/data/VarSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
using namespace Orvane;

const juce::Identifier name("name");

juce::var item(const juce::var& value)
{
    auto* object = new juce::DynamicObject();
    object->setProperty(name, value);
    return juce::var(object);
}

juce::var itemWithout() { return juce::var(new juce::DynamicObject()); }

juce::Array<juce::var> items(std::initializer_list<juce::var> values)
{
    juce::Array<juce::var> result;
    for (const auto& value : values)
        result.add(item(value));
    return result;
}

std::vector<juce::String> names(const juce::Array<juce::var>& sorted)
{
    std::vector<juce::String> result;
    for (const auto& element : sorted)
        result.push_back(element[name].toString());
    return result;
}

// The array comes in by value, so a caller can sort one input several times. The sort is unstable
// by default, so lists passed here must not hold ties that print differently.
std::vector<juce::String> sortedNames(juce::Array<juce::var> values, int flags, bool stable = false)
{
    sortVarArray(values, flags, name, stable);
    return names(values);
}

using Texts = std::vector<juce::String>;

TEST(VarSort, FlagsWithoutExactlyOneDirectionAndOneKindLeaveTheArrayAsItIs)
{
    const auto input = items({ "b", "c", "a" });
    // -1 sets every bit and so names both directions and all kinds at once, which is refused just
    // like naming none.
    for (const int flags : { 0, 3, 4, 12, 28, 13, 7, -5, -1, 32 })
        EXPECT_EQ(sortedNames(input, flags), (Texts{ "b", "c", "a" })) << "flags " << flags;
}

TEST(VarSort, BitsAboveTheKindAreIgnored)
{
    // 37 is 32 + 5. The 32 alone leaves the array as it is in the test above, so the order here
    // comes from the lower bits.
    EXPECT_EQ(sortedNames(items({ "b", "c", "a" }), 37), (Texts{ "a", "b", "c" }));
    EXPECT_EQ(sortedNames(items({ "b", "c", "a" }), 64 + byText + descending), (Texts{ "c", "b", "a" }));
}

TEST(VarSort, ByTextIsNaturalAndIgnoresCase)
{
    // A plain character comparison would put "item 10" before "item 9", and the capital of "Item
    // 9" before "apple". Reading digit runs as numbers and ignoring case turns both around.
    const auto input = items({ "item 10", "Item 9", "apple", "" });
    EXPECT_EQ(sortedNames(input, byText | ascending), (Texts{ "", "apple", "Item 9", "item 10" }));
    EXPECT_EQ(sortedNames(input, byText | descending), (Texts{ "item 10", "Item 9", "apple", "" }));
}

TEST(VarSort, ByNumberReadsTextsAndMissingPropertiesAsNumbers)
{
    // The values read as 10, 9.5 and 0, the last for the missing property. As texts, "10" would
    // come before "9.5".
    juce::Array<juce::var> input{ item("10"), item(9.5), itemWithout() };
    EXPECT_EQ(sortedNames(input, byNumber | ascending), (Texts{ "", "9.5", "10" }));
    EXPECT_EQ(sortedNames(input, byNumber | descending), (Texts{ "10", "9.5", "" }));
}

TEST(VarSort, ByDashPrefixPutsNumberedTextsFirstByTheirNumber)
{
    // The part before the dash decides first, as a number where it is one, so 2 precedes 10. The
    // two texts that share the key 2 are then ordered A before C.
    const auto input = items({ "Strings - A", "10 - B", "2 - C", "", "2 - A" });
    EXPECT_EQ(sortedNames(input, byDashPrefix | ascending), (Texts{ "", "2 - A", "2 - C", "10 - B", "Strings - A" }));
    EXPECT_EQ(sortedNames(input, byDashPrefix | descending), (Texts{ "Strings - A", "10 - B", "2 - C", "2 - A", "" }));
}

TEST(VarSort, ByDashPrefixCountsOnlyDigitsAsNumbers)
{
    // "1.5", "-3" and "12-Strings" are not numeric keys, so they follow the numbered "30 - X" in natural order.
    const auto input = items({ "12-Strings", "-3 - Y", "30 - X", "1.5 - Z" });
    EXPECT_EQ(sortedNames(input, byDashPrefix | ascending), (Texts{ "30 - X", "-3 - Y", "1.5 - Z", "12-Strings" }));
}

TEST(VarSort, ByDashPrefixOrdersKeysWithEqualNumbersByTheirWholeTexts)
{
    // Both "05" and "5" read as 5, so the whole text decides, and there the leading zero puts "05
    // - B" ahead of "5 - A" although B follows A.
    const auto input = items({ "5 - C", "05 - B", "5 - A", "4 - Z", "6 - A" });
    EXPECT_EQ(sortedNames(input, byDashPrefix | ascending), (Texts{ "4 - Z", "05 - B", "5 - A", "5 - C", "6 - A" }));
}

TEST(VarSort, ElementsWithoutThePropertySortAsEmptyTexts)
{
    // The number and the array have no properties, so they tie as empty texts. Only a stable sort
    // guarantees that 7 stays ahead of the array.
    juce::Array<juce::var> input{ item("b"), juce::var(7), juce::var(juce::Array<juce::var>{ 1, 2 }), item("a") };
    sortVarArray(input, byText | ascending, name, true);
    EXPECT_TRUE(input[0].isInt());
    EXPECT_TRUE(input[1].isArray());
    EXPECT_EQ(names(input), (Texts{ "", "", "a", "b" }));
}

TEST(VarSort, StableSortKeepsTheOrderOfTextsEqualIgnoringCase)
{
    juce::Array<juce::var> input;
    for (int i = 0; i < 40; ++i)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty(name, i % 2 == 0 ? "Piano" : "piano");
        object->setProperty("index", i);
        input.add(juce::var(object));
    }
    // Added last but sorted first, so it shifts the others by one: the element at i must carry
    // index i - 1.
    input.add(item("Bass"));
    sortVarArray(input, byText | ascending, name, true);
    EXPECT_EQ(input[0][name].toString(), "Bass");
    for (int i = 1; i < input.size(); ++i)
        EXPECT_EQ(static_cast<int>(input[i]["index"]), i - 1);
}

// Every comparator must be a strict weak ordering over any mix of values, or the unstable sort may run
// off the array. Checked over all pairs and triples of a sample that holds the awkward cases.
struct ComparatorCase
{
    const char* label;
    std::function<int(const juce::var&, const juce::var&)> compare;
};

TEST(VarSort, EveryComparatorIsAStrictWeakOrdering)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The two long digit strings exceed a 64-bit integer and differ only in their last digit, so a
    // key converted to a number could overflow or lose the difference.
    juce::Array<juce::var> sample{ item("05 - B"),
                                   item("5 - A"),
                                   item("5 - C"),
                                   item("005"),
                                   item("5"),
                                   item(""),
                                   item(" - x"),
                                   item("0 - a"),
                                   item("00 - a"),
                                   item("Strings - A"),
                                   item("strings - a"),
                                   item("item 9"),
                                   item("Item 09"),
                                   item("item 10"),
                                   item(nan),
                                   item(2.5),
                                   item("2.5"),
                                   item(-1),
                                   item("nan"),
                                   itemWithout(),
                                   item("99999999999999999999999 - a"),
                                   item("99999999999999999999998 - a") };

    const VarTextComparator text{ name };
    const VarNumberComparator number{ name };
    const VarDashPrefixComparator dash{ name };
    // The lambdas give three unrelated types one signature. They hold references, so the
    // comparators above must outlive this list.
    const std::vector<ComparatorCase> comparators{
        { "text", [&](auto& a, auto& b) { return text.compareElements(a, b); } },
        { "number", [&](auto& a, auto& b) { return number.compareElements(a, b); } },
        { "dash prefix", [&](auto& a, auto& b) { return dash.compareElements(a, b); } },
    };

    for (const auto& comparator : comparators)
    {
        auto less = [&](int i, int j) { return comparator.compare(sample[i], sample[j]) < 0; };
        auto equivalent = [&](int i, int j) { return !less(i, j) && !less(j, i); };
        const int n = sample.size();
        for (int i = 0; i < n; ++i)
        {
            EXPECT_FALSE(less(i, i)) << comparator.label << " " << i;
            for (int j = 0; j < n; ++j)
            {
                EXPECT_FALSE(less(i, j) && less(j, i)) << comparator.label << " " << i << " " << j;
                for (int k = 0; k < n; ++k)
                {
                    if (less(i, j) && less(j, k))
                    {
                        EXPECT_TRUE(less(i, k)) << comparator.label << " " << i << " " << j << " " << k;
                    }
                    // Equivalence must carry over too, which a naive comparison with NaN breaks:
                    // 2.5 and NaN, and NaN and -1, would count as equivalent while -1 is less than
                    // 2.5.
                    if (equivalent(i, j) && equivalent(j, k))
                    {
                        EXPECT_TRUE(equivalent(i, k)) << comparator.label << " " << i << " " << j << " " << k;
                    }
                }
            }
        }
    }
}

TEST(VarSort, UnstableSortOfManyMixedValuesEndsInOrder)
{
    const std::vector<juce::var> pool{ "05 - B", "5 - A",   "5 - C",
                                       "5",      "",        "Strings - A",
                                       "10 - x", "010 - x", std::numeric_limits<double>::quiet_NaN(),
                                       3,        "3",       "x" };
    // The seed is fixed and the C++ standard sets the generator's sequence, so a failure can be
    // repeated with the same input.
    std::mt19937 random(42);
    juce::Array<juce::var> input;
    for (int i = 0; i < 500; ++i)
        input.add(item(pool[random() % pool.size()]));

    for (const int kind : { byText, byNumber, byDashPrefix })
    {
        for (const int direction : { ascending, descending })
        {
            auto sorted = input;
            sortVarArray(sorted, kind | direction, name, false);
            // Each element is an object of its own even where values repeat, so comparing pointers
            // reveals a lost or doubled element that equal values would hide.
            std::vector<const void*> before, after;
            for (int i = 0; i < input.size(); ++i)
            {
                before.push_back(input[i].getObject());
                after.push_back(sorted[i].getObject());
            }
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            ASSERT_EQ(before, after) << "the sort lost or duplicated elements";
            const VarTextComparator text{ name };
            const VarNumberComparator number{ name };
            const VarDashPrefixComparator dash{ name };
            for (int i = 1; i < sorted.size(); ++i)
            {
                // The comparators know no direction, so for a descending sort the neighbours are
                // swapped to bring the smaller one first.
                const auto& a = direction == ascending ? sorted[i - 1] : sorted[i];
                const auto& b = direction == ascending ? sorted[i] : sorted[i - 1];
                const int result = kind == byText     ? text.compareElements(a, b)
                                   : kind == byNumber ? number.compareElements(a, b)
                                                      : dash.compareElements(a, b);
                // Ties may stand in either order, hence 0 is allowed. Checking neighbours is
                // enough because the ordering is transitive, which the test before this one
                // checks.
                EXPECT_LE(result, 0) << "kind " << kind << " direction " << direction << " at " << i;
            }
        }
    }
}
} // namespace
