#pragma once
// Values that a message puts before the program's own words ("VERSION is not
// newer than BASE"): bidi embeddings, overrides and isolates the value opens
// are closed at its end, so they can't turn the words after it around.
#include <string>
#include <string_view>

namespace orvan {

// The text, followed by one U+202C (POP DIRECTIONAL FORMATTING) for each
// embedding or override it leaves open and one U+2069 (POP DIRECTIONAL
// ISOLATE) for each isolate, innermost first. Text that leaves nothing open,
// every ordinary value, comes back unchanged.
std::string with_bidi_closed(std::string_view text);

}  // namespace orvan
