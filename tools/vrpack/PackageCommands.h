#pragma once
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "AnsiCodePage.h"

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

private:
    std::ostream& m_out;
    std::ostream& m_err;
    AnsiCodePage m_codePage;
};
