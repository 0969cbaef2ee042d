/*
 * Turns short field lists into library records and products for tests. A caller names the fields
 * it cares about, makeLibrary copies them into a record, and makeProduct groups several such
 * records into one product.
 */
#pragma once

#include "app/shell/OwnedProduct.h"
#include "qwcore/library/OwnedLibrary.h"

#include <cstdint>
#include <vector>

namespace testsupport
{
// A library record with the fields the product model and the product list read.
struct LibraryFields
{
    std::uint64_t versionId = 0;
    std::uint64_t libraryId = 0;
    std::uint64_t internalVersion = 0;
    bool installed = false;
    const char* title = "";
    // Used twice: as the download size, and as the size passed to the status when the library is
    // installed.
    std::uint64_t bytes = 0;
    bool kiln = false;
    std::uint64_t releaseDate = 0;
    const char* displayGroup = "";
};

inline qwcore::OwnedLibrary makeLibrary(const LibraryFields& fields)
{
    qwcore::OwnedLibrary library;
    library.library_version_id = fields.versionId;
    library.library_id = fields.libraryId;
    library.internal_version_number = fields.internalVersion;
    library.is_installed = fields.installed;
    library.title_without_version_number = fields.title;
    library.display_group = fields.displayGroup;
    library.bytes_to_download = fields.bytes;
    library.is_kiln = fields.kiln;
    library.release_date = fields.releaseDate;
    // The installed flag and the status are separate parts of the record, so both are set to keep
    // them in agreement.
    if (fields.installed)
        library.status.setInstalled(fields.bytes);
    return library;
}

// The records keep the order of the list, and an empty list sets the product up with no libraries.
inline OwnedProduct makeProduct(const std::vector<LibraryFields>& list)
{
    std::vector<qwcore::OwnedLibrary> records;
    for (const auto& fields : list)
        records.push_back(makeLibrary(fields));
    OwnedProduct product;
    product.setLibraries(records);
    return product;
}
} // namespace testsupport
