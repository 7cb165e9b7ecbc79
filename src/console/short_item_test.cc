#include "console/short_item.h"

#include <cstddef>
#include <string_view>
#include <type_traits>

namespace klav {
namespace {

// A short item moves whole, in a copy of SHORT_ITEM bytes, so it can only
// be made from storage that holds them.
static_assert(!std::is_constructible_v<ShortItem, const char*, std::size_t>);
static_assert(!std::is_constructible_v<ShortItem, std::string_view>);
static_assert(!std::is_constructible_v<ShortItem, const char (&)[3], std::size_t>);
static_assert(!std::is_constructible_v<ShortItem, const char (&)[SHORT_ITEM - 1], std::size_t, std::size_t>);
static_assert(std::is_constructible_v<ShortItem, const char (&)[SHORT_ITEM], std::size_t>);

}  // namespace
}  // namespace klav
