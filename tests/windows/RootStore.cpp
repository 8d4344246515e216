// rootstore add|remove CERT.der: adds a certificate authority to the machine's trusted root store,
// or removes it again, so that a test can make a server's certificate trusted for a while.
// windows.h defines the types wincrypt.h uses.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> ReadAll(const wchar_t* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Fail(const char* what) {
  std::fprintf(stderr, "rootstore: %s (error 0x%lx)\n", what, GetLastError());
  return 1;
}

int Add(HCERTSTORE store, const std::vector<BYTE>& der) {
  if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                        static_cast<DWORD>(der.size()),
                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
    return Fail("cannot add the certificate");
  return 0;
}

int Remove(HCERTSTORE store, const std::vector<BYTE>& der) {
  PCCERT_CONTEXT wanted =
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  if (!wanted) return Fail("not a DER certificate");
  PCCERT_CONTEXT found =
      CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
  CertFreeCertificateContext(wanted);
  if (!found) return Fail("the certificate is not in the store");
  // Deleting frees the context it is given.
  if (!CertDeleteCertificateFromStore(found)) return Fail("cannot remove the certificate");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring action = argc == 3 ? argv[1] : L"";
  if (action != L"add" && action != L"remove") {
    std::fputs("usage: rootstore add|remove CERT.der\n", stderr);
    return 2;
  }
  const std::vector<BYTE> der = ReadAll(argv[2]);
  if (der.empty()) return Fail("cannot read the certificate file");
  // The registry's store itself, not the system store over it: Wine 8 takes a certificate out of
  // the system store's copy in memory only, and the registry keeps it trusted.
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                   CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  if (!store) return Fail("cannot open the machine's root store");
  const int status = action == L"add" ? Add(store, der) : Remove(store, der);
  CertCloseStore(store, 0);
  return status;
}
