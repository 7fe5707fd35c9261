#pragma once

// Natural-order comparison: runs of digits compare by value, so "img2" sorts before "img10".
// Works on NUL-terminated bytes; only ASCII digits, white space and C-locale upper-casing count.

#include <string>

using nat_char = char;

bool nat_isdigit(nat_char c);
bool nat_isspace(nat_char c);
nat_char nat_toupper(nat_char c);

// Digit runs without a leading zero: the longer run wins, else the first differing digit.
int compare_right(const nat_char* a, const nat_char* b);
// Digit runs where one starts with 0: compared digit by digit from the left, like fractions.
int compare_left(const nat_char* a, const nat_char* b);

// -1, 0 or +1. White space is skipped on both sides; bytes are compared as signed values, so
// bytes of 0x80 and above sort before ASCII.
int strnatcmp0(const nat_char* a, const nat_char* b, int foldCase);
int strnatcmp(const nat_char* a, const nat_char* b);
int strnatcasecmp(const nat_char* a, const nat_char* b);

// Case-insensitive less-than for sorting.
bool natCompare(const std::string& a, const std::string& b);
// qsort form: each argument points to a pointer to a NUL-terminated string.
int natCompareQ(const void* a, const void* b);
