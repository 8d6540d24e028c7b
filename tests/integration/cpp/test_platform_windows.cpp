// The integration tests' platform part under Wine: the release service runs
// on the Linux side, started by the service broker that CTest wraps around
// each test program (tests/integration/service_broker.py). A service lives as
// long as the connection that asked for it.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "release_service.hpp"
#include "test_platform.hpp"

namespace orvan::itest {
namespace {

// Wine's own call for the Linux path of a Windows one.
std::string linux_path(const std::filesystem::path& path) {
  using Convert = char*(CDECL*)(const wchar_t*);
  const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return {};
  char* unix_path = convert(std::filesystem::absolute(path).c_str());
  if (unix_path == nullptr) return {};
  std::string text(unix_path);
  HeapFree(GetProcessHeap(), 0, unix_path);
  return text;
}

class Winsock {
 public:
  Winsock() { started_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
  ~Winsock() {
    if (started_) WSACleanup();
  }
  bool started() const { return started_; }

 private:
  WSADATA data_{};
  bool started_ = false;
};

class BrokeredService final : public ServiceProcess {
 public:
  ~BrokeredService() override {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }

  bool ask(const ReleaseServiceOptions& options, std::string& error) {
    const char* broker = std::getenv("ORVAN_SERVICE_BROKER");
    if (broker == nullptr || !winsock_.started()) {
      error = "no service broker (ORVAN_SERVICE_BROKER) for this test program";
      return false;
    }
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(broker)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ == INVALID_SOCKET ||
        connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      error = "the service broker does not accept connections";
      return false;
    }
    const std::string root = linux_path(options.root);
    if (root.empty()) {
      error = "no Linux path for " + options.root.string();
      return false;
    }
    const std::string request = nlohmann::json{{"root", root},
                                               {"port", options.port},
                                               {"cert", options.cert},
                                               {"args", options.extra_args}}
                                    .dump() +
                                "\n";
    if (send(socket_, request.data(), static_cast<int>(request.size()), 0) !=
        static_cast<int>(request.size())) {
      error = "the service broker took no request";
      return false;
    }
    return true;
  }

  // The broker answers once the service accepts connections.
  int wait_until_listening(std::string& error) override {
    std::string line;
    char c = 0;
    while (recv(socket_, &c, 1, 0) == 1 && c != '\n') line += c;
    const int port = listening_port(line);
    if (port == 0) error = "the release service did not start: '" + line + "'";
    return port;
  }

 private:
  Winsock winsock_;
  SOCKET socket_ = INVALID_SOCKET;
};

}  // namespace

std::unique_ptr<ServiceProcess> start_service_process(const ReleaseServiceOptions& options,
                                                      std::string& error) {
  auto process = std::make_unique<BrokeredService>();
  if (!process->ask(options, error)) return nullptr;
  return process;
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_environment_variable(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}

// An empty value removes the variable.
void unset_environment_variable(const std::string& name) { _putenv_s(name.c_str(), ""); }

// WinHTTP announces persistent connections on every request; the session
// they would live in ends with the request.
// The current user's "Root" store, which WinHTTP and the default chain engine
// trust; the certificate is taken out again when the result goes.
std::shared_ptr<void> trust_system_wide(const std::filesystem::path& ca_pem) {
  const std::string pem = read_text_file(ca_pem);
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr))
    return nullptr;
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &size, nullptr, nullptr))
    return nullptr;
  HCERTSTORE root =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (root == nullptr) return nullptr;
  PCCERT_CONTEXT added = nullptr;
  if (!CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                        CERT_STORE_ADD_REPLACE_EXISTING, &added)) {
    CertCloseStore(root, 0);
    return nullptr;
  }
  return std::shared_ptr<void>(root, [added](void* store) {
    CertDeleteCertificateFromStore(added);  // frees `added` too
    CertCloseStore(static_cast<HCERTSTORE>(store), 0);
  });
}

std::string connection_refused_text() {
  return "(os error 12029)";
}  // ERROR_WINHTTP_CANNOT_CONNECT
std::string connection_reset_text() {
  return "Connection reset by peer. (os error 10054)";
}  // WSAECONNRESET

bool ends_unframed_body_at_tls_close() { return false; }
bool notices_tls_close_mid_body() { return false; }
bool refuses_malformed_chunks() { return false; }

}  // namespace orvan::itest
