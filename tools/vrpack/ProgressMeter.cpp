#include "ProgressMeter.h"

#include <cstdio>
#include <iterator>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {
// Often enough to look alive, seldom enough to cost nothing beside the copying.
constexpr auto kRedraw = std::chrono::milliseconds(100);
}  // namespace

ProgressMeter::ProgressMeter(std::ostream& out, bool enabled, std::string what, uint64_t totalBytes, size_t totalFiles)
    : m_out(out), m_enabled(enabled), m_what(std::move(what)), m_totalBytes(totalBytes), m_totalFiles(totalFiles) {}

ProgressMeter::~ProgressMeter() { Clear(); }

void ProgressMeter::Update(uint64_t bytes, size_t files) {
    if (!m_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    // Also after a clear: a line printed between two redraws must not make them come faster.
    if (m_drawn && now - m_last < kRedraw) return;
    m_last = now;
    m_drawn = true;
    std::string line = m_what;
    line += ": ";
    line += Amount(bytes, m_totalBytes);
    line += ", ";
    line += std::to_string(files);
    line += " of ";
    line += std::to_string(m_totalFiles);
    line += m_totalFiles == 1 ? " file" : " files";
    // Padded over a longer line drawn before, as the redraw only returns to the start of the line.
    const size_t length = line.size();
    if (length < m_shownLength) line.append(m_shownLength - length, ' ');
    m_out << '\r' << line << std::flush;
    m_shownLength = length;
    m_shown = true;
}

void ProgressMeter::Clear() {
    if (!m_shown) return;
    m_out << '\r' << std::string(m_shownLength, ' ') << '\r' << std::flush;
    m_shown = false;
    m_shownLength = 0;
}

bool ProgressMeter::ErrorIsTerminal() {
#ifdef _WIN32
    // A console, not merely a character device: NUL counts as one for _isatty.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

std::string ProgressMeter::Amount(uint64_t bytes, uint64_t total) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (total < 1024) return std::to_string(bytes) + " of " + std::to_string(total) + " bytes";
    double scale = 1024;
    size_t unit = 0;
    while (unit + 1 < std::size(kUnits) && total >= scale * 1024) {
        scale *= 1024;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.1f of %.1f %s", static_cast<double>(bytes) / scale,
                  static_cast<double>(total) / scale, kUnits[unit]);
    return text;
}
