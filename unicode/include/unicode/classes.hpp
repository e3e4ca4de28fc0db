#pragma once

// Character classes from the Unicode Character Database that the readers of
// the project need: White_Space for trimming and splitting text, and the
// printable / combining-mark classes that decide which characters are shown
// escaped when a value is quoted in a message.

namespace unicode {

// The White_Space property.
bool is_white_space(char32_t c);

} // namespace unicode
