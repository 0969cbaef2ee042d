/*
 * Turns the flat list of owned libraries into one product per display group: copies are collected
 * in a map keyed by the group text, then each group is sorted if needed and moved into its
 * product.
 */
#include "app/shell/ProductGrouping.h"

#include <algorithm>
#include <map>

bool libraryComesBefore(const qwcore::OwnedLibrary& a, const qwcore::OwnedLibrary& b)
{
    // Digits compare by value, so "Strings 2" comes before "Strings 10"; titles that differ only
    // in case tie and go on to the ids.
    const int titles = a.title_without_version_number.compareNatural(b.title_without_version_number, false);
    if (titles != 0)
        return titles < 0;
    if (a.library_id != b.library_id)
        return a.library_id < b.library_id;
    return a.internal_version_number > b.internal_version_number;
}

std::vector<OwnedProduct> groupIntoProducts(const std::vector<qwcore::OwnedLibrary>& libraries)
{
    // juce::String orders by code point, which is the order the product list starts from.
    std::map<juce::String, std::vector<qwcore::OwnedLibrary>> groups;
    for (const auto& library : libraries)
        groups[library.display_group].push_back(library);

    std::vector<OwnedProduct> products;
    products.reserve(groups.size());
    for (auto& [group, records] : groups)
    {
        if (records.size() > 1)
            std::sort(records.begin(), records.end(), libraryComesBefore);
        OwnedProduct product;
        // The map is local and not read again, so its records can be moved out.
        product.setLibraries(std::move(records));
        products.push_back(std::move(product));
    }
    return products;
}
