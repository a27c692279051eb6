#pragma once
// Find and find-or-insert by a lookup descriptor: any value with a
// `predicate()` that selects the wanted object. A record class names its
// entity with `static const char* entityName()`.
//
//   auto record = stowage::findOrInsert<VideoFile>(descriptor, context);

#include <memory>

#include "Stowage/ManagedObjectContext.hpp"

namespace stowage {

template <class D>
concept ManagedObjectLookupDescriptor = requires(const D& descriptor) {
    { descriptor.predicate() } -> std::convertible_to<Predicate>;
};

// The first object that matches (unsaved inserts and changes included), or
// none. Throws StoreError on a store failure.
template <class T, ManagedObjectLookupDescriptor D>
std::shared_ptr<T> find(const D& descriptor, ManagedObjectContext& context) {
    FetchRequest request(T::entityName());
    request.predicate = descriptor.predicate();
    request.fetchLimit = 1;
    auto found = context.fetch(request);
    return found.empty() ? nullptr : std::dynamic_pointer_cast<T>(found.front());
}

// The matching object, or a new one inserted into the context.
template <class T, ManagedObjectLookupDescriptor D>
std::shared_ptr<T> findOrInsert(const D& descriptor, ManagedObjectContext& context) {
    if (auto found = find<T>(descriptor, context)) return found;
    return context.insertNewObject<T>(T::entityName());
}

}  // namespace stowage
