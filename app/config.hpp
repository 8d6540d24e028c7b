#pragma once
// The program's fixed configuration, handed to the core as a plain value so
// tests can build the same code against a local release service.
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

#include "build_config.hpp"

namespace orvan {

// The shell's version constant: app_version, About, the status row, the user
// agent and the shell's newness check all use this one text, the project's
// version (CMakeLists.txt), as the programs' file versions and the installer do.
inline constexpr std::string_view kShellVersion = build::kVersion;

struct Config {
  std::string release_origin;  // https://host[:port], no trailing slash
  // What open_external may open: each an origin followed by "/".
  std::vector<std::string> link_prefixes;
  std::string publisher_key;   // 88-character Base64 of the P-256 point X||Y
  std::string_view roots_pem;  // the only trusted root certificates
};

// The configuration this program was built with.
Config built_in_config();

// The window "main", its page and content-security policy.
shell::ShellConfig window_config();

}  // namespace orvan
