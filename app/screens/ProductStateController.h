#pragma once

#include "app/shell/OwnedProduct.h"
#include "qwcore/library/LibraryDownloaderStatus.h"
#include "qwcore/library/OwnedLibrary.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QuarrowInterface;

// The one list of products the signed-in account owns, as the core last delivered it, and the answers the
// screens need from it: what a product grid shows (free-line split, filters, search, sort order), which
// record or product a library version id belongs to, and where a status report goes. Message thread only.
class ProductStateController
{
public:
    explicit ProductStateController(std::shared_ptr<QuarrowInterface> core);
    ~ProductStateController();

    void refresh();
    // Called after each refresh: whoever passes status reports on learns that the list was made anew.
    void setRefreshListener(std::function<void()> listener) { refreshListener = std::move(listener); }

    std::vector<qwcore::OwnedLibrary> getAllLibraries() const;
    // Pointers into the list; valid until the next refresh.
    qwcore::OwnedLibrary* findLibrary(std::uint64_t libraryVersionId);
    OwnedProduct* findProduct(std::uint64_t libraryVersionId);
    // The record of that library with the highest internal version; an empty record and false when none.
    bool getLatestLibrary(std::uint64_t libraryId, qwcore::OwnedLibrary& latest) const;

    // Offers the report to each product in turn; the first non-zero answer, or 0. Costs the products holding
    // the library, not the whole list.
    int updateLibraryStatus(std::uint64_t libraryVersionId, const qwcore::LibraryDownloaderStatus& status);
    void pauseProduct(const OwnedProduct& product);
    void resumeProduct(const OwnedProduct& product);

    std::vector<OwnedProduct> filteredProducts(bool kiln, const std::vector<juce::String>& filters,
                                               const juce::String& search, const juce::String& sortOrder) const;
    // The same products, in the same order, as pointers into the list (valid until the next refresh): a grid
    // compares them with what it shows before it copies any.
    std::vector<const OwnedProduct*> filteredProductsInPlace(bool kiln, const std::vector<juce::String>& filters,
                                                             const juce::String& search,
                                                             const juce::String& sortOrder) const;
    static bool passesFilter(bool kiln, const OwnedProduct& product, const std::vector<juce::String>& filters,
                             const juce::String& search);
    static bool matchesSearch(const juce::String& candidate, const juce::String& search);
    // Edit distance over bytes with adjacent transpositions, except within the first two bytes.
    static std::uint64_t editDistance(const std::string& a, const std::string& b);
    // Pieces between delimiters; no empty last piece after a trailing delimiter, none for an empty text.
    static std::vector<juce::String> split(const juce::String& text, char delimiter);

private:
    std::shared_ptr<QuarrowInterface> core;
    std::vector<OwnedProduct> products;
    // Library version id -> indices of the products holding it, in list order: the screens look a product up
    // for every status report.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> holdersOf;
    // The leading products that have been offered a status report since the last refresh.
    std::size_t offeredUpTo = 0;
    std::function<void()> refreshListener;
};
