// The 64 MiB download + verify + stage through update_download.
//
//   orvan-download-bench prepare ROOT KEY_PEM
//       writes a signed shell release with a 64 MiB installer under ROOT and
//       prints the public key text
//   orvan-download-bench run ORIGIN ROOTS_PEM PUBLIC_KEY STAGING_FOLDER RUNS
//       downloads it RUNS times; one line per run: "seconds peak_rss_growth_bytes",
//       the growth being the peak resident memory above what the process held
//       before its first download.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/config.hpp"
#include "base/app_ids.hpp"
#include "install/download.hpp"
#include "orvan-sign/signing.hpp"
#include "os/crypto/crypto.hpp"
#include "release/client.hpp"
#include "release/manifests.hpp"

namespace {

// The kernel keeps this as a high-water mark, so it never falls when memory is freed. Linux
// reports it in KiB, hence the factor of 1024.
long peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

// A file that can't be opened yields an empty string, not an error.
std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates missing parent folders first and replaces an existing file, so prepare can be repeated
// on the same root.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Bytes that don't compress, the same every time.
std::string installer_bytes(std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  // The xorshift steps below need a non-zero start: from zero, every later state would be zero
  // too.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  while (bytes.size() < size) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    // Each round adds the eight bytes of the state, and the last round only what is still missing:
    // a size of 20 is filled as 8, 8 and 4.
    bytes.append(reinterpret_cast<const char*>(&state),
                 std::min<std::size_t>(8, size - bytes.size()));
  }
  return bytes;
}

// The manifest's hash and length come from the same string that is written as the installer, so
// the two agree. Returns the process's exit status.
int prepare(const std::filesystem::path& root, const char* key_file) {
  using namespace orvan;
  auto key = load_signing_key(key_file);
  // The comma operator prints the error, then makes 1 the returned value.
  if (!key) return std::fprintf(stderr, "%s\n", key.error().c_str()), 1;
  const std::string file = "OrvanShellSetup-9.0.0.exe";
  const std::string bytes = installer_bytes(64u << 20);
  const Json params{
      {"id", "orvan-shell-windows"}, {"name", "Orvan Shell"}, {"platform", "windows"},
      {"version", "9.0.0"},          {"file", file},          {"sha256", os::sha256_hex(bytes)},
      {"bytes", bytes.size()}};
  auto manifest = signed_release(*key, kShellReleaseSchema, params);
  if (!manifest) return std::fprintf(stderr, "%s\n", manifest.error().c_str()), 1;
  write_file(root / "downloads" / "orvan-shell" / "release.json", write_json(*manifest).value());
  write_file(root / "downloads" / "orvan-shell" / file, bytes);
  std::printf("%s\n", public_key_text(*key).value().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvan;
  if (argc == 4 && std::string(argv[1]) == "prepare") return prepare(argv[2], argv[3]);
  if (argc != 7 || std::string(argv[1]) != "run") {
    std::fprintf(
        stderr,
        "usage: orvan-download-bench prepare ROOT KEY_PEM\n"
        "       orvan-download-bench run ORIGIN ROOTS_PEM PUBLIC_KEY STAGING_FOLDER RUNS\n");
    return 2;
  }
  // Drops the program name, so that argv[1] is ORIGIN and argv[5] is RUNS.
  ++argv;
  const os::HttpSettings agent = agent_config(kShellVersion, read_text(argv[2]));
  const ReleaseContext release{.origin = argv[1],
                               .publisher_key = std::string(argv[3]),
                               .fetch_json = make_fetch_json(agent)};
  const std::filesystem::path staging = argv[4];
  const int runs = std::atoi(argv[5]);
  // Must be read before the loop: once a download has raised the peak, its growth could no longer
  // be told apart.
  const long baseline = peak_rss_bytes();
  for (int run = 0; run < runs; ++run) {
    StagingSlot slot;
    // The lambdas hold references to agent and staging, which must therefore outlive every run;
    // both are declared outside the loop.
    const DownloadContext context{
        .release = release,
        .build_version = "0.1.0",
        .browser_base_version = [] { return std::string("0.0.0"); },
        .http_agent = [&agent] { return http_agent(agent); },
        .local_data_dir = [&staging]() -> Result<std::filesystem::path> { return staging; },
        .temporary_folder = staging,
    };
    // Started after the context is built, so the time covers update_download alone.
    const auto start = std::chrono::steady_clock::now();
    auto result = update_download(context, kShellId, slot);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!result) {
      std::fprintf(stderr, "download failed: %s\n", result.error().c_str());
      return 1;
    }
    // The growth is cumulative over the runs: if the first lifts the peak from 20 to 90 MiB and
    // the second needs less, both lines show 70 MiB, in bytes.
    std::printf("%.4f %ld\n", took.count(), peak_rss_bytes() - baseline);
    // Standard output is block-buffered into a pipe, so without this a reader would not see each
    // line as its run ends.
    std::fflush(stdout);
  }
  return 0;
}
