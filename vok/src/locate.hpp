#pragma once

#include "unicode/position.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace vok::detail {

// Where byte `offset` of `text` stands; nothing when the text is not known.
inline std::optional<unicode::Position> locate(std::string_view text, std::size_t offset) {
    if (text.empty()) {
        return std::nullopt;
    }
    return unicode::position_at(text, offset);
}

} // namespace vok::detail
