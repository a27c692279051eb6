#pragma once
// The callback of the store picker screens: the user has chosen or entered a
// shop.

#include "Kerrow/Store.hpp"
#include "Kerrow/StoreSelectionMethod.hpp"

namespace kerrow {

class StorePicking {
public:
    virtual ~StorePicking() = default;
    virtual void didSelectStore(const Store& store, StoreSelectionMethod selectionMethod) = 0;
};

}  // namespace kerrow
