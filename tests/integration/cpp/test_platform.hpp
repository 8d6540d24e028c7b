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

// Headers the platform's HTTP client adds to every request of its own accord,
// beyond Host, User-Agent and Accept.
std::vector<std::pair<std::string, std::string>> client_default_headers();

// How the transport's text for a refused connection ends, and its text for a
// connection reset mid-body. Wine has no wording for WinHTTP's own errors.
std::string connection_refused_text();
std::string connection_reset_text();

// Whether a body with neither a length nor chunks ends where the server
// closes the TLS session. WinHTTP under Wine keeps waiting for more until the
// time limit, so there the body reads as cut short.
bool ends_unframed_body_at_tls_close();

}  // namespace orvan::itest
