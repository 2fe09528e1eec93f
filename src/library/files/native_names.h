#pragma once
// How the file system we are built for spells names. Kept free of Qt so the
// Windows side compiles with the cross compiler on its own.

#ifdef _WIN32
// Stored path texts use "\", and "/" is accepted as well.
inline constexpr char16_t PATH_SEPARATORS[] = u"/\\";
// "Cover.JPG" and "cover.jpg" are one file.
inline constexpr bool FILE_NAMES_CASE_SENSITIVE = false;
// libvips opens Windows file names given in UTF-8.
inline constexpr bool VIPS_FILE_NAMES_ARE_UTF8 = true;
#else
inline constexpr char16_t PATH_SEPARATORS[] = u"/";
inline constexpr bool FILE_NAMES_CASE_SENSITIVE = true;
// Names are bytes; libvips takes them as the local encoding gives them.
inline constexpr bool VIPS_FILE_NAMES_ARE_UTF8 = false;
#endif
