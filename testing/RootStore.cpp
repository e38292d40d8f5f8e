// Puts the tests' throw-away CA into the machine's Root store of the Wine
// prefix it runs in (and takes it out again), so that WinHTTP trusts the
// loopback server there and nowhere else.
//   RootStore.exe add|remove|has < CERTIFICATE.pem
// Exit code 0: done (has: the certificate is there), 1: has: it is not there,
// 2: bad use or bad certificate, 3: the store failed.
#include <windows.h>
// Left out of windows.h by WIN32_LEAN_AND_MEAN.
#include <wincrypt.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

class Store {
public:
    Store()
        : m_h(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                            CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_OPEN_EXISTING_FLAG, L"Root")) {}
    ~Store() {
        if (m_h) CertCloseStore(m_h, 0);
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    HCERTSTORE Get() const { return m_h; }

private:
    HCERTSTORE m_h;
};

class Certificate {
public:
    explicit Certificate(PCCERT_CONTEXT context = nullptr) : m_context(context) {}
    ~Certificate() {
        if (m_context) CertFreeCertificateContext(m_context);
    }
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;
    PCCERT_CONTEXT Get() const { return m_context; }
    // For calls that free the context themselves.
    PCCERT_CONTEXT Detach() {
        PCCERT_CONTEXT context = m_context;
        m_context = nullptr;
        return context;
    }

private:
    PCCERT_CONTEXT m_context;
};

std::string ReadInput() {
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) text.append(buffer, n);
    return text;
}

// The DER bytes of the first PEM certificate in text.
std::vector<BYTE> DerOf(const std::string& text) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr))
        return {};
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &size, nullptr, nullptr))
        return {};
    der.resize(size);
    return der;
}

int Fail(const char* what, int code) {
    std::fprintf(stderr, "RootStore: %s failed, error %lu\n", what, GetLastError());
    return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring action = argc == 2 ? argv[1] : L"";
    if (action != L"add" && action != L"remove" && action != L"has") {
        std::fprintf(stderr, "usage: RootStore.exe add|remove|has < CERTIFICATE.pem\n");
        return 2;
    }
    const std::vector<BYTE> der = DerOf(ReadInput());
    if (der.empty()) return Fail("reading a PEM certificate from the input", 2);
    const Certificate certificate(
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())));
    if (!certificate.Get()) return Fail("CertCreateCertificateContext", 2);

    const Store store;
    if (!store.Get()) return Fail("CertOpenStore (LocalMachine\\Root)", 3);
    if (action == L"add") {
        if (!CertAddEncodedCertificateToStore(store.Get(), X509_ASN_ENCODING, der.data(),
                                              static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
            return Fail("CertAddEncodedCertificateToStore", 3);
        return 0;
    }
    Certificate found(
        CertFindCertificateInStore(store.Get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, certificate.Get(), nullptr));
    if (action == L"has") return found.Get() ? 0 : 1;
    if (!found.Get()) return 0;
    if (!CertDeleteCertificateFromStore(found.Detach())) return Fail("CertDeleteCertificateFromStore", 3);
    // Wine keeps the store alive through the deleted certificate, so closing would not write the change.
    if (!CertControlStore(store.Get(), 0, CERT_STORE_CTRL_COMMIT, nullptr)) return Fail("CertControlStore", 3);
    return 0;
}
