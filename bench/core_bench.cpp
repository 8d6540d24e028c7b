// Hot spots of one update check and one download: digests, signature checks,
// strict JSON reading and the registry stand-in's parser.
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.hpp"
#include "orvan-sign/signing.hpp"
#include "os/reg_file.hpp"
#include "release/signature.hpp"

namespace orvan {
namespace {

void BM_Sha256Hex(benchmark::State& state) {
  const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(sha256_hex(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256Hex)->Arg(64)->Arg(1 << 20)->Arg(64 << 20);

void BM_VerifySigned(benchmark::State& state) {
  auto key = generate_signing_key().value();
  const std::string pinned = public_key_text(key).value();
  const std::string text = "schema orvan-browser-windows-release/1\nversion 1.4.0\n";
  const Json document{{"signature", signature_block(key, text).value()}};
  for (auto _ : state) benchmark::DoNotOptimize(verify_signed(document, text, pinned));
}
BENCHMARK(BM_VerifySigned);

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
