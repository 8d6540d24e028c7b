#pragma once
// The simple upper-case mapping of the Basic Multilingual Plane, generated
// from the Unicode data (tools/unicode/make_case_tables.py).
#include <span>

namespace orvan {

struct UpperCasePair {
  char16_t from;
  char16_t to;
};

// Sorted by `from`; code points that map to themselves are left out.
std::span<const UpperCasePair> upper_case_pairs();

}  // namespace orvan
