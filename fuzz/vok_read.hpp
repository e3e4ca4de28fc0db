#pragma once

// Shared body of the three VOK targets: the input is read as VOK text into
// one record. Every failure must carry a message.

#include "vok/deserialize.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

template <class Record> int read_into(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto record = vok::read_vok<Record>(text);
    if (!record && record.error().message.empty()) {
        __builtin_trap();
    }
    return 0;
}

} // namespace fuzz
