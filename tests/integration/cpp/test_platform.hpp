#pragma once
// What the integration tests do differently per platform (test_platform_posix.cpp,
// test_platform_windows.cpp): the process's environment, and the system's own
// wording of two network errors.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvan::itest {

std::optional<std::string> environment_variable(const std::string& name);
void set_environment_variable(const std::string& name, const std::string& value);
void unset_environment_variable(const std::string& name);

// Makes the system's default trust store trust the CA in this PEM file for
// as long as the result is held; nothing when that fails.
std::shared_ptr<void> trust_system_wide(const std::filesystem::path& ca_pem);

// How the transport's text for a refused connection ends, and its text for a
// connection reset mid-body. Wine has no wording for WinHTTP's own errors.
std::string connection_refused_text();
std::string connection_reset_text();

// Whether a body with neither a length nor chunks ends where the server
// closes the TLS session. WinHTTP under Wine keeps waiting for more until the
// time limit, so there the body reads as cut short.
bool ends_unframed_body_at_tls_close();

// Whether a body cut short by a clean end of the TLS session (before the
// promised length, or before the last chunk) is reported as cut at once.
// WinHTTP under Wine doesn't see that end either and waits for the time limit.
bool notices_tls_close_mid_body();

// Whether chunk framing that can't be read (a size of 20 hexadecimal digits)
// is a body error. WinHTTP under Wine reads past it without one; the bytes it
// hands over then fail the digest check.
bool refuses_malformed_chunks();

}  // namespace orvan::itest
