#!/usr/bin/env bash
# Signs Windows programs in place (Authenticode, SHA-256) with the publisher's
# code-signing certificate, through osslsigncode 2.5 (Debian 12's): another
# version writes other bytes, so only that one is accepted.
#   installer/sign-windows.sh FILE...
# The certificate, from the environment (never from the repository), either
#   ORVAN_SIGN_PKCS12=publisher.p12        a PKCS#12 file with key and chain
# or a PKCS#11 token:
#   ORVAN_SIGN_PKCS11_MODULE=/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so
#   ORVAN_SIGN_PKCS11_KEY='pkcs11:...'     the key on the token
#   ORVAN_SIGN_CERTS=chain.pem             its certificate and chain (PEM)
#   ORVAN_SIGN_PKCS11_ENGINE=...           optional: OpenSSL's pkcs11 engine
# and optionally
#   ORVAN_SIGN_PASSWORD_FILE=FILE          the file's password or the token's PIN
#   ORVAN_SIGN_TIMESTAMP_URL=URL           an RFC 3161 timestamp server
#   ORVAN_SIGN_DESCRIPTION, ORVAN_SIGN_URL the name and link Windows shows
#   ORVAN_OSSLSIGNCODE=PROGRAM             osslsigncode 2.5, if not on PATH
set -euo pipefail

fail() { echo "sign-windows.sh: $*" >&2; exit 1; }
[ $# -gt 0 ] || fail "usage: installer/sign-windows.sh FILE..."

tool=${ORVAN_OSSLSIGNCODE:-osslsigncode}
version=$("$tool" --version 2>/dev/null | head -n 1) || fail "no osslsigncode: $tool did not run"
case "$version" in
  "osslsigncode 2.5,"*) ;;
  *) fail "osslsigncode 2.5 is needed (Debian 12's package), $tool is: ${version:-nothing}" ;;
esac

args=(sign -h sha256 -n "${ORVAN_SIGN_DESCRIPTION:-Orvan Shell}")
[ -z "${ORVAN_SIGN_URL:-}" ] || args+=(-i "$ORVAN_SIGN_URL")
if [ -n "${ORVAN_SIGN_PKCS12:-}" ]; then
  [ -z "${ORVAN_SIGN_PKCS11_MODULE:-}" ] || fail "set ORVAN_SIGN_PKCS12 or ORVAN_SIGN_PKCS11_MODULE, not both"
  [ -f "$ORVAN_SIGN_PKCS12" ] || fail "ORVAN_SIGN_PKCS12 names no file: $ORVAN_SIGN_PKCS12"
  args+=(-pkcs12 "$ORVAN_SIGN_PKCS12")
elif [ -n "${ORVAN_SIGN_PKCS11_MODULE:-}" ]; then
  [ -n "${ORVAN_SIGN_PKCS11_KEY:-}" ] || fail "ORVAN_SIGN_PKCS11_KEY must name the key on the token"
  [ -f "${ORVAN_SIGN_CERTS:-}" ] || fail "ORVAN_SIGN_CERTS must name the certificate chain (PEM) of the token's key"
  [ -z "${ORVAN_SIGN_PKCS11_ENGINE:-}" ] || args+=(-pkcs11engine "$ORVAN_SIGN_PKCS11_ENGINE")
  args+=(-pkcs11module "$ORVAN_SIGN_PKCS11_MODULE" -certs "$ORVAN_SIGN_CERTS" -key "$ORVAN_SIGN_PKCS11_KEY")
else
  fail "no certificate: set ORVAN_SIGN_PKCS12, or ORVAN_SIGN_PKCS11_MODULE with ORVAN_SIGN_PKCS11_KEY and ORVAN_SIGN_CERTS"
fi
if [ -n "${ORVAN_SIGN_PASSWORD_FILE:-}" ]; then
  [ -f "$ORVAN_SIGN_PASSWORD_FILE" ] || fail "ORVAN_SIGN_PASSWORD_FILE names no file: $ORVAN_SIGN_PASSWORD_FILE"
  args+=(-readpass "$ORVAN_SIGN_PASSWORD_FILE")
fi
[ -z "${ORVAN_SIGN_TIMESTAMP_URL:-}" ] || args+=(-ts "$ORVAN_SIGN_TIMESTAMP_URL")

for file in "$@"; do
  [ -f "$file" ] || fail "no file to sign: $file"
  # Written beside the file and moved over it only once signed: a failure
  # leaves the file as it was. osslsigncode writes only a file it creates.
  work=$(mktemp -d "$(dirname "$file")/.signing.XXXXXX")
  signed="$work/$(basename "$file")"
  if ! "$tool" "${args[@]}" -in "$file" -out "$signed" >"$work/log" 2>&1; then
    cat "$work/log" >&2
    rm -rf "$work"
    fail "could not sign $file"
  fi
  chmod --reference="$file" "$signed"
  mv -f "$signed" "$file"
  rm -rf "$work"
done
