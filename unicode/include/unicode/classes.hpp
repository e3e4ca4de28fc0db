#pragma once

// Character classes from the Unicode Character Database that the readers of
// the project need: White_Space for trimming and splitting text, and the
// printable and combining-mark classes that decide which characters are shown
// escaped when a text is quoted in a message. The tables behind them are
// generated (unicode/tools/generate_classes.py); values above U+10FFFF belong
// to no class.

namespace unicode {

// The White_Space property.
bool is_white_space(char32_t c);

// Whether a character can be shown as it is inside a quoted text. Not
// printable are the general categories Cc, Cf, Cs, Co and Cn (controls,
// format characters, surrogates, private use, unassigned) and the separators
// Zl, Zp and Zs except the plain space U+0020, since all of these are
// invisible or ambiguous on a terminal.
bool is_printable(char32_t c);

// The Grapheme_Extend property: combining marks and the like, which would
// fuse with the quote or character before them if shown as they are.
bool is_grapheme_extend(char32_t c);

} // namespace unicode
