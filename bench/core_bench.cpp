// Hot spots of one update check and one download: digests, signature checks,
// strict JSON reading and the registry stand-in's parser.
#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <array>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "orvan-sign/signing.hpp"
#include "os/crypto/crypto.hpp"
#include "os/registry/reg_file.hpp"
#include "release/base64.hpp"
#include "release/signature.hpp"

namespace orvan {
namespace {

// Digests through the crypto seam beside OpenSSL's one-shot digest of the same bytes.
void BM_Sha256Seam(benchmark::State& state) {
  const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(os::sha256(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256Seam)->Arg(1 << 10)->Arg(64 << 20);

void BM_Sha256Raw(benchmark::State& state) {
  const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  for (auto _ : state) {
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256Raw)->Arg(1 << 10)->Arg(64 << 20);

void BM_Sha256Hex(benchmark::State& state) {
  const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(os::sha256_hex(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256Hex)->Arg(64);

// One signed manifest text, its signature block and the pinned key, shared by
// the checks below so that ours and the raw one verify the same input.
struct SignedSample {
  std::string pinned;
  std::string text = "schema orvan-browser-windows-release/1\nversion 1.4.0\n";
  Json document;

  SignedSample() {
    auto key = generate_signing_key().value();
    pinned = public_key_text(key).value();
    document = Json{{"signature", signature_block(key, text).value()}};
  }
};

const SignedSample& signed_sample() {
  static const SignedSample sample;
  return sample;
}

// The pinned key made once, as the program makes it at start-up.
void BM_VerifySigned(benchmark::State& state) {
  const SignedSample& sample = signed_sample();
  const PinnedKey pinned(sample.pinned);
  for (auto _ : state)
    benchmark::DoNotOptimize(verify_signed(sample.document, sample.text, pinned));
}
BENCHMARK(BM_VerifySigned);

// The key imported and checked again for every signature: what each check
// cost before the key was kept.
void BM_VerifySignedKeyEachTime(benchmark::State& state) {
  const SignedSample& sample = signed_sample();
  for (auto _ : state)
    benchmark::DoNotOptimize(verify_signed(sample.document, sample.text, PinnedKey(sample.pinned)));
}
BENCHMARK(BM_VerifySignedKeyEachTime);

// What a program on OpenSSL alone does per signature: the key imported once,
// then digest and verify of the same text and signature.
void BM_VerifyRaw(benchmark::State& state) {
  const SignedSample& sample = signed_sample();
  std::vector<std::uint8_t> point = decode_base64(sample.pinned).value();
  point.insert(point.begin(), 0x04);
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY_CTX* import = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(import);
  EVP_PKEY_fromdata(import, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(import);

  const auto rs =
      decode_base64(json_string_member(sample.document["signature"], "value").value()).value();
  ECDSA_SIG* sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, BN_bin2bn(rs.data(), 32, nullptr), BN_bin2bn(rs.data() + 32, 32, nullptr));
  unsigned char* der = nullptr;
  const int der_size = i2d_ECDSA_SIG(sig, &der);
  ECDSA_SIG_free(sig);

  for (auto _ : state) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key);
    const int ok = EVP_DigestVerify(ctx, der, static_cast<std::size_t>(der_size),
                                    reinterpret_cast<const unsigned char*>(sample.text.data()),
                                    sample.text.size());
    EVP_MD_CTX_free(ctx);
    if (ok != 1) state.SkipWithError("the raw check failed");
  }
  OPENSSL_free(der);
  EVP_PKEY_free(key);
}
BENCHMARK(BM_VerifyRaw);

void BM_ParseJson(benchmark::State& state) {
  Json items = Json::array();
  for (int i = 0; i < state.range(0); ++i)
    items.push_back(Json{{"id", "app-" + std::to_string(i)}, {"release", {{"version", "1.2.3"}}}});
  const std::string text = write_json(Json{{"items", items}}).value();
  for (auto _ : state) benchmark::DoNotOptimize(parse_json(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseJson)->Arg(10)->Arg(10000);

void BM_ParseRegFile(benchmark::State& state) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
  for (int i = 0; i < state.range(0); ++i) {
    text += "[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App" +
            std::to_string(i) + "]\r\n\"DisplayName\"=\"App " + std::to_string(i) +
            "\"\r\n\"DisplayVersion\"=\"1.0.0\"\r\n\r\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(os::parse_reg_file(text));
}
BENCHMARK(BM_ParseRegFile)->Arg(10)->Arg(1000);

// Sibling keys in reverse order: each lands first among its siblings, so
// the cost shows whether adding a key grows with the keys already there.
void BM_ParseRegFileReverseSiblings(benchmark::State& state) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
  for (int i = static_cast<int>(state.range(0)); i > 0; --i)
    text += "[HKEY_CURRENT_USER\\Uninstall\\App" + std::to_string(1'000'000 + i) + "]\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(os::parse_reg_file(text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseRegFileReverseSiblings)->Arg(10'000)->Arg(80'000)->Complexity();

}  // namespace
}  // namespace orvan
