// The key operations of signing on CNG (bcrypt). Keys are read from and written
// as PEM, as the Linux tool does, so a key made on one runs on the other: SEC 1
// "EC PRIVATE KEY" and PKCS #8 "PRIVATE KEY" are read, SEC 1 is written.
#include "orvan-sign/signing_key.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "os/crypto/crypto.hpp"
#include "os/crypto/p256_curve.hpp"
#include "os/os_error.hpp"
#include "os/win32_last_error.hpp"
#include "os/win32_owned.hpp"
#include "release/base64.hpp"

namespace orvan {
namespace {

// P-256 works on 256-bit numbers, so the scalar, each half of the public point and each half of a
// signature take 32 bytes.
constexpr std::size_t kCoordinateSize = 32;

// CNG handles are plain void pointers, so unique_ptr<void> can own them. The deleter isn't called
// on null, so an empty pointer closes nothing.
struct AlgorithmClose {
  void operator()(void* provider) const noexcept { BCryptCloseAlgorithmProvider(provider, 0); }
};
struct KeyDestroy {
  void operator()(void* key) const noexcept { BCryptDestroyKey(key); }
};
using AlgorithmPtr = std::unique_ptr<void, AlgorithmClose>;
using KeyPtr = std::unique_ptr<void, KeyDestroy>;

// Status codes are read in hex, and NTSTATUS is signed, hence the cast before printing. A status
// of 0xC000000D under "can't sign" gives "can't sign (status 0xC000000D)", whose hex part takes 11
// of the 16 bytes with its terminator.
std::string cng_failure(std::string_view what, NTSTATUS status) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status));
  return std::string(what) + " (status " + hex + ")";
}

// The private scalar and the public point of a key, as the PEM forms carry them.
struct KeyParts {
  // Fixed width, most significant byte first: a scalar with leading zero bytes keeps them.
  std::array<std::uint8_t, kCoordinateSize> d{};
  // X followed by Y, without the 0x04 marker that the DER form puts in front of them.
  std::array<std::uint8_t, 2 * kCoordinateSize> point{};
};

// Overwrites secret bytes before their memory is given back.
template <class Bytes>
void wipe(Bytes& bytes) {
  // SecureZeroMemory is used because a compiler may drop a plain memset on memory that is not read
  // again. The length is a count of elements, so this holds only for containers of one-byte
  // elements.
  SecureZeroMemory(bytes.data(), bytes.size());
}

// ---- DER, as much of it as the two key forms need

class DerReader {
 public:
  // The reader only views the bytes, and so do the spans it hands out, so the decoded buffer must
  // outlive them both.
  explicit DerReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool empty() const { return bytes_.empty(); }
  // Gives nothing at the end of the input, which compares unequal to every tag, so callers can
  // test for an optional element without checking empty() first.
  std::optional<std::uint8_t> peek_tag() const {
    return bytes_.empty() ? std::nullopt : std::optional(bytes_[0]);
  }

  // The contents of the next element if it has this tag.
  std::optional<std::span<const std::uint8_t>> read(std::uint8_t tag) {
    // Every failing path returns before bytes_ changes, so a failed read leaves the reader where
    // it was. Only a complete element moves it forward.
    if (bytes_.size() < 2 || bytes_[0] != tag) return std::nullopt;
    std::size_t at = 2;
    std::size_t length = bytes_[1];
    // Below 0x80 the byte is the length itself. Otherwise its low seven bits count the length
    // bytes that follow: 0x81 0x80 means 128, and 0x82 0x01 0x00 means 256. A count of zero, the
    // indefinite form, is refused, as is one above two, which caps an element at 65535 bytes.
    if (length & 0x80) {
      const std::size_t count = length & 0x7F;
      if (count == 0 || count > 2 || bytes_.size() < 2 + count) return std::nullopt;
      length = 0;
      for (std::size_t i = 0; i < count; ++i) length = length << 8 | bytes_[2 + i];
      at += count;
    }
    // The subtraction can't wrap, since the checks above made sure that the tag and all length
    // bytes are present. Comparing this way keeps a length that runs past the end from reaching
    // subspan.
    if (bytes_.size() - at < length) return std::nullopt;
    auto contents = bytes_.subspan(at, length);
    bytes_ = bytes_.subspan(at + length);
    return contents;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

constexpr std::uint8_t kSequence = 0x30, kInteger = 0x02, kOctetString = 0x04, kBitString = 0x03,
                       kOid = 0x06, kExplicit0 = 0xA0, kExplicit1 = 0xA1;
// 1.2.840.10045.2.1 (an EC public key) and 1.2.840.10045.3.1.7 (P-256).
constexpr std::uint8_t kEcPublicKeyOid[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
constexpr std::uint8_t kP256Oid[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

bool equal_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::ranges::equal(a, b);
}

// Takes the optional from read() directly, so a missing element and a wrong value fail alike. Only
// a one-byte encoding matches, which is the DER form of the small version numbers checked here.
bool is_integer(std::optional<std::span<const std::uint8_t>> integer, std::uint8_t value) {
  return integer && integer->size() == 1 && (*integer)[0] == value;
}

// SEC 1 ECPrivateKey: version 1, the scalar, the curve, the public point.
Result<KeyParts> parse_sec1(std::span<const std::uint8_t> der, bool curve_known) {
  // curve_known says that the caller has already seen the curve named outside this structure. The
  // outer sequence must fill the input exactly, so bytes trailing after it are refused.
  DerReader outer(der);
  auto body = outer.read(kSequence);
  if (!body || !outer.empty()) return fail("not a PEM private key");
  DerReader key(*body);
  auto scalar = key.read(kInteger);
  if (!is_integer(scalar, 1)) return fail("not a PEM private key");
  auto d = key.read(kOctetString);
  if (!d || d->size() != kCoordinateSize) return fail("not a P-256 key");
  // The curve is optional here, but when present it must be P-256, even if the caller has already
  // vouched for it.
  if (key.peek_tag() == kExplicit0) {
    auto tagged_parameters = key.read(kExplicit0);
    if (!tagged_parameters) return fail("not a PEM private key");
    DerReader parameters(*tagged_parameters);
    auto curve = parameters.read(kOid);
    if (!curve || !equal_bytes(*curve, kP256Oid)) return fail("not a P-256 key");
    curve_known = true;
  }
  // A bare SEC 1 key that names no curve stops here: 32 bytes of scalar alone would fit other
  // 256-bit curves too.
  if (!curve_known) return fail("not a P-256 key");
  // CNG imports a private key together with its public point; SEC 1 lets
  // the point out, but every tool that writes these keys puts it in.
  auto tagged = key.peek_tag() == kExplicit1 ? key.read(kExplicit1) : std::nullopt;
  if (!tagged) return fail("the key holds no public point");
  DerReader point_reader(*tagged);
  auto bits = point_reader.read(kBitString);
  // A bit string starts with its count of unused bits, which must be 0, then comes 0x04 for an
  // uncompressed point, then X and Y: 2 + 64 = 66 bytes. The size is tested first, so the two
  // indexed reads stay in range.
  if (!bits || bits->size() != 2 + 2 * kCoordinateSize || (*bits)[0] != 0 || (*bits)[1] != 0x04)
    return fail("the key's public point is not uncompressed P-256");
  KeyParts parts;
  std::copy(d->begin(), d->end(), parts.d.begin());
  std::copy(bits->begin() + 2, bits->end(), parts.point.begin());
  return parts;
}

// PKCS #8 PrivateKeyInfo: version 0, the algorithm (EC on P-256), then SEC 1.
Result<KeyParts> parse_pkcs8(std::span<const std::uint8_t> der) {
  DerReader outer(der);
  auto body = outer.read(kSequence);
  if (!body || !outer.empty()) return fail("not a PEM private key");
  DerReader info(*body);
  // Version 0 here against version 1 in SEC 1, so the two structures can't be taken for each
  // other.
  if (!is_integer(info.read(kInteger), 0)) return fail("not a PEM private key");
  auto algorithm = info.read(kSequence);
  if (!algorithm) return fail("not a PEM private key");
  DerReader identifiers(*algorithm);
  auto kind = identifiers.read(kOid);
  auto curve = identifiers.read(kOid);
  if (!kind || !equal_bytes(*kind, kEcPublicKeyOid) || !curve || !equal_bytes(*curve, kP256Oid))
    return fail("not a P-256 key");
  auto inner = info.read(kOctetString);
  if (!inner) return fail("not a PEM private key");
  // The algorithm identifier has already named P-256, so the inner key may leave its own curve
  // out.
  return parse_sec1(*inner, true);
}

// ---- PEM

constexpr std::string_view kSec1Label = "EC PRIVATE KEY";
constexpr std::string_view kPkcs8Label = "PRIVATE KEY";

// The bytes of the first PEM block with this label.
std::optional<std::vector<std::uint8_t>> pem_block(std::string_view pem, std::string_view label) {
  // The dashes and "BEGIN " are part of the search text, so looking for "PRIVATE KEY" doesn't
  // match inside an "EC PRIVATE KEY" line.
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  const auto start = pem.find(begin);
  if (start == std::string_view::npos) return std::nullopt;
  // The search for the end line starts after the begin line, so an end line that comes earlier in
  // the text can't produce a negative length.
  const auto stop = pem.find(end, start + begin.size());
  if (stop == std::string_view::npos) return std::nullopt;
  std::string base64;
  for (char c : pem.substr(start + begin.size(), stop - start - begin.size())) {
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') base64 += c;
  }
  return decode_base64(base64);
}

std::string sec1_pem(const KeyParts& parts) {
  // All lengths are constants because every field has a fixed size. The body is 3 bytes of
  // version, 34 of scalar, 12 of curve and 70 of point, 119 or 0x77 in total. That is under 0x80,
  // so one length byte is enough.
  std::vector<std::uint8_t> der = {kSequence, 0x77, kInteger, 0x01, 0x01, kOctetString, 0x20};
  der.insert(der.end(), parts.d.begin(), parts.d.end());
  der.insert(der.end(), {kExplicit0, 0x0A, kOid, 0x08});
  der.insert(der.end(), std::begin(kP256Oid), std::end(kP256Oid));
  // 0x42 is 66: the unused-bits byte, the 0x04 marker and 64 bytes of point. The wrapper's 0x44
  // adds the bit string's own tag and length.
  der.insert(der.end(), {kExplicit1, 0x44, kBitString, 0x42, 0x00, 0x04});
  der.insert(der.end(), parts.point.begin(), parts.point.end());
  std::string base64 = encode_base64(der);
  wipe(der);
  std::string pem = "-----BEGIN " + std::string(kSec1Label) + "-----\n";
  // The 121 DER bytes become 164 base64 characters, written as lines of 64, 64 and 36. substr
  // shortens the last one by itself.
  for (std::size_t at = 0; at < base64.size(); at += 64) pem += base64.substr(at, 64) + "\n";
  wipe(base64);
  pem += "-----END " + std::string(kSec1Label) + "-----\n";
  return pem;
}

// ---- CNG

Result<AlgorithmPtr> open_ecdsa_p256() {
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (NTSTATUS status =
          BCryptOpenAlgorithmProvider(&provider, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
      !BCRYPT_SUCCESS(status))
    return fail(cng_failure("can't open ECDSA P-256", status));
  return AlgorithmPtr(provider);
}

Result<std::vector<UCHAR>> export_blob(BCRYPT_KEY_HANDLE key, const wchar_t* type) {
  ULONG size = 0;
  // The first call has no buffer and only reports the size needed; the second one fills the blob.
  if (NTSTATUS status = BCryptExportKey(key, nullptr, type, nullptr, 0, &size, 0);
      !BCRYPT_SUCCESS(status))
    return fail(cng_failure("can't export the key", status));
  std::vector<UCHAR> blob(size);
  if (NTSTATUS status = BCryptExportKey(key, nullptr, type, blob.data(), size, &size, 0);
      !BCRYPT_SUCCESS(status))
    return fail(cng_failure("can't export the key", status));
  blob.resize(size);
  return blob;
}

// The private blob is an 8-byte header, then X, Y and the scalar, 104 bytes in all. The size is
// checked before copying, and the blob is wiped whether or not it fits.
Result<KeyParts> key_parts(BCRYPT_KEY_HANDLE key) {
  Result<std::vector<UCHAR>> blob = export_blob(key, BCRYPT_ECCPRIVATE_BLOB);
  if (!blob) return fail(blob.error());
  KeyParts parts;
  const std::size_t header = sizeof(BCRYPT_ECCKEY_BLOB);
  const bool fits = blob->size() == header + 3 * kCoordinateSize;
  if (fits) {
    std::copy_n(blob->begin() + header, parts.point.size(), parts.point.begin());
    std::copy_n(blob->begin() + header + parts.point.size(), parts.d.size(), parts.d.begin());
  }
  wipe(*blob);
  if (!fits) return fail("unexpected private key blob");
  return parts;
}

// The user this process runs as, as SID text ("S-1-5-21-...").
Result<std::wstring> current_user_sid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
    return fail(os::os_error_text(os::last_error_code()));
  const os::OwnedHandle token(raw);
  DWORD size = 0;
  // This call is expected to fail for lack of a buffer; what counts is the size it stores. If that
  // stays 0, the check below reports the error it left.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<std::byte> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    return fail(os::os_error_text(os::last_error_code()));
  wchar_t* text = nullptr;
  // The SID pointer leads into buffer, so buffer has to live until the text has been made.
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return fail(os::os_error_text(os::last_error_code()));
  const os::Win32Owned<HLOCAL, LocalFree> owned(text);
  return std::wstring(text);
}

}  // namespace

struct SigningKey::Handle {
  AlgorithmPtr provider;  // declared first, so the key is destroyed before it
  KeyPtr key;
};

SigningKey::SigningKey(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// The destructor and the moves are defaulted here, where Handle is complete, because unique_ptr
// needs the full type to delete it.
SigningKey::~SigningKey() = default;
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;

Result<SigningKey> generate_signing_key() {
  Result<AlgorithmPtr> provider = open_ecdsa_p256();
  if (!provider) return fail(provider.error());
  BCRYPT_KEY_HANDLE raw = nullptr;
  if (NTSTATUS status = BCryptGenerateKeyPair(provider->get(), &raw, 256, 0);
      !BCRYPT_SUCCESS(status))
    return fail(cng_failure("can't generate a P-256 key", status));
  KeyPtr key(raw);
  // A generated pair can't be used until it is finalized. The handle is already owned at this
  // point, so a failure here still destroys it.
  if (NTSTATUS status = BCryptFinalizeKeyPair(key.get(), 0); !BCRYPT_SUCCESS(status))
    return fail(cng_failure("can't generate a P-256 key", status));
  return SigningKey(std::make_unique<SigningKey::Handle>(std::move(*provider), std::move(key)));
}

Result<SigningKey> signing_key_from_pem(std::string_view pem) {
  // Starts out as an error, which stands if neither block is found. SEC 1 is looked for first, and
  // once its block is decoded the result is final: a parse error there doesn't lead to a try at
  // PKCS #8.
  Result<KeyParts> parts = fail("not a PEM private key");
  if (auto der = pem_block(pem, kSec1Label)) {
    parts = parse_sec1(*der, false);
    wipe(*der);
  } else if (auto der = pem_block(pem, kPkcs8Label)) {
    parts = parse_pkcs8(*der);
    wipe(*der);
  }
  if (!parts) return fail(parts.error());
  if (!os::is_on_p256_curve(parts->point)) {
    wipe(parts->d);
    return fail("the key's public point is not on P-256");
  }

  Result<AlgorithmPtr> provider = open_ecdsa_p256();
  if (!provider) return fail(provider.error());
  // The import blob mirrors the one key_parts reads: header, X and Y, then the scalar, 8 + 64 + 32
  // = 104 bytes.
  std::array<UCHAR, sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kCoordinateSize> blob{};
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, kCoordinateSize};
  std::memcpy(blob.data(), &header, sizeof header);
  std::copy(parts->point.begin(), parts->point.end(), blob.begin() + sizeof header);
  std::copy(parts->d.begin(), parts->d.end(), blob.begin() + sizeof header + parts->point.size());
  wipe(parts->d);
  BCRYPT_KEY_HANDLE raw = nullptr;
  const NTSTATUS status =
      BCryptImportKeyPair(provider->get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, &raw, blob.data(),
                          static_cast<ULONG>(blob.size()), 0);
  // Wiped before the status is looked at, so a failed import leaves no scalar in this buffer
  // either.
  wipe(blob);
  if (!BCRYPT_SUCCESS(status)) return fail(cng_failure("not a P-256 key", status));
  SigningKey key(std::make_unique<SigningKey::Handle>(std::move(*provider), KeyPtr(raw)));

  // A scalar that doesn't belong to the point would sign what nobody can
  // verify: prove the pair once before it is used.
  const std::string_view probe = "orvan-sign key check";
  Result<RawSignature> signature = sign_raw(key, probe);
  const auto digest = os::sha256(probe);
  // Verification uses the point from the file, not one exported from CNG. A file joining one key's
  // scalar to another key's point passes the curve check, since that point is valid by itself, but
  // fails here.
  if (!signature || !digest ||
      !os::verify_p256_sha256(std::span<const std::uint8_t, 64>(parts->point), *digest, *signature))
    return fail("the key's scalar and public point don't match");
  return key;
}

Status save_signing_key(const SigningKey& key, const std::filesystem::path& pem_file) {
  Result<KeyParts> parts = key_parts(key.handle().key.get());
  if (!parts) return fail(parts.error());
  // From here on pem holds the private key as text, so each way out below wipes it first.
  std::string pem = sec1_pem(*parts);
  wipe(parts->d);

  // Full access for this user and nobody else, nothing inherited from the folder.
  Result<std::wstring> user = current_user_sid();
  if (!user) {
    wipe(pem);
    return fail(pem_file.string() + ": " + user.error());
  }
  // D:P is an access list protected from inheritance, and its one entry allows (A) full file
  // access (FA) to the user's SID. Windows denies whoever such a list doesn't name.
  const std::wstring sddl = L"D:P(A;;FA;;;" + *user + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    wipe(pem);
    return fail(pem_file.string() + ": " + os::os_error_text(os::last_error_code()));
  }
  const os::Win32Owned<HLOCAL, LocalFree> owned_descriptor(descriptor);
  // Passing the descriptor at creation means the file never exists with wider access. FALSE keeps
  // child processes from inheriting the handle.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // CREATE_NEW: an existing file is never overwritten.
  os::OwnedFileHandle file(CreateFileW(pem_file.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    wipe(pem);
    return fail(pem_file.string() + ": " + os::os_error_text(os::last_error_code()));
  }
  DWORD written = 0;
  // A short write counts as failure, and the flush has to succeed too before the key is reported
  // as saved.
  const bool ok =
      WriteFile(file.get(), pem.data(), static_cast<DWORD>(pem.size()), &written, nullptr) &&
      written == pem.size() && FlushFileBuffers(file.get());
  // Read at once, before another call can replace the thread's last error.
  const DWORD error = GetLastError();
  wipe(pem);
  if (!ok) return fail(pem_file.string() + ": " + os::os_error_text(static_cast<long>(error)));
  // Ownership is released so that the result of closing can be checked; the owner's destructor
  // would have no way to report it.
  if (!CloseHandle(file.release()))
    return fail(pem_file.string() + ": " + os::os_error_text(os::last_error_code()));
  return {};
}

Result<std::string> public_key_text(const SigningKey& key) {
  Result<std::vector<UCHAR>> blob = export_blob(key.handle().key.get(), BCRYPT_ECCPUBLIC_BLOB);
  if (!blob) return fail(blob.error());
  const std::size_t header = sizeof(BCRYPT_ECCKEY_BLOB);
  // The public blob is the 8-byte header and the 64 bytes of X and Y. Only the latter are encoded,
  // which gives 88 base64 characters.
  if (blob->size() != header + 2 * kCoordinateSize) return fail("unexpected public key blob");
  return encode_base64(std::span(*blob).subspan(header));
}

Result<RawSignature> sign_raw(const SigningKey& key, std::string_view text) {
  const std::optional<os::Sha256Digest> hashed = os::sha256(text);
  if (!hashed) return fail("can't compute the SHA-256 of the text");
  // BCryptSignHash takes a non-const pointer to the hash, so it gets a mutable copy.
  os::Sha256Digest digest = *hashed;
  RawSignature raw{};
  ULONG size = 0;
  // CNG writes r || s, each 32 bytes big-endian: the manifests' form already.
  if (NTSTATUS status = BCryptSignHash(key.handle().key.get(), nullptr, digest.data(),
                                       static_cast<ULONG>(digest.size()), raw.data(),
                                       static_cast<ULONG>(raw.size()), &size, 0);
      !BCRYPT_SUCCESS(status) || size != raw.size())
    return fail(cng_failure("can't sign", status));
  return raw;
}

}  // namespace orvan
