#pragma once
#include <compare>
#include <cstdint>
#include <string_view>

// A version as the release notes give their ranges: four dotted parts of 16
// bits each. (The service's versions are read another way, see VersionQuery.)
// Portable: vrpack's notes check reads the ranges with it too.
struct VersionNumber {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t build = 0;
    uint16_t revision = 0;
    int32_t valid = 0;  // the text had the right form (a 32-bit BOOL)

    // Ordered by the four parts only; a malformed text reads as 0.0.0.0.
    friend std::strong_ordering operator<=>(const VersionNumber& a, const VersionNumber& b) {
        if (auto c = a.major <=> b.major; c != 0) return c;
        if (auto c = a.minor <=> b.minor; c != 0) return c;
        if (auto c = a.build <=> b.build; c != 0) return c;
        return a.revision <=> b.revision;
    }
    friend bool operator==(const VersionNumber& a, const VersionNumber& b) { return (a <=> b) == 0; }
};

// Exactly four non-empty parts of the digits 0-9 joined by "."; each part is
// kept modulo 65536. Any other text gives 0.0.0.0, not valid.
VersionNumber ParseVersionNumber(std::wstring_view text) noexcept;
