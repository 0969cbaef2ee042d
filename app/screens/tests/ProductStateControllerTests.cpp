/*
 * Feeds product records through a mocked core into the controller and checks the lists, lookups
 * and status changes that come out. Most tests call deliver first, which makes the controller
 * fetch the products, and then compare product names in order. The text helpers behind the search
 * are static and are tested directly, without a core or a product list. Pausing and resuming work
 * on a product passed in, so that test delivers nothing.
 */
#include "app/screens/ProductStateController.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"
#include "app/shell/tests/support/ProductRecords.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::_;
using testing::NiceMock;
using testing::Return;
using testsupport::LibraryFields;
using testsupport::makeProduct;

namespace
{
class ProductList : public testing::Test
{
protected:
    // Delivers the products as the core would, in the core's order.
    void deliver(std::vector<OwnedProduct> products)
    {
        // The expectation has to be in place before refresh, which must fetch the products exactly
        // once.
        EXPECT_CALL(*core, getOwnedProducts()).WillOnce(Return(std::move(products)));
        controller.refresh();
    }

    static std::vector<juce::String> names(const std::vector<OwnedProduct>& products)
    {
        std::vector<juce::String> result;
        for (const auto& product : products)
            result.push_back(product.getName());
        return result;
    }

    // An empty search keeps every product, and an empty sort keeps the order in which the core
    // delivered them.
    std::vector<juce::String> shown(bool kiln, std::vector<juce::String> filters, const juce::String& search = {},
                                    const juce::String& sort = {})
    {
        return names(controller.filteredProducts(kiln, filters, search, sort));
    }

    // The core is declared before the controller because members are built in that order and the
    // controller receives it. NiceMock keeps calls without an expectation from printing warnings.
    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    ProductStateController controller{ core };
};

using Names = std::vector<juce::String>;
} // namespace

TEST_F(ProductList, FiltersCombineAndIgnoreCase)
{
    // "Updatable" holds version 1 of library 9 installed and version 2 not installed. It therefore
    // counts as not installed and as having updates, but not as installed.
    deliver({ makeProduct({ { .versionId = 1, .installed = true, .title = "Installed" } }),
              makeProduct({ { .versionId = 2, .title = "Missing" } }),
              makeProduct(
                  { { .versionId = 3, .libraryId = 9, .internalVersion = 1, .installed = true, .title = "Updatable" },
                    { .versionId = 4, .libraryId = 9, .internalVersion = 2 } }),
              makeProduct({ { .versionId = 5, .installed = true, .title = "Free", .kiln = true } }),
              makeProduct({ { .versionId = 6, .title = "Free missing", .kiln = true } }) });

    // A product must pass all filters at once, so asking for installed and not installed together
    // leaves nothing. A filter text that is not recognised removes nothing.
    const struct
    {
        bool kiln;
        std::vector<juce::String> filters;
        Names expected;
    } cases[] = {
        { false, {}, { "Installed", "Missing", "Updatable", "Free", "Free missing" } },
        { true, {}, { "Free", "Free missing" } },
        { false, { "NOT INSTALLED", "INSTALLED" }, {} },
        { false, { "installed" }, { "Installed", "Free" } },
        { false, { "Not Installed" }, { "Missing", "Updatable", "Free missing" } },
        { false, { "updates" }, { "Updatable" } },
        { true, { "INSTALLED" }, { "Free" } },
        { false, { "something else" }, { "Installed", "Missing", "Updatable", "Free", "Free missing" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.kiln, c.filters), c.expected) << c.kiln << " " << c.filters.size();
}

// The free-line list follows the first library alone; the owned-products grid lists every product, free-line ones
// included, since the free-line page shows no grid.
TEST_F(ProductList, FreeLineProductsAreOnTheOwnedGridToo)
{
    deliver({ makeProduct({ { .versionId = 1, .title = "Mixed paid first" }, { .versionId = 2, .kiln = true } }),
              makeProduct({ { .versionId = 3, .title = "Mixed free first", .kiln = true }, { .versionId = 4 } }),
              makeProduct({ { .versionId = 5, .installed = true, .title = "Kiln Bells", .kiln = true } }) });
    // "Mixed paid first" is left out although its second library has the flag, because its first
    // one does not.
    EXPECT_EQ(shown(true, {}), (Names{ "Mixed free first", "Kiln Bells" }));
    EXPECT_EQ(shown(false, {}), (Names{ "Mixed paid first", "Mixed free first", "Kiln Bells" }));
    EXPECT_EQ(shown(false, {}, "bells"), Names{ "Kiln Bells" });
    EXPECT_EQ(shown(false, { "INSTALLED" }, "bells"), Names{ "Kiln Bells" });
    // The names compare by their first differing letter: M comes after K, and the p of "paid"
    // after the f of "free", which gives this descending order.
    EXPECT_EQ(shown(false, {}, {}, "Alphabetically : Z - A"),
              (Names{ "Mixed paid first", "Mixed free first", "Kiln Bells" }));
}

TEST_F(ProductList, SearchLooksAtNameGroupAndEveryTitle)
{
    // The product takes its name from the first title, so "extras" can match through the second
    // library alone and "orchestral" through the group alone.
    OwnedProduct strings =
        makeProduct({ { .versionId = 1, .title = "Solo Cello", .displayGroup = "Orchestral Strings" },
                      { .versionId = 2, .title = "Cello Extras" } });
    deliver({ strings, makeProduct({ { .versionId = 3, .title = "Piano" } }) });
    const struct
    {
        const char* search;
        Names expected;
    } cases[] = { { "cello", { "Solo Cello" } },
                  { "orchestral", { "Solo Cello" } },
                  { "extras", { "Solo Cello" } },
                  { "paino", { "Piano" } },
                  { "pn", {} },
                  { "", { "Solo Cello", "Piano" } } };
    for (const auto& c : cases)
        EXPECT_EQ(shown(false, {}, c.search), c.expected) << c.search;
    // Search and filters both have to accept a product. The name matches here, but neither library
    // is installed.
    EXPECT_EQ(shown(false, { "INSTALLED" }, "cello"), Names{});
}

TEST(ProductSearch, MatchesSearchRules)
{
    // A one-letter search counts at the start of a word and nowhere else, which is why "e" and "c"
    // fail although both candidates contain them. "c s" spans the space between two words, so no
    // single word can match it and the whole text has to be searched.
    const struct
    {
        const char* candidate;
        const char* search;
        bool matches;
    } cases[] = {
        { "Solo Cello", "cello", true }, // a word starts with it
        { "Solo Cello", "el", true },    // two letters, contained in a word
        { "Solo Cello", "e", false },    // one letter, no word starts with it
        { "Magic Sounds", "c s", true }, // only the whole text contains it
        { "Magic Sounds", "c", false },
        { "Piano", "paino", true }, // distance 1 < 5 / 2
        { "Piano", "pn", false },
        { "SOLO", "so", true }, // case is ignored on both sides
        { "", "abc", false },
        { "Ünïcode Strings", "Ünï", true }, // pieces split on bytes stay whole characters
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProductStateController::matchesSearch(juce::String::fromUTF8(c.candidate),
                                                        juce::String::fromUTF8(c.search)),
                  c.matches)
            << c.candidate << " / " << c.search;
}

TEST(ProductSearch, EditDistanceCountsTranspositionsAfterTheSecondByte)
{
    // Swapping neighbours costs one edit in "xab" and "xba", but two in "ab" and "ba", where the
    // swap involves the first byte. "kitten" needs two replacements and one insertion to become
    // "sitting", which makes 3. Against an empty text the distance is the length of the other one.
    const struct
    {
        const char* a;
        const char* b;
        std::uint64_t distance;
    } cases[] = { { "ab", "ba", 2 }, { "xab", "xba", 1 },   { "flaw", "lawn", 2 },     { "", "abc", 3 },
                  { "abc", "", 3 },  { "same", "same", 0 }, { "kitten", "sitting", 3 } };
    for (const auto& c : cases)
        EXPECT_EQ(ProductStateController::editDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
}

TEST(ProductSearch, SplitKeepsInnerEmptyPieces)
{
    // A separator at the end adds no empty piece, while one at the start or next to another
    // separator does. Empty text gives no pieces at all, not a single empty one.
    const struct
    {
        const char* text;
        Names pieces;
    } cases[] = {
        { "a  b", { "a", "", "b" } }, { "a ", { "a" } }, { "", {} }, { " a", { "", "a" } }, { "one", { "one" } }
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProductStateController::split(c.text, ' '), c.pieces) << '"' << c.text << '"';
}

TEST_F(ProductList, SortOrders)
{
    // Sizes and dates rank the three products differently, so sorting by the wrong one of the two
    // shows up. The titles mix upper and lower case to expose how letters are compared.
    deliver({ makeProduct({ { .versionId = 1, .title = "Banana", .bytes = 300, .releaseDate = 20 } }),
              makeProduct({ { .versionId = 2, .title = "apple", .bytes = 100, .releaseDate = 30 } }),
              makeProduct({ { .versionId = 3, .title = "Cherry", .bytes = 200, .releaseDate = 10 } }) });
    // An order text that is not recognised, down to its letter case, leaves the list as the core
    // delivered it.
    const struct
    {
        const char* order;
        Names expected;
    } cases[] = {
        { "Alphabetically : A - Z", { "Banana", "apple", "Cherry" } }, // the core's order, kept
        { "Alphabetically : Z - A", { "apple", "Cherry", "Banana" } }, // code points: lower case after upper case
        { "Download Size : Small - Large", { "apple", "Cherry", "Banana" } },
        { "Download Size : Large - Small", { "Banana", "Cherry", "apple" } },
        { "Release Date : Old - New", { "Cherry", "Banana", "apple" } },
        { "Release Date : New - Old", { "apple", "Banana", "Cherry" } },
        { "alphabetically : z - a", { "Banana", "apple", "Cherry" } }, // compared exactly
        { "", { "Banana", "apple", "Cherry" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(false, {}, {}, c.order), c.expected) << c.order;
}

TEST_F(ProductList, SizesSortAsUnsignedNumbers)
{
    // Read as a signed 64-bit number, this size would be negative and would sort ahead of 1.
    deliver({ makeProduct({ { .versionId = 1, .title = "Huge", .bytes = 1ull << 63 } }),
              makeProduct({ { .versionId = 2, .title = "Small", .bytes = 1 } }) });
    EXPECT_EQ(shown(false, {}, {}, "Download Size : Small - Large"), (Names{ "Small", "Huge" }));
}

TEST_F(ProductList, LookupsByLibraryVersion)
{
    // Version ids are unique, but library 5 appears in both products, and its internal version 5
    // exists twice, under ids 2 and 3.
    deliver({ makeProduct({ { .versionId = 1, .libraryId = 5, .internalVersion = 3, .title = "First" },
                            { .versionId = 2, .libraryId = 5, .internalVersion = 5, .title = "First" } }),
              makeProduct({ { .versionId = 3, .libraryId = 5, .internalVersion = 5, .title = "Second" },
                            { .versionId = 4, .libraryId = 6, .title = "Second" } }) });

    // The pointer is asserted first because the next line dereferences it, and a failed assertion
    // ends the test there.
    ASSERT_NE(controller.findLibrary(3), nullptr);
    EXPECT_EQ(controller.findLibrary(3)->library_version_id, 3u);
    EXPECT_EQ(controller.findLibrary(99), nullptr);
    // Version 4 is the second library of its product, so the lookup has to go through all of a
    // product's libraries and not just the first.
    ASSERT_NE(controller.findProduct(4), nullptr);
    EXPECT_EQ(controller.findProduct(4)->getName(), "Second");
    EXPECT_EQ(controller.findProduct(99), nullptr);
    // Libraries are gathered across products, two from each.
    EXPECT_EQ(controller.getAllLibraries().size(), 4u);

    qwcore::OwnedLibrary latest;
    EXPECT_TRUE(controller.getLatestLibrary(5, latest));
    EXPECT_EQ(latest.library_version_id, 2u); // version 5, the first record found with it
    // The 77 is a marker. Finding 0 afterwards proves that a failed lookup resets the output and
    // does not leave the earlier result in it.
    latest.library_version_id = 77;
    EXPECT_FALSE(controller.getLatestLibrary(42, latest));
    EXPECT_EQ(latest.library_version_id, 0u);
}

TEST_F(ProductList, StatusReportsReachTheHoldingProductInPlace)
{
    deliver({ makeProduct({ { .versionId = 1, .title = "A" } }), makeProduct({ { .versionId = 2, .title = "B" } }) });
    qwcore::LibraryDownloaderStatus status;
    status.runState = 1;
    status.phase = 5;
    status.downloadPercent = 12;

    // The result is 1 when the report changes a stored library. Sending the same status again
    // gives 0, and so does a version id that no product holds.
    EXPECT_EQ(controller.updateLibraryStatus(2, status), 1);
    // The library is looked up again to show that the controller's own record was changed.
    EXPECT_EQ(controller.findLibrary(2)->status.downloadPercent, 12);
    EXPECT_EQ(controller.updateLibraryStatus(2, status), 0);
    EXPECT_EQ(controller.updateLibraryStatus(99, status), 0);
    // The library of the other product keeps its initial phase.
    EXPECT_EQ(controller.findLibrary(1)->status.phase, 0);
}

TEST_F(ProductList, PauseAndResumeEveryLibraryOfAProduct)
{
    const auto product = makeProduct({ { .versionId = 4 }, { .versionId = 8 } });
    // This must come before the expectations it orders. It ties all four calls into one sequence,
    // so both pauses have to arrive before the first resume, and version 4 before version 8 each
    // time.
    testing::InSequence order;
    EXPECT_CALL(*core, pauseDownload(4u));
    EXPECT_CALL(*core, pauseDownload(8u));
    EXPECT_CALL(*core, resumeDownload(4u));
    EXPECT_CALL(*core, resumeDownload(8u));
    controller.pauseProduct(product);
    controller.resumeProduct(product);
}
