/*
 * Holds the list of owned products and answers lookups, filtering and searches from it. refresh()
 * copies the list from the core and builds an index from library version id to the positions of
 * the products that contain it; the lookups and status updates go through that index. Because the
 * index stores positions, list and index must change together. Pointers handed out point into the
 * list and do not outlive the next refresh.
 */
#include "app/screens/ProductStateController.h"

#include "app/shell/QuarrowInterface.h"

#include <algorithm>
#include <functional>
#include <utility>

// Nothing is fetched here; the products come with the first refresh(), which needs a core that is
// not null.
ProductStateController::ProductStateController(std::shared_ptr<QuarrowInterface> coreToUse) : core(std::move(coreToUse))
{}

ProductStateController::~ProductStateController() = default;

void ProductStateController::refresh()
{
    products = core->getOwnedProducts();
    // The old positions refer to the replaced list, so the index and the offer position start
    // again with it.
    holdersOf.clear();
    offeredUpTo = 0;
    for (std::size_t i = 0; i < products.size(); ++i)
        for (const auto& library : products[i].libraries)
        {
            auto& holders = holdersOf[library.library_version_id];
            // Products are visited in rising order, so looking at the last entry is enough to keep
            // a product that lists the same version twice from being entered twice. If products 0
            // and 2 share a version, its entry is {0, 2}.
            if (holders.empty() || holders.back() != i)
                holders.push_back(i);
        }
    // Called last, so a listener can already use the new list and index.
    if (refreshListener)
        refreshListener();
}

std::vector<qwcore::OwnedLibrary> ProductStateController::getAllLibraries() const
{
    // Returns copies, product by product; a library held by two products appears twice.
    std::vector<qwcore::OwnedLibrary> all;
    for (const auto& product : products)
        all.insert(all.end(), product.libraries.begin(), product.libraries.end());
    return all;
}

qwcore::OwnedLibrary* ProductStateController::findLibrary(std::uint64_t libraryVersionId)
{
    // Only the first product holding the version is searched. Other holders have records of their
    // own, which a change through this pointer does not touch.
    auto* product = findProduct(libraryVersionId);
    if (product == nullptr)
        return nullptr;
    for (auto& library : product->libraries)
        if (library.library_version_id == libraryVersionId)
            return &library;
    return nullptr;
}

OwnedProduct* ProductStateController::findProduct(std::uint64_t libraryVersionId)
{
    // Uses find rather than operator[], which would add an empty entry for each unknown id.
    const auto found = holdersOf.find(libraryVersionId);
    return found != holdersOf.end() && !found->second.empty() ? &products[found->second.front()] : nullptr;
}

bool ProductStateController::getLatestLibrary(std::uint64_t libraryId, qwcore::OwnedLibrary& latest) const
{
    // The store's versions fit in 32 bits, so reading them signed against a start of -1 loses nothing.
    std::int64_t best = -1;
    const qwcore::OwnedLibrary* found = nullptr;
    for (const auto& product : products)
        for (const auto& library : product.libraries)
            if (library.library_id == libraryId && static_cast<std::int64_t>(library.internal_version_number) > best)
            {
                // Only a strictly higher version replaces the choice, so with versions 3, 7 and 7
                // the first 7 is kept.
                best = static_cast<std::int64_t>(library.internal_version_number);
                found = &library;
            }
    // When no product has the library, the caller's record is overwritten with a default one and
    // the result is false.
    latest = found != nullptr ? *found : qwcore::OwnedLibrary();
    return best != -1;
}

int ProductStateController::updateLibraryStatus(std::uint64_t libraryVersionId,
                                                const qwcore::LibraryDownloaderStatus& status)
{
    // A shared empty list lets an unknown version take the same path as a known one, without
    // copying either list.
    static const std::vector<std::size_t> noHolders;
    const auto found = holdersOf.find(libraryVersionId);
    return offerLibraryStatus(products, found != holdersOf.end() ? found->second : noHolders, offeredUpTo, core,
                              libraryVersionId, status);
}

void ProductStateController::pauseProduct(const OwnedProduct& product)
{
    // The core is told version ids, not the product, so each library is paused by its own call.
    for (const auto& library : product.libraries)
        core->pauseDownload(library.library_version_id);
}

void ProductStateController::resumeProduct(const OwnedProduct& product)
{
    for (const auto& library : product.libraries)
        core->resumeDownload(library.library_version_id);
}

std::vector<OwnedProduct> ProductStateController::filteredProducts(bool kiln, const std::vector<juce::String>& filters,
                                                                   const juce::String& search,
                                                                   const juce::String& sortOrder) const
{
    std::vector<OwnedProduct> shown;
    // Copies the chosen products, so this result, unlike the in-place one, stays usable after a
    // refresh.
    for (const auto* product : filteredProductsInPlace(kiln, filters, search, sortOrder))
        shown.push_back(*product);
    return shown;
}

std::vector<const OwnedProduct*>
ProductStateController::filteredProductsInPlace(bool kiln, const std::vector<juce::String>& filters,
                                                const juce::String& search, const juce::String& sortOrder) const
{
    // Sorting moves pointers only; the products stay where they are, as the index requires.
    std::vector<const OwnedProduct*> shown;
    for (const auto& product : products)
        if (passesFilter(kiln, product, filters, search))
            shown.push_back(&product);

    const auto sortBy = [&shown](auto key, bool ascending) {
        std::sort(shown.begin(), shown.end(), [&](const OwnedProduct* a, const OwnedProduct* b) {
            // Descending order swaps the operands instead of negating the result: equal keys must
            // compare false both ways, or std::sort has no valid ordering. Products with equal
            // keys come out in no promised order.
            return ascending ? key(*a) < key(*b) : key(*b) < key(*a);
        });
    };
    const auto totalSize = [](const OwnedProduct& p) { return p.getTotalSize(0); };
    // Read in place: a copy of the first record would copy all its texts at each comparison.
    const auto releaseDate = [](const OwnedProduct& p) {
        // A product without libraries sorts by the date of a default record, since front() must
        // not be called on an empty list.
        const auto& libraries = p.getLibraries();
        return libraries.empty() ? qwcore::OwnedLibrary().release_date : libraries.front().release_date;
    };

    if (sortOrder == "Alphabetically : Z - A")
        std::sort(shown.begin(), shown.end(),
                  [](const OwnedProduct* a, const OwnedProduct* b) { return a->getName().compare(b->getName()) > 0; });
    else if (sortOrder == "Download Size : Small - Large")
        sortBy(totalSize, true);
    else if (sortOrder == "Download Size : Large - Small")
        sortBy(totalSize, false);
    else if (sortOrder == "Release Date : Old - New")
        sortBy(releaseDate, true);
    else if (sortOrder == "Release Date : New - Old")
        sortBy(releaseDate, false);
    // "Alphabetically : A - Z" is the order the core delivers; any other text leaves the order too.
    return shown;
}

bool ProductStateController::passesFilter(bool kiln, const OwnedProduct& product,
                                          const std::vector<juce::String>& filters, const juce::String& search)
{
    // The free-line page shows only its notice, never a grid: the owned-products grid therefore lists free-line
    // products too, or an owned one could not be found, repaired or updated anywhere.
    const bool isKiln = !product.libraries.empty() && product.libraries.front().is_kiln;
    // Filters can only take a product out, so several of them must all hold: "INSTALLED" with "NOT
    // INSTALLED" leaves nothing. A text that matches none of the three names has no effect.
    bool pass = kiln ? isKiln : true;
    for (const auto& filter : filters)
    {
        if (filter.equalsIgnoreCase("NOT INSTALLED") && product.isInstalled())
            pass = false;
        else if (filter.equalsIgnoreCase("INSTALLED") && !product.isInstalled())
            pass = false;
        else if (filter.equalsIgnoreCase("UPDATES") && !product.hasUpdate())
            pass = false;
    }
    if (search.isEmpty())
        return pass;
    if (!pass)
        return false;
    if (matchesSearch(product.getName(), search) || matchesSearch(product.getDisplayGroup(), search))
        return true;
    // Library titles are tried last, once the product's name and group have failed; one matching
    // title is enough.
    return std::any_of(product.libraries.begin(), product.libraries.end(),
                       [&search](const qwcore::OwnedLibrary& library) {
                           return matchesSearch(library.title_without_version_number, search);
                       });
}

bool ProductStateController::matchesSearch(const juce::String& candidate, const juce::String& search)
{
    // Both sides are lowered once here, which makes every test below ignore case.
    const auto s = search.toLowerCase();
    const auto c = candidate.toLowerCase();
    const auto words = split(c, ' ');
    if (!words.empty())
    {
        // A single letter must start a word, while two or more may stand anywhere in it: "s" finds
        // "strings" but not "bass", and "ss" finds both "bass" and "brass".
        for (const auto& word : words)
            if (word.startsWith(s) || (s.length() >= 2 && word.contains(s)))
                return true;
        // The distance is taken over the whole candidate, so one computation answers for every word. It is
        // never less than the difference in length, which settles most candidates without the table (the
        // search runs on every keystroke over every title).
        const auto limit = static_cast<std::uint64_t>(c.length() / 2);
        const auto candidateBytes = c.getNumBytesAsUTF8();
        const auto searchBytes = s.getNumBytesAsUTF8();
        const auto lengthGap =
            candidateBytes > searchBytes ? candidateBytes - searchBytes : searchBytes - candidateBytes;
        // Tolerates typing errors in fewer than half as many places as the candidate has
        // characters. For a title of 7 characters the limit is 3, so up to 2 edits pass; a title
        // of one character has limit 0 and never matches this way. The limit counts characters,
        // the gap and the distance UTF-8 bytes.
        if (lengthGap < limit && editDistance(c.toStdString(), s.toStdString()) < limit)
            return true;
    }
    // Catches searches that span a space.
    return s.length() >= 3 && c.contains(s);
}

std::uint64_t ProductStateController::editDistance(const std::string& a, const std::string& b)
{
    // Against an empty text the distance is the other's length, one insertion per byte.
    if (a.empty())
        return b.size();
    if (b.empty())
        return a.size();

    const std::size_t columns = b.size() + 1;
    // One flat table, row by row: cell (i, j) holds the distance between the first i bytes of a
    // and the first j bytes of b.
    std::vector<std::uint64_t> d((a.size() + 1) * columns);
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint64_t& { return d[i * columns + j]; };
    // The first column and row are the cost of deleting or inserting everything so far, which the
    // main loop builds on.
    for (std::size_t i = 0; i <= a.size(); ++i)
        at(i, 0) = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        at(0, j) = j;

    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
        {
            const std::uint64_t substitution = at(i - 1, j - 1) + (a[i - 1] != b[j - 1] ? 1 : 0);
            // The cheapest of replacing or keeping a byte, inserting one and deleting one.
            at(i, j) = std::min({ substitution, at(i, j - 1) + 1, at(i - 1, j) + 1 });
            if (i >= 3 && j >= 3)
            {
                // Lets two swapped neighbours count as one edit: for "abcd" and "abdc" the last
                // cell takes cell (2, 2), which is 0, plus 1, where two replacements would cost 2.
                // The step moves equally far in both texts, so the distance still cannot fall
                // below their difference in length.
                const std::uint64_t transposition =
                    at(i - 2, j - 2) + 1 + (a[i - 2] != b[j - 1] ? 1 : 0) + (a[i - 1] != b[j - 2] ? 1 : 0);
                at(i, j) = std::min(at(i, j), transposition);
            }
        }
    return at(a.size(), b.size());
}

std::vector<juce::String> ProductStateController::split(const juce::String& text, char delimiter)
{
    std::vector<juce::String> pieces;
    // Searching bytes is sound for an ASCII delimiter, because UTF-8 never uses such a byte inside
    // a longer character.
    const std::string bytes = text.toStdString();
    std::size_t start = 0;
    while (start < bytes.size())
    {
        const auto end = bytes.find(delimiter, start);
        const auto stop = end == std::string::npos ? bytes.size() : end;
        pieces.push_back(juce::String::fromUTF8(bytes.data() + start, static_cast<int>(stop - start)));
        // Steps over the delimiter. Two in a row give an empty piece, but one at the end gives
        // none: "a  b " becomes "a", "" and "b", and empty text gives no pieces.
        start = stop + 1;
    }
    return pieces;
}
