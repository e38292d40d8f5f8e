#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// What the service reported for one product of a download.
struct ProgressEntry {
    std::wstring product;
    std::wstring text1, text2, text3;  // as ProductBegin gave them; nothing reads them
    uint64_t size = 0;
    uint64_t done = 0;
};

// Per-product progress of a download, by exact product name. The service's
// callback threads change it while the download thread may empty it, so
// every access is under a lock.
class ProgressTable {
public:
    void Clear();
    // Adds an entry unless the product has one already.
    void Begin(const ProgressEntry& entry);
    // Sets done for a known product (null: none); returns the sum of done over all entries.
    uint64_t Progress(const wchar_t* product, uint64_t done);
    void End(const wchar_t* product, uint64_t size);

    size_t Size() const;
    std::optional<ProgressEntry> Find(const std::wstring& product) const;

private:
    mutable std::mutex m_lock;
    std::map<std::wstring, ProgressEntry> m_entries;
};
