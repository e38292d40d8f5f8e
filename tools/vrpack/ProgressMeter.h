#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

// One line of progress (bytes and files) for a person at a terminal, redrawn
// in place and erased when the work ends, so that it never lands in a log.
class ProgressMeter {
public:
    // Shows nothing unless enabled; what names the work ("building").
    ProgressMeter(std::ostream& out, bool enabled, std::string what, uint64_t totalBytes, size_t totalFiles);
    ~ProgressMeter();
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    // Cheap when called often: the line is redrawn a few times a second.
    void Update(uint64_t bytes, size_t files);
    // Erases the line; what follows starts at the beginning of it.
    void Clear();

    // Standard error is a terminal or console a person watches.
    static bool ErrorIsTerminal();
    // "37.5 of 120.0 MiB": both in the unit that suits the total.
    static std::string Amount(uint64_t bytes, uint64_t total);

private:
    std::ostream& m_out;
    bool m_enabled;
    std::string m_what;
    uint64_t m_totalBytes;
    size_t m_totalFiles;
    size_t m_shownLength = 0;
    bool m_shown = false;  // on the screen now
    bool m_drawn = false;  // ever
    std::chrono::steady_clock::time_point m_last;
};
