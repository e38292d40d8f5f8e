/*
 * Reads a package through one C stream: the constructor opens it and takes the size once, then
 * Seek and Read share the stream's position, so a Read goes on where the last call left off.
 */
#include "StdFileSource.h"

#include <cstdint>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#endif

StdFileSource::StdFileSource(const std::filesystem::path& path) {
    m_file = SystemError::Open(path, false, m_openError);
    if (!m_file) return;
#ifdef _WIN32
    const __int64 length = _filelengthi64(_fileno(m_file));
    m_size = length > 0 ? static_cast<uint64_t>(length) : 0;
#else
    struct stat info {};
    if (fstat(fileno(m_file), &info) == 0 && info.st_size > 0) m_size = static_cast<uint64_t>(info.st_size);
#endif
}

StdFileSource::~StdFileSource() {
    if (m_file) std::fclose(m_file);
}

bool StdFileSource::Seek(uint64_t offset) {
    // A larger offset would turn negative in the signed cast below.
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
    // A short count without the error flag is the end of the file and is returned as it is.
    if (got < count && std::ferror(m_file)) return -1;
    return static_cast<int64_t>(got);
}
