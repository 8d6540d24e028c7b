// The key operations of signing on OpenSSL libcrypto.
#include "orvan-sign/signing_key.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "base/owned.hpp"
#include "release/base64.hpp"

namespace orvan {
namespace {

using PkeyPtr = Owned<EVP_PKEY, EVP_PKEY_free>;

}  // namespace

// Complete before its first use below: clang, unlike g++, wants it there.
struct SigningKey::Handle {
  explicit Handle(PkeyPtr k) : key(std::move(k)) {}
  PkeyPtr key;
};

namespace {

using MdCtxPtr = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using BioPtr = Owned<BIO, BIO_free_all>;
using BignumPtr = Owned<BIGNUM, BN_clear_free>;
using EcdsaSigPtr = Owned<ECDSA_SIG, ECDSA_SIG_free>;

// A P-256 coordinate, and likewise r or s, fills 32 bytes, so a point or a RawSignature is two of
// them, 64 bytes.
constexpr std::size_t kCoordinateSize = 32;

struct FileDescriptor {
  // -1 means that nothing is held; close_now leaves it behind so that the destructor doesn't close
  // the number again.
  int fd = -1;
  explicit FileDescriptor(int value) : fd(value) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same number twice, and by then it might belong to another open file.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  // Closes now so that a failing close is reported, not lost in the destructor.
  int close_now() { return ::close(std::exchange(fd, -1)); }
};

// OpenSSL's own reason for the last failure, for the publisher to read.
std::string openssl_failure(std::string_view what) {
  // Takes the oldest entry of OpenSSL's error queue and drops the rest, so that a later failure
  // isn't explained by a stale one. With an empty queue the text is what alone.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  std::string text(what);
  if (code != 0) {
    std::array<char, 256> reason{};
    ERR_error_string_n(code, reason.data(), reason.size());
    text += ": ";
    text += reason.data();
  }
  return text;
}

std::string os_failure(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// OpenSSL may give the one curve either of these names. The key type is tested first, as an RSA
// key, for example, has no group to ask for.
Status require_p256(const EVP_PKEY* key) {
  std::array<char, 64> group{};
  if (!EVP_PKEY_is_a(key, "EC") ||
      EVP_PKEY_get_group_name(key, group.data(), group.size(), nullptr) != 1 ||
      (std::string_view(group.data()) != "prime256v1" && std::string_view(group.data()) != "P-256"))
    return fail("not a P-256 key");
  return {};
}

// Both ways of making a key in this file end here, so the functions below can count on P-256 and
// its 32-byte numbers. A refused key is freed by its PkeyPtr.
Result<SigningKey> wrap(PkeyPtr key) {
  if (Status p256 = require_p256(key.get()); !p256) return fail(p256.error());
  return SigningKey(std::make_unique<SigningKey::Handle>(std::move(key)));
}

// write may take fewer bytes than offered: if it takes 100 of 241, the next round offers the other
// 141. A call interrupted by a signal is repeated, and a result of 0 counts as a failure, so the
// loop can't spin.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return fail(os_failure("write", errno));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

// These members are defined here because unique_ptr needs the complete Handle to destroy it, and
// the header only declares that type. A moved-from SigningKey holds null, so handle() must not be
// called on it.
SigningKey::SigningKey(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
SigningKey::~SigningKey() = default;
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;

Result<SigningKey> generate_signing_key() {
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return fail(openssl_failure("can't generate a P-256 key"));
  return wrap(std::move(key));
}

Result<SigningKey> signing_key_from_pem(std::string_view pem) {
  // The BIO reads the caller's bytes in place without copying them, so pem must outlive it, as it
  // does within this call.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return fail(openssl_failure("out of memory"));
  PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return fail(openssl_failure("not a PEM private key"));
  return wrap(std::move(key));
}

Status save_signing_key(const SigningKey& key, const std::filesystem::path& pem_file) {
  // The key is encoded before the file is opened, so a failure to encode leaves no file behind.
  // The null cipher below means PEM without a passphrase, which leaves the file's mode to keep
  // other users out.
  BioPtr bio(BIO_new(BIO_s_secmem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.handle().key.get(), nullptr, nullptr, 0,
                                       nullptr, nullptr) != 1)
    return fail(openssl_failure("can't encode the key"));
  char* data = nullptr;
  // data points into the BIO's own memory, so bio has to live until write_all is done.
  long size = BIO_get_mem_data(bio.get(), &data);
  // O_EXCL makes the open fail if the path exists, with no gap between test and creation. The mode
  // is given at creation, so the file is at no moment readable by others.
  FileDescriptor file(::open(pem_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (file.fd < 0) return fail(os_failure(pem_file.string(), errno));
  if (Status written = write_all(file.fd, std::string_view(data, static_cast<std::size_t>(size)));
      !written)
    return fail(pem_file.string() + ": " + written.error());
  // A successful write only means that the system took the bytes; a disk error may first show in
  // fsync or close. If fsync fails, close_now is skipped and the destructor closes the file.
  if (::fsync(file.fd) != 0 || file.close_now() != 0)
    return fail(os_failure(pem_file.string(), errno));
  return {};
}

Result<std::string> public_key_text(const SigningKey& key) {
  std::array<std::uint8_t, 2 * kCoordinateSize> point{};
  const char* names[] = {OSSL_PKEY_PARAM_EC_PUB_X, OSSL_PKEY_PARAM_EC_PUB_Y};
  for (std::size_t i = 0; i < 2; ++i) {
    // Must start as null so that OpenSSL allocates the number; it then belongs to the caller, and
    // BignumPtr frees it.
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key.handle().key.get(), names[i], &raw) != 1)
      return fail(openssl_failure("can't read the public point"));
    BignumPtr coordinate(raw);
    // Pads with zeros on the left: a 31-byte X gets one zero byte in front, so Y still starts at
    // offset 32. A number too large for its slot gives -1.
    if (BN_bn2binpad(coordinate.get(), point.data() + i * kCoordinateSize, kCoordinateSize) !=
        static_cast<int>(kCoordinateSize))
      return fail("public point out of range");
  }
  return encode_base64(point);
}

Result<RawSignature> sign_raw(const SigningKey& key, std::string_view text) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  std::size_t der_size = 0;
  // The text goes in as it is, since OpenSSL does the SHA-256 itself. The call with a null buffer
  // only asks for the largest size the signature may have.
  if (!ctx ||
      EVP_DigestSignInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, key.handle().key.get(),
                            nullptr) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &der_size,
                     reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1)
    return fail(openssl_failure("can't sign"));
  std::vector<unsigned char> der(der_size);
  // Sets der_size to the length really written, which can be below the buffer's size because DER
  // drops leading zeros of r and s. The parser must be given this length, not der.size().
  if (EVP_DigestSign(ctx.get(), der.data(), &der_size,
                     reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1)
    return fail(openssl_failure("can't sign"));

  // OpenSSL writes DER; the manifests carry r and s as two fixed-size numbers.
  const unsigned char* in = der.data();
  EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(der_size)));
  if (!sig) return fail(openssl_failure("can't read the signature"));
  RawSignature raw{};
  // r fills bytes 0 to 31 and s bytes 32 to 63, each padded to full width. The get0 calls lend
  // pointers that sig still owns, so they are not freed here.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw.data(), kCoordinateSize) !=
          static_cast<int>(kCoordinateSize) ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw.data() + kCoordinateSize, kCoordinateSize) !=
          static_cast<int>(kCoordinateSize))
    return fail("signature out of range");
  return raw;
}

}  // namespace orvan
