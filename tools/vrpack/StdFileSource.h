#pragma once
#include <cstdio>
#include <filesystem>

#include "IByteSource.h"
#include "SystemError.h"

// A package file read through the C library, on Linux and on Windows.
class StdFileSource : public IByteSource {
public:
    explicit StdFileSource(const std::filesystem::path& path);
    ~StdFileSource() override;
    StdFileSource(const StdFileSource&) = delete;
    StdFileSource& operator=(const StdFileSource&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    // Why the file could not be opened.
    const SystemError& OpenError() const { return m_openError; }
    uint64_t Size() const override { return m_size; }
    bool Seek(uint64_t offset) override;
    int64_t Read(void* buffer, size_t count) override;

private:
    std::FILE* m_file = nullptr;
    uint64_t m_size = 0;
    SystemError m_openError;
};
