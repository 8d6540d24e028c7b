#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Does nothing when they are all present already.
#   scripts/install-deps.sh          the build and its tests
#   scripts/install-deps.sh clang    also clang 16 and its sanitizer runtimes,
#                                    for the sanitizer and fuzzing builds, and
#                                    clang-format and clang-tidy of the same LLVM,
#                                    and shellcheck
#   scripts/install-deps.sh clang mingw
#                                    and the mingw-w64 cross compiler with Wine
#                                    (its toolchain file names both): the lint
#                                    reads the Windows backends through the
#                                    cross build's configuration
set -euo pipefail

packages=(
  build-essential cmake pkg-config g++
  nlohmann-json3-dev libssl-dev openssl ca-certificates
  # The HTTPS client: Beast and Asio, header-only, pinned to Debian 12's 1.81.
  libboost1.81-dev
  # The curl program is only the benchmarks' peer; the program doesn't use libcurl.
  curl
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  xvfb xauth dbus-x11 fonts-dejavu-core imagemagick x11-utils
  python3 nginx
  # The e2e tests run the page in Chromium too, the Windows window's engine
  # (driven by playwright-core from npm, scripts/install-playwright.sh).
  chromium
)
# npm installs the e2e audit's engine (scripts/install-axe.sh); a Node.js
# that brings its own npm is left as it is.
command -v npm >/dev/null || packages+=(npm)
# Debian's clang 14 can't compile libstdc++ 12's std::expected; clang 16 can.
for extra in "$@"; do
  case "$extra" in
    # The checks stage's lint of the shell scripts needs shellcheck.
    clang) packages+=(clang-16 libclang-rt-16-dev clang-format-16 clang-tidy-16 shellcheck) ;;
    # nsis makes the installer, osslsigncode signs it (installer/).
    mingw) packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 nsis osslsigncode) ;;
    *) echo "usage: scripts/install-deps.sh [clang [mingw]]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
# nginx serves the demo's and the tests' releases from a private configuration
# only: installing it must not start the system's own nginx service.
policy=/usr/sbin/policy-rc.d
if [[ " ${missing[*]} " == *" nginx "* && ! -e $policy ]]; then
  printf '#!/bin/sh\n# scripts/install-deps.sh: no service starts while it installs\nexit 101\n' |
    $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  trap '$sudo rm -f "$policy"' EXIT
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
