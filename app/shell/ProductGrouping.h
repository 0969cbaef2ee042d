#pragma once

#include "app/shell/OwnedProduct.h"
#include "qwcore/library/OwnedLibrary.h"

#include <vector>

// The order of a product's libraries: natural title order (digits by value, letters without regard to
// case), then the smaller library id, then the newest internal version first.
bool libraryComesBefore(const qwcore::OwnedLibrary& a, const qwcore::OwnedLibrary& b);

// One product per display group, groups in ascending code-point order of their text (so "Zeta" comes before
// "alpha"). Inside a group the records keep the given order unless the group has two or more, which are
// sorted with libraryComesBefore.
std::vector<OwnedProduct> groupIntoProducts(const std::vector<qwcore::OwnedLibrary>& libraries);
