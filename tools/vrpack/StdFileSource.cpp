#include "StdFileSource.h"

#include <cstdint>
#include <system_error>

StdFileSource::StdFileSource(const std::filesystem::path& path) {
#ifdef _WIN32
    m_file = _wfopen(path.c_str(), L"rb");
#else
    m_file = std::fopen(path.c_str(), "rb");
#endif
    std::error_code ec;
    if (m_file) m_size = std::filesystem::file_size(path, ec);
    if (ec) m_size = 0;
}

StdFileSource::~StdFileSource() {
    if (m_file) std::fclose(m_file);
}

bool StdFileSource::Seek(uint64_t offset) {
    if (!m_file || offset > static_cast<uint64_t>(INT64_MAX)) return false;
#ifdef _WIN32
    return _fseeki64(m_file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

int64_t StdFileSource::Read(void* buffer, size_t count) {
    if (!m_file) return -1;
    size_t got = std::fread(buffer, 1, count, m_file);
    if (got < count && std::ferror(m_file)) return -1;
    return static_cast<int64_t>(got);
}
