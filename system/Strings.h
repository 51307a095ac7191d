#pragma once
// Zero-terminated byte strings: copies, Pascal conversion, ASCII character
// classes, prefix comparison and number formatting. None of them checks the
// room of a destination: each says how much it needs.
#include "Export.h"

// Characters before the terminating zero (strings under 32768 characters).
HARLUNE_EXPORT short STR_Length(char const* text);
// Copies up to max characters (255 when max <= 0) and a zero; returns a
// pointer to that zero. destination needs limit + 1 bytes.
HARLUNE_EXPORT char* STR_CopyCString(char const* source, char* destination, int max);
// Length byte, then at most 255 characters with line feeds turned into
// carriage returns. pascal needs 256 bytes. Returns pascal.
HARLUNE_EXPORT unsigned char* STR_C2P(char const* source, unsigned char* pascal);

// "A" to "Z" lowered; every other byte as it is.
HARLUNE_EXPORT char STR_LowerCase(char c);
// The same for every character of text, in place.
HARLUNE_EXPORT void STR_LowerCase(char* text);

HARLUNE_EXPORT bool STR_IsDelimiter(char c);     // , : / and backslash
HARLUNE_EXPORT bool STR_IsNumerical(char c);     // 0 to 9
HARLUNE_EXPORT bool STR_IsAlpha(char c);         // ASCII letters
HARLUNE_EXPORT bool STR_IsAlphaNumeic(char c);   // digits and ASCII letters

// A pointer to b's terminating zero when a and b are identical, else null.
HARLUNE_EXPORT char const* STR_CompareExact(char const* a, char const* b);
// Whether a is a prefix of b; returns the position in b just past the match,
// or null. loose ignores blanks (bytes <= 32 as signed, so also 128 to 255)
// on both sides, and skipDigits ignores digits as well.
HARLUNE_EXPORT char const* STR_Compare(char const* a, char const* b, bool loose, bool skipDigits);

// Writes value (a 32-bit signed number) in decimal. width 0: as short as it
// takes. Otherwise zeros go between the sign and the digits up to width
// characters, and a negative value with width 1 writes only its sign.
// Returns a pointer to the terminating zero.
HARLUNE_EXPORT char* STR_LongToString(long value, char* text, int width);
