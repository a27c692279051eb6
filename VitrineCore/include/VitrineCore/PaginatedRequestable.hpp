#pragma once
// A JSON GET request for one page of a long list. The request derives from
// fetchwell::JSONGetRequestable and from PaginatedRequestable<Self> (CRTP)
// and holds two read-write fields, `pageIndex` (sent unchanged, no offset)
// and `pageSize`; they go out as the query items "page" then "size":
//
//   struct StoresRequest : fetchwell::JSONGetRequestable<StoresPage>,
//                          vitrinecore::PaginatedRequestable<StoresRequest> {
//       std::int64_t pageIndex = 0;
//       std::int64_t pageSize = 50;
//       ...
//   };
//   // GET .../stores?page=0&size=50

#include <cstdint>
#include <type_traits>

#include "Fetchwell/HTTPRequestable.hpp"

namespace vitrinecore {

template <class Self>
struct PaginatedRequestable {
    fetchwell::QueryItems queryItems() const {
        const Self& request = static_cast<const Self&>(*this);
        return {{"page", std::int64_t{request.pageIndex}}, {"size", std::int64_t{request.pageSize}}};
    }
};

template <class R>
concept PaginatedRequestableType = fetchwell::JSONRequestableType<R> && std::is_base_of_v<PaginatedRequestable<R>, R> &&
    requires(R request) {
    { request.pageIndex } -> std::convertible_to<std::int64_t>;
    { request.pageSize } -> std::convertible_to<std::int64_t>;
};

}  // namespace vitrinecore
