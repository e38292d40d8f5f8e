#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "AnsiCodePage.h"
#include "IByteSource.h"

// Reads a package as the head does and says why the head would not install
// it as it was built: a damaged trailer or record, a record the head skips
// or a later one that replaces it, no run.bat to run, or a certificate table
// that is not where the head and the signature need it.
class PackageVerifier {
public:
    PackageVerifier(IByteSource& source, const AnsiCodePage& codePage) : m_source(source), m_codePage(codePage) {}

    // True when the head would install the package as built; requireSignature
    // also wants the certificate table of a signed package.
    bool Verify(bool requireSignature);
    const std::vector<std::string>& Problems() const { return m_problems; }
    int32_t Files() const { return m_files; }
    int32_t SignSize() const { return m_signSize; }

    // Why the head skips a record of this stored name, or nullptr; utf8 gets the decoded name.
    static const char* NameProblem(const AnsiCodePage& codePage, const std::string& ansi, std::string& utf8);
    static const char* const kNotInCodePage;
    // The key under which Windows takes two names for one file.
    static std::u16string SameFileKey(const AnsiCodePage& codePage, const std::string& ansi);
    // The file carries a program's signatures, not just a security directory.
    static bool IsProgram(IByteSource& source);
    // A stored name for a terminal: quoted, control characters escaped, so a
    // hostile name cannot forge lines or hide its trailing space. Raw: bytes
    // that the code page could not decode, shown as they are stored.
    static std::string Shown(const std::string& text, bool raw);

private:
    void Problem(std::string text) { m_problems.push_back(std::move(text)); }
    // The table that signing added begins where the trailer ends, as the head assumes.
    bool CertificateTableInPlace(uint64_t trailerEnd, uint16_t magic);
    void CheckCertificateTable(uint64_t trailerEnd, bool requireSignature);
    bool ReadData(uint64_t size);
    bool IsFiller(uint64_t offset, uint64_t length);

    IByteSource& m_source;
    AnsiCodePage m_codePage;
    std::vector<std::string> m_problems;
    int32_t m_files = 0;
    int32_t m_signSize = 0;
};
