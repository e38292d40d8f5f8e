#pragma once
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "AnsiCodePage.h"
#include "PackRecordWalker.h"
#include "PackTrailer.h"

// The three commands of vrpack; each returns the process exit code and
// writes its report to out and its complaints to err.
class PackageCommands {
public:
    PackageCommands(std::ostream& out, std::ostream& err, AnsiCodePage codePage)
        : m_out(out), m_err(err), m_codePage(codePage) {}

    int Build(const std::filesystem::path& head, const std::filesystem::path& output,
              const std::vector<std::filesystem::path>& files);
    int List(const std::filesystem::path& package);
    int Extract(const std::filesystem::path& package, const std::filesystem::path& folder);

    static std::string Utf8(const std::filesystem::path& path);

    // The name as the package stores it (ansi), or why it cannot be stored.
    const char* StoredName(const std::string& utf8, std::string& ansi) const;

private:
    // Why a stored name cannot be extracted here, or nullptr; utf8 gets the decoded name.
    const char* NameProblem(const std::string& ansi, std::string& utf8) const;
    // Says what is wrong when the walk did not end where a sound package ends it.
    bool ReportDamagedEnd(const PackRecordWalker& walker, const PackTrailer& trailer);

    std::ostream& m_out;
    std::ostream& m_err;
    AnsiCodePage m_codePage;
};
