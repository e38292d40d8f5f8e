/*
 * Turns the command line into one call of a command and its exit status. Main answers requests for
 * help and for its own version, checks the command word, then sorts the other arguments into an
 * Options value, with the plain ones in rest. The command starts only after these checks, so a bad
 * command line ends with status 2 before a command runs. Arguments are handled as UTF-8: wmain
 * converts to it on Windows, and PathOf and Wide convert from it where a path or wide text is
 * needed.
 */
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "NotesCommand.h"
#include "PackageCommands.h"
#include "ProgressMeter.h"
#include "Utf8Text.h"

namespace fs = std::filesystem;

namespace {
const char kSynopsis[] =
    "usage: vrpack build --head VRUnPackFile.exe -o PACKAGE [--codepage N] FILE...\n"
    "       vrpack list [--codepage N] PACKAGE\n"
    "       vrpack verify [--codepage N] [--signed] PACKAGE\n"
    "       vrpack extract [--codepage N] PACKAGE FOLDER\n"
    "       vrpack notes NOTES.xml --platform NAME [--version A.B.C.D [--page OUT]]\n"
    "       vrpack --help | --version\n";

// Begins with a blank line because it is printed straight after kSynopsis.
const char kHelp[] =
    "\n"
    "Builds, lists, checks and extracts the installer packages of Veltrana Orvane:\n"
    "the VRUnPackFile head with the files appended to it.\n"
    "\n"
    "  build    writes PACKAGE: the unsigned head, then each FILE under its bare\n"
    "           name. One FILE should be run.bat, which the head runs. Names that\n"
    "           Windows could not create are refused, and then nothing is written.\n"
    "  list     shows the certificate table, the trailer and every record as the\n"
    "           head reads them.\n"
    "  verify   checks that the head would install PACKAGE as built: the trailer,\n"
    "           every record and its data, the names, no two files under one name,\n"
    "           run.bat, and the certificate table. After signing, --signed also\n"
    "           requires the certificate table.\n"
    "  extract  writes the packed files into FOLDER without running anything.\n"
    "  notes    checks a release-notes document before it is published, reading\n"
    "           it by the updater's rules: the entries of the platform's notes,\n"
    "           those the updater drops and why, and the versions no entry covers\n"
    "           or two cover; with --version, the notes that machine is shown.\n"
    "\n"
    "  --head FILE           the unsigned VRUnPackFile.exe that build starts from\n"
    "  -o, --output PACKAGE  the package that build writes\n"
    "  --codepage N          the ANSI code page of the target systems, in which\n"
    "                        the names are stored (1252 by default)\n"
    "  --signed              verify: the package must be signed\n"
    "  --platform NAME       notes: the updater's platform name, the project's code\n"
    "  --version A.B.C.D     notes: the version of the machine (the updater\n"
    "                        service's Version); before any command, vrpack's own\n"
    "  --page OUT            notes: writes the page the updater would write\n"
    "  -h, --help, help      this text\n"
    "\n"
    "Exit status: 0 done; 1 the command failed, or the package is damaged or\n"
    "would not install, or the updater would show an empty page for the notes\n"
    "(the reasons are on standard error); 2 a bad command line.\n"
    "On a terminal, build and extract show their progress on standard error.\n";

// The char8_t string makes the path constructor read UTF-8; from a plain std::string, Windows
// would take the bytes in its ANSI code page.
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// Returns the exit status for a bad command line, so that a caller can report and leave in one
// statement.
int Usage(const std::string& complaint) {
    std::cerr << "vrpack: " << complaint << "\n" << kSynopsis << "Run vrpack --help for more.\n";
    return 2;
}

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }

// platformGiven, versionGiven and pageGiven tell an absent option from one with an empty value:
// "--page=" leaves page empty but sets pageGiven, and Notes then asks for a file name.
struct Options {
    std::string head, output;
    unsigned codePage = 1252;
    bool codePageGiven = false;
    bool requireSignature = false;
    std::string platform, version, page;
    bool platformGiven = false, versionGiven = false, pageGiven = false;
    std::vector<fs::path> rest;
};

// The options each command takes, after its name.
bool Takes(const std::string& command, const std::string& option) {
    // Main asks only after it has checked the command and the option's spelling, and -o has become
    // --output by then, so the short form needs no entry here.
    if (option == "--platform" || option == "--version" || option == "--page") return command == "notes";
    if (option == "--codepage") return command != "notes";
    if (option == "--head" || option == "--output") return command == "build";
    if (option == "--signed") return command == "verify";
    return false;
}

std::wstring Wide(const std::string& utf8) { return Utf8Text::Decode(utf8).text; }

// Checks what the option loop cannot see, namely which options need each other, and only then runs
// the command.
int Notes(const Options& o) {
    if (o.rest.size() != 1) return Usage("notes needs one NOTES.xml");
    if (!o.platformGiven) return Usage("notes needs --platform NAME");
    if (o.platform.empty()) return Usage("--platform needs a name");
    std::optional<VersionNumber> version;
    if (o.versionGiven) {
        // The optional is filled even by a bad version; its valid member tells whether the text
        // could be parsed.
        version = ParseVersionNumber(Wide(o.version));
        if (!version->valid) return Usage("bad version " + o.version + ": four numbers joined by dots, as 2.1.0.0");
    }
    // An empty version can only mean that the option is absent, since a bad one has already
    // returned.
    if (o.pageGiven && !version) return Usage("--page needs --version: the page holds the notes of one version");
    if (o.pageGiven && o.page.empty()) return Usage("--page needs a file name");
    std::optional<fs::path> page;
    if (o.pageGiven) page = PathOf(o.page);
    NotesCommand notes(std::cout, std::cerr);
    // Running out of memory becomes an ordinary failure with status 1; other exceptions pass
    // through.
    try {
        return notes.Run(o.rest[0], Wide(o.platform), version, page);
    } catch (const std::bad_alloc&) {
        std::cerr << "vrpack: not enough memory to read " << PackageCommands::Utf8(o.rest[0]) << "\n";
        return 1;
    }
}

int Main(const std::vector<std::string>& args) {
    // Help wins wherever it stands, even in an otherwise bad command line or as the value of an
    // option: "build --head --help" prints the help. Only "--" ends the search, so a file named -h
    // has to come after it.
    for (const auto& a : args) {
        if (a == "--") break;
        if (IsHelp(a)) {
            std::cout << kSynopsis << kHelp;
            return 0;
        }
    }
    // Has to precede the uses of args[0] below.
    if (args.empty()) return Usage("no command given");
    // Only before a command: after notes, --version is the machine's.
    if (args[0] == "--version") {
        if (args.size() > 1) return Usage("--version takes nothing after it");
        std::cout << "vrpack " << VRPACK_VERSION << "\n";
        return 0;
    }
    const std::string& command = args[0];
    if (command == "help") {
        std::cout << kSynopsis << kHelp;
        return 0;
    }
    if (command != "build" && command != "list" && command != "verify" && command != "extract" && command != "notes")
        return Usage((command[0] == '-' ? "unknown option " : "unknown command ") + command);

    Options o;
    // The body moves i as well, past a value given as a separate argument and through everything
    // after "--".
    for (size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i], value;
        bool hasValue = false;
        if (a == "--") {
            for (++i; i < args.size(); ++i) o.rest.push_back(PathOf(args[i]));
            break;
        }
        // An empty argument and a lone "-" count as plain arguments, not as options.
        if (a.size() < 2 || a[0] != '-') {
            o.rest.push_back(PathOf(a));
            continue;
        }
        // Only the exact form is translated: "-oPACKAGE" and "-o=PACKAGE" end as unknown options.
        if (a == "-o") a = "--output";
        // Splits at the first equals sign, so "--head=a=b" gives the value "a=b". hasValue is kept
        // apart from value because "--head=" gives an empty value and must not swallow the next
        // argument.
        if (const auto eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
            hasValue = true;
        }
        // A misspelt option and one that belongs to another command get different complaints. This
        // one quotes args[i], as a may have lost its value or its short form.
        if (a != "--head" && a != "--output" && a != "--codepage" && a != "--signed" && a != "--platform" &&
            a != "--version" && a != "--page")
            return Usage("unknown option " + args[i]);
        if (!Takes(command, a)) return Usage(command + " takes no " + a);
        if (a == "--signed") {
            if (hasValue) return Usage("--signed takes no value");
            o.requireSignature = true;
            continue;
        }
        // The next argument is taken whatever it looks like: "--head --signed" sets head to
        // "--signed".
        if (!hasValue) {
            if (i + 1 >= args.size()) return Usage(a + " needs a value");
            value = args[++i];
        }
        if (a == "--platform") {
            if (o.platformGiven) return Usage("--platform given twice");
            o.platform = value, o.platformGiven = true;
        } else if (a == "--version") {
            if (o.versionGiven) return Usage("--version given twice");
            o.version = value, o.versionGiven = true;
        } else if (a == "--page") {
            if (o.pageGiven) return Usage("--page given twice");
            o.page = value, o.pageGiven = true;
        } else if (a == "--head") {
            // Unlike the notes options above, a repeated --head, --output or --codepage replaces
            // the earlier value.
            o.head = value;
        } else if (a == "--output") {
            o.output = value;
        } else {
            // end must reach the terminator, so "1252x" is refused; "abc" is too, as no digit is
            // read and end stays at its start.
            char* end = nullptr;
            o.codePage = static_cast<unsigned>(std::strtoul(value.c_str(), &end, 10));
            if (value.empty() || !end || *end || o.codePage == 0) return Usage("bad code page " + value);
        }
    }

    // Leaves before the package commands are set up, since notes takes no code page.
    if (command == "notes") return Notes(o);

    PackageCommands commands(std::cout, std::cerr, AnsiCodePage(o.codePage), ProgressMeter::ErrorIsTerminal());
    if (command == "build") {
        if (o.head.empty()) return Usage("build needs --head VRUnPackFile.exe");
        if (o.output.empty()) return Usage("build needs -o PACKAGE");
        if (o.rest.empty()) return Usage("build needs at least one FILE");
        return commands.Build(PathOf(o.head), PathOf(o.output), o.rest);
    }
    if (command == "extract") {
        if (o.rest.size() != 2) return Usage("extract needs PACKAGE and FOLDER");
        return commands.Extract(o.rest[0], o.rest[1]);
    }
    // Only list and verify get here, and both take a single package.
    if (o.rest.size() != 1) return Usage(command + " needs one PACKAGE");
    return command == "list" ? commands.List(o.rest[0]) : commands.Verify(o.rest[0], o.requireSignature);
}
}  // namespace

#ifdef _WIN32
// wchar_t is a UTF-16 unit on Windows, which lets each argument be viewed as char16_t and
// converted, so Main sees the same form on both systems.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::u16string wide(reinterpret_cast<const char16_t*>(argv[i]));
        args.push_back(Utf16ToUtf8(wide));
    }
    return Main(args);
}
#else
// The bytes are passed on unconverted, without the program's name.
int main(int argc, char** argv) { return Main(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
