// Uses the delay-loaded system DLLs the way the shell does: the search
// limited to the system folder first, then a call into each. With
// --standard-search it loads them by name with the standard search instead,
// which finds a DLL planted beside the program: that a planted one is found
// at all shows the limited search is what keeps it out.
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <cstdio>
#include <cwchar>
#include <initializer_list>

#include "os/process/dll_search.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wcscmp(argv[1], L"--standard-search") == 0) {
    int found = 0;
    for (const wchar_t* name : {L"winhttp.dll", L"crypt32.dll", L"bcrypt.dll"})
      if (LoadLibraryW(name) != nullptr) ++found;
    std::printf("loaded %d of 3\n", found);
    return found == 3 ? 0 : 1;
  }
  orvan::os::limit_dll_search_to_system_folder();
  HINTERNET session = WinHttpOpen(L"probe", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  const bool http = session != nullptr && WinHttpCloseHandle(session);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  const bool certificates = store != nullptr && CertCloseStore(store, 0);
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  const bool hashes = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(
                          &algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
                      BCRYPT_SUCCESS(BCryptCloseAlgorithmProvider(algorithm, 0));
  std::printf("winhttp %d, crypt32 %d, bcrypt %d\n", http, certificates, hashes);
  return http && certificates && hashes ? 0 : 1;
}
