/*
 * Gathers the About answer into one JSON object from the shell's version, the publisher key, the
 * probes' rows and the last recorded check.
 */
#include "app/about.hpp"

#include <cstdint>
#include <string>

#include "app/config.hpp"
#include "inventory/status_rows.hpp"
#include "release/signature.hpp"

namespace orvan {

Json about_info(std::string_view publisher_key, LastCheck& last_check,
                const ProbeSources& sources) {
  // Copied out once, so the test for 0 and the number written below can't disagree if the watcher
  // records a check meanwhile.
  const std::uint64_t last = last_check.with([](std::uint64_t& v) noexcept { return v; });
  Json about;
  about["shellVersion"] = std::string(kShellVersion);
  about["publisherKeyFingerprint"] = publisher_key_fingerprint(publisher_key);
  about["publisherKey"] = std::string(publisher_key);
  about["apps"] = status_rows(kShellVersion, sources);
  // LastCheck starts at 0, so 0 becomes null for the page; any other value goes out as the number
  // it is.
  about["lastCheck"] = last == 0 ? Json(nullptr) : Json(last);
  about["note"] = kAboutNote;
  return about;
}

}  // namespace orvan
