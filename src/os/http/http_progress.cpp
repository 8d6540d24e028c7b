#include "os/http/http_transport.hpp"

namespace orvan::os {

void report_body_progress(const BodyProgress& on_body, std::uint64_t received) noexcept {
  if (!on_body) return;
  // A listener's trouble must not end a download, nor unwind through a C library's frames.
  try {
    on_body(received);
  } catch (...) {
  }
}

}  // namespace orvan::os
