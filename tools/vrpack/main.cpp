#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "PackageCommands.h"

namespace fs = std::filesystem;

namespace {
const char kUsage[] =
    "usage:\n"
    "  vrpack build --head VRUnPackFile.exe -o PACKAGE [--codepage N] FILE...\n"
    "  vrpack list [--codepage N] PACKAGE\n"
    "  vrpack extract [--codepage N] PACKAGE FOLDER\n"
    "Names are stored in the ANSI code page N of the target systems (1252 by default).\n";

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

int Usage(const std::string& complaint) {
    std::cerr << "vrpack: " << complaint << "\n" << kUsage;
    return 2;
}

int Main(const std::vector<std::string>& args) {
    if (args.empty()) return Usage("no command");
    const std::string command = args[0];
    std::string head, output;
    unsigned codePage = 1252;
    std::vector<fs::path> rest;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--head" && hasValue)
            head = args[++i];
        else if ((a == "-o" || a == "--output") && hasValue)
            output = args[++i];
        else if (a == "--codepage" && hasValue) {
            char* end = nullptr;
            codePage = static_cast<unsigned>(std::strtoul(args[++i].c_str(), &end, 10));
            if (!end || *end || codePage == 0) return Usage("bad code page " + args[i]);
        } else if (a == "--") {
            for (++i; i < args.size(); ++i) rest.push_back(PathOf(args[i]));
        } else if (a.size() > 1 && a[0] == '-')
            return Usage("unknown option " + a);
        else
            rest.push_back(PathOf(a));
    }
    PackageCommands commands(std::cout, std::cerr, AnsiCodePage(codePage));
    if (command == "build") {
        if (head.empty() || output.empty() || rest.empty()) return Usage("build needs --head, -o and files");
        return commands.Build(PathOf(head), PathOf(output), rest);
    }
    if (command == "list" && rest.size() == 1) return commands.List(rest[0]);
    if (command == "extract" && rest.size() == 2) return commands.Extract(rest[0], rest[1]);
    return Usage("bad command line");
}
}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::u16string wide(reinterpret_cast<const char16_t*>(argv[i]));
        args.push_back(Utf16ToUtf8(wide));
    }
    return Main(args);
}
#else
int main(int argc, char** argv) { return Main(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
