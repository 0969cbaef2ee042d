/*
 * Checks how a flat list of library records is turned into products: one product per display
 * group, groups in a fixed order, and records sorted inside each group. Records are built from
 * short field lists, and results are compared as lists of version ids, which show the order
 * directly.
 */
#include "app/shell/ProductGrouping.h"
#include "app/shell/tests/support/ProductRecords.h"

#include <gtest/gtest.h>

using testsupport::LibraryFields;
using testsupport::makeLibrary;

namespace
{
std::vector<qwcore::OwnedLibrary> recordsOf(std::initializer_list<LibraryFields> list)
{
    std::vector<qwcore::OwnedLibrary> records;
    for (const auto& fields : list)
        records.push_back(makeLibrary(fields));
    return records;
}

// The ids come back in the product's own order, so comparing two lists tests order as well as
// membership.
std::vector<std::uint64_t> versionIdsOf(const OwnedProduct& product)
{
    std::vector<std::uint64_t> ids;
    for (const auto& record : product.getLibraries())
        ids.push_back(record.library_version_id);
    return ids;
}
} // namespace

TEST(ProductGrouping, GroupsInCodePointOrder)
{
    const auto products = groupIntoProducts(recordsOf({
        { .versionId = 1, .title = "B", .displayGroup = "b" },
        { .versionId = 2, .title = "A lower", .displayGroup = "a" },
        { .versionId = 3, .title = "A upper", .displayGroup = "A" },
        { .versionId = 4, .title = "Zeta", .displayGroup = "Zeta" },
    }));
    std::vector<juce::String> groups;
    for (const auto& product : products)
        groups.push_back(product.getDisplayGroup());
    // Capitals come before small letters in code point order, so Zeta precedes a. The groups A and
    // a differ in case and stay separate products.
    EXPECT_EQ(groups, (std::vector<juce::String>{ "A", "Zeta", "a", "b" }));
    EXPECT_EQ(products.front().getName(), "A upper");
}

TEST(ProductGrouping, LibraryOrderInsideAProduct)
{
    struct Case
    {
        const char* what;
        std::vector<LibraryFields> records;
        std::vector<std::uint64_t> expected;
    };
    // Each case lists its records in the reverse of the expected order, so merely keeping the
    // input order would fail. As text, Strings 10 would come before Strings 2. In the last case
    // library 7 wins with version 1 against version 9, so the library id is compared before the
    // version.
    const std::vector<Case> cases = {
        { "numbers compare by value",
          { { .versionId = 1, .title = "Strings 10", .displayGroup = "g" },
            { .versionId = 2, .title = "Strings 2", .displayGroup = "g" } },
          { 2, 1 } },
        { "letters without regard to case",
          { { .versionId = 1, .title = "strings b", .displayGroup = "g" },
            { .versionId = 2, .title = "Strings A", .displayGroup = "g" } },
          { 2, 1 } },
        { "same title: newest version first",
          { { .versionId = 1, .libraryId = 9, .internalVersion = 3, .title = "Keys", .displayGroup = "g" },
            { .versionId = 2, .libraryId = 9, .internalVersion = 5, .title = "Keys", .displayGroup = "g" } },
          { 2, 1 } },
        { "same title: smaller library id first",
          { { .versionId = 1, .libraryId = 12, .internalVersion = 9, .title = "Keys", .displayGroup = "g" },
            { .versionId = 2, .libraryId = 7, .internalVersion = 1, .title = "Keys", .displayGroup = "g" } },
          { 2, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<qwcore::OwnedLibrary> records;
        for (const auto& fields : c.records)
            records.push_back(makeLibrary(fields));
        const auto products = groupIntoProducts(records);
        // Must stop the test here on a wrong count, since products[0] is read next.
        ASSERT_EQ(products.size(), 1u);
        EXPECT_EQ(versionIdsOf(products[0]), c.expected);
    }
}

TEST(ProductGrouping, InstalledFirstOrderKeptForAGroupOfOne)
{
    const auto products = groupIntoProducts(recordsOf({
        { .versionId = 5, .installed = true, .title = "Z", .displayGroup = "one" },
        { .versionId = 6, .title = "Piano", .displayGroup = "two" },
    }));
    ASSERT_EQ(products.size(), 2u);
    EXPECT_EQ(versionIdsOf(products[0]), (std::vector<std::uint64_t>{ 5 }));
    EXPECT_EQ(versionIdsOf(products[1]), (std::vector<std::uint64_t>{ 6 }));
    // No records give no products, rather than one empty product.
    EXPECT_TRUE(groupIntoProducts({}).empty());
}
