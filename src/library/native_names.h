#pragma once
// How the file system we are built for spells names. Kept free of Qt so the
// Windows side compiles with the cross compiler on its own.

#ifdef _WIN32
// Stored path texts use "\", and "/" is accepted as well.
inline constexpr char16_t PATH_SEPARATORS[] = u"/\\";
#else
inline constexpr char16_t PATH_SEPARATORS[] = u"/";
#endif
