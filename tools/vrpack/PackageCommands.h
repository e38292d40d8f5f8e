#pragma once
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "AnsiCodePage.h"
#include "PackRecordWalker.h"
#include "PackTrailer.h"

// The commands of vrpack; each returns the process exit code and writes its
// report to out and its complaints to err. With showProgress, build and
// extract also draw their progress on err (meant for a terminal).
class PackageCommands {
public:
    PackageCommands(std::ostream& out, std::ostream& err, AnsiCodePage codePage, bool showProgress = false)
        : m_out(out), m_err(err), m_codePage(codePage), m_showProgress(showProgress) {}

    int Build(const std::filesystem::path& head, const std::filesystem::path& output,
              const std::vector<std::filesystem::path>& files);
    int List(const std::filesystem::path& package);
    int Extract(const std::filesystem::path& package, const std::filesystem::path& folder);
    // 0 when the head would install the package as built, else 1 with the reasons.
    int Verify(const std::filesystem::path& package, bool requireSignature);

    static std::string Utf8(const std::filesystem::path& path);
    // "1 file", "2 files".
    static std::string Count(uint64_t n, const char* noun);

    // The name as the package stores it (ansi), or why it cannot be stored.
    const char* StoredName(const std::string& utf8, std::string& ansi) const;

private:
    // Says what is wrong when the walk did not end where a sound package ends it.
    bool ReportDamagedEnd(const PackRecordWalker& walker, const PackTrailer& trailer);

    std::ostream& m_out;
    std::ostream& m_err;
    AnsiCodePage m_codePage;
    bool m_showProgress;
};
