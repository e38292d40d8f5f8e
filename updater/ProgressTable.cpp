/*
 * Keeps each product's progress in a map under one lock, and the total beside it as an atomic that
 * can be read without the lock.
 */
#include "ProgressTable.h"

void ProgressTable::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.clear();
}

void ProgressTable::Begin(const ProgressEntry& entry) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.emplace(entry.product, entry);
}

// done is the product's amount so far, not an increment: with entries at 300 and 200, a report of
// 500 for the second gives 800. An unknown product still gets the sum stored, which is 0 after
// Clear.
uint64_t ProgressTable::Progress(const wchar_t* product, uint64_t done) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = product ? m_entries.find(product) : m_entries.end();
    if (it != m_entries.end()) it->second.done = done;
    uint64_t total = 0;
    for (const auto& [name, entry] : m_entries) total += entry.done;
    m_downloaded = total;
    return total;
}

void ProgressTable::End(const wchar_t* product, uint64_t size) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = product ? m_entries.find(product) : m_entries.end();
    // After a last report of 900, an end with size 1000 sets done to 1000 while Downloaded stays
    // at 900.
    if (it != m_entries.end()) it->second.done = size;
}

size_t ProgressTable::Size() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries.size();
}

std::optional<ProgressEntry> ProgressTable::Find(const std::wstring& product) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_entries.find(product);
    if (it == m_entries.end()) return std::nullopt;
    return it->second;
}
