#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "ServiceText.h"

// What the service reported for one product of a download.
struct ProgressEntry {
    std::wstring product;
    std::wstring text1, text2, text3;  // as ProductBegin gave them; nothing reads them
    uint64_t size = 0;
    uint64_t done = 0;
};

// Per-product progress of a download, by exact product name, and the bytes
// downloaded: the context the service hands to the product callbacks, so it
// knows which product it counts. The service's callback threads change it
// while the download thread may empty it, so every access is under a lock.
class ProgressTable {
public:
    explicit ProgressTable(const ServiceNames& names) : m_names(names) {}
    ProgressTable(const ProgressTable&) = delete;
    ProgressTable& operator=(const ProgressTable&) = delete;

    // How the service names the one product that gets an entry.
    const ServiceNames& Names() const { return m_names; }

    void Clear();
    // Adds an entry unless the product has one already.
    void Begin(const ProgressEntry& entry);
    // Sets done for a known product (null: none); the sum of done over all
    // entries becomes the bytes downloaded, and is returned.
    uint64_t Progress(const wchar_t* product, uint64_t done);
    // The total is not recomputed: it keeps the last progress report's sum.
    void End(const wchar_t* product, uint64_t size);
    // A new download counts from 0; the entries stay until the download clears them.
    void RestartCount() { m_downloaded = 0; }

    size_t Size() const;
    std::optional<ProgressEntry> Find(const std::wstring& product) const;
    // The sum at the last progress report, 0 from a restart until the first.
    const std::atomic<uint64_t>& Downloaded() const { return m_downloaded; }

private:
    const ServiceNames m_names;
    mutable std::mutex m_lock;
    std::map<std::wstring, ProgressEntry> m_entries;
    std::atomic<uint64_t> m_downloaded{0};
};
