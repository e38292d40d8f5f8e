#pragma once
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "VersionNumber.h"

// vrpack notes: checks a release-notes document before it is published, by
// the updater's own rules. The report goes to out, the reason for an empty
// page to err. Returns 0 when the document is usable (and, for a version,
// at least one note applies), 1 when the updater would show an empty page
// or the command failed.
class NotesCommand {
public:
    NotesCommand(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

    int Run(const std::filesystem::path& document, const std::wstring& platform,
            const std::optional<VersionNumber>& version, const std::optional<std::filesystem::path>& page);

    // "2.0.5.0".
    static std::string Dotted(const VersionNumber& version);

private:
    int Refuse(const std::string& reason);
    bool WritePage(const std::string& bytes);

    std::ostream& m_out;
    std::ostream& m_err;
    std::string m_name;  // the document as named on the command line
    std::optional<std::filesystem::path> m_page;
};
