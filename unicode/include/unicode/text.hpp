#pragma once

// How every library composes a message around the one part that varies. A
// caller that inserts a user's path or argument passes it through
// unicode::to_lossy first, so bytes that are not UTF-8 show as U+FFFD.

#include <string>
#include <string_view>

namespace unicode {

// `before`, `inserted`, then `after`, in one string. Built by appending: GCC
// 12 warns falsely on a literal added to a string.
inline std::string framed(std::string_view before, std::string_view inserted,
                          std::string_view after = {}) {
    std::string s;
    s.reserve(before.size() + inserted.size() + after.size());
    s += before;
    s += inserted;
    s += after;
    return s;
}

} // namespace unicode
