/*
 * Extracts the files packed behind the program's head into the extraction folder. Run starts a
 * worker thread and waits for it; the worker finds the first record with FindHeader, then walks
 * the records and copies each accepted one to a file of its own. A refused name, or a file that
 * cannot be created or written, costs only that file, while a failed read or an unusable folder
 * ends the walk. These outcomes go to the log and the file error reports, not into Run's result.
 */
#include "CUnPack.h"

#include "CUtility.h"
#include "PackFileName.h"
#include "PackRecordWalker.h"
#include "PackTrailer.h"
#include "WinFileSource.h"

namespace {
const wchar_t kRun[] = L"CUnPack::Run";
const wchar_t kFindHeader[] = L"CUnPack::FindHeader";
const wchar_t kUnPackFiles[] = L"CUnPack::UnPackFiles";
constexpr DWORD kPiece = 1024;

// Widens char by char without a code page, so it suits only ASCII text such as the fixed
// descriptions.
std::wstring Widen(const char* ascii) { return std::wstring(ascii, ascii + strlen(ascii)); }

// Converts in two calls, the first only to learn the length. The length of the name is passed
// explicitly, so no terminator is counted; a failed conversion gives an empty name.
std::wstring FromThreadAnsi(const std::string& name) {
    if (name.empty()) return {};
    int n = MultiByteToWideChar(CP_THREAD_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_THREAD_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), n);
    return wide;
}

// A hostile name must not be able to forge log lines.
std::wstring Printable(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        // A line feed comes out as the four characters \x0A.
        if (c < 0x20) {
            wchar_t escaped[8];
            _snwprintf(escaped, 8, L"\\x%02X", static_cast<unsigned>(c));
            escaped[7] = L'\0';
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// True means only that a worker was started, even if it extracted nothing.
bool CUnPack::Run() {
    if (!m_hThread) {
        HANDLE thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
        if (!thread) {
            CUtility::Log(L"[%s] CreateThread fail, error %lu", kRun, GetLastError());
            return false;
        }
        m_hThread.Reset(thread);
    }
    // The handle is dropped only after the thread has ended. If the wait fails it stays, and the
    // next Run waits for the same thread instead of starting a second one.
    if (WaitForSingleObject(m_hThread.Get(), INFINITE) == WAIT_OBJECT_0) m_hThread.Reset();
    return true;
}

DWORD WINAPI CUnPack::ThreadProc(LPVOID self) {
    static_cast<CUnPack*>(self)->UnPackFiles();
    return 0;
}

std::wstring CUnPack::PackagePath() const {
    return m_strPackagePath.empty() ? CUtility::GetModulePath() : m_strPackagePath;
}

// Returns the offset of the first record, or 0 for every failure; UnPackFiles stops on 0.
uint64_t CUnPack::FindHeader() {
    const std::wstring path = PackagePath();
    CUtility::Log(L"[%s] Name:%s", kFindHeader, path.c_str());
    WinFileSource source(path.c_str());
    if (!source.IsOpen()) {
        SetLastError(source.GetOpenError());
        CUtility::Log(L"[%s] Fail", kFindHeader);
        CUtility::FileException({source.GetOpenError(), path});
        return 0;
    }
    const PackTrailer trailer = PackTrailer::Locate(source);
    // Logged before the status is checked, so a damaged package shows its signature size too when
    // that is known.
    if (trailer.signSizeKnown) CUtility::Log(L"[%s] Sign Size:%d", kFindHeader, trailer.signSize);
    if (trailer.status != PackTrailer::Status::Ok) {
        CUtility::Log(L"[%s] Package damaged: %s", kFindHeader, Widen(PackTrailer::Describe(trailer.status)).c_str());
        return 0;
    }
    CUtility::Log(L"[%s] Header offset:%I64u", kFindHeader, trailer.headerOffset);
    return trailer.headerOffset;
}

void CUnPack::UnPackFiles() {
    const uint64_t offset = FindHeader();
    if (offset == 0) return;
    const std::wstring packagePath = PackagePath();
    WinFileSource source(packagePath.c_str());
    if (!source.IsOpen()) {
        SetLastError(source.GetOpenError());
        CUtility::FileException({source.GetOpenError(), packagePath});
        return;
    }

    // A download cut short has lost its trailer: what is read in its place
    // points anywhere, mostly far past the end, where a seek may or may not
    // fail depending on the file system.
    if (offset >= source.Size()) {
        CUtility::Log(L"[%s] Package damaged at offset %I64u: %s", kUnPackFiles, offset,
                      L"the first record lies at or past the end of the file");
        CUtility::Log(L"[%s] UnPack total %d files.", kUnPackFiles, 0);
        return;
    }

    PackRecordWalker walker(source, offset);
    PackRecordWalker::Record record;
    int32_t written = 0;
    char piece[kPiece];
    // The data is read below without a seek, which relies on Next leaving source at the record's
    // first data byte.
    while (walker.Next(written, record)) {
        const std::wstring name = FromThreadAnsi(record.name);
        const std::wstring folder = GetFolder();
        if (!m_folder.IsUsable()) {
            CUtility::Log(L"[%s] Extraction folder %s is not usable, nothing is extracted", kUnPackFiles,
                          folder.c_str());
            break;
        }
        if (const char* why =
                WhyNotBareFileName(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size()))) {
            CUtility::Log(L"[%s] Skip file name:%s (%s)", kUnPackFiles, Printable(name).c_str(), Widen(why).c_str());
            continue;
        }
        // No separator is added: the folder path has to end in a backslash.
        const std::wstring path = folder + name;
        CUtility::Log(L"[%s] UnPack file name:%s", kUnPackFiles, path.c_str());

        // An existing file is emptied and overwritten, so of two records with one name the later
        // stays, though both are counted.
        WinHandle file(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            CUtility::FileException({GetLastError(), path});
            continue;
        }
        // Whole pieces, then the rest (possibly an empty read and write).
        bool readOk = true, writeOk = true;
        DWORD writeError = 0;
        // With 2500 bytes there are 2 pieces and a rest of 452. With 2048 the rest is 0, and the
        // extra round asks for nothing and writes nothing.
        uint64_t pieces = record.header.dataSize / kPiece;
        const DWORD rest = static_cast<DWORD>(record.header.dataSize % kPiece);
        for (uint64_t i = 0; i <= pieces && readOk; ++i) {
            const DWORD want = i < pieces ? kPiece : rest;
            const int64_t got = source.Read(piece, want);
            readOk = got == static_cast<int64_t>(want);
            DWORD put = 0;
            // After a failed write the reading goes on without writing, so damage further on in
            // the record is still noticed.
            if (got > 0 && writeOk && !WriteFile(file.Get(), piece, static_cast<DWORD>(got), &put, nullptr)) {
                writeOk = false;
                writeError = GetLastError();
            }
        }
        if (!readOk || !writeOk) {
            // Closed first: the file was opened without sharing, so deleting it by name would fail
            // while this handle is open.
            file.Reset();
            DeleteFileW(path.c_str());
            if (!readOk) {
                CUtility::Log(L"[%s] Package damaged at offset %I64u: %s", kUnPackFiles, record.dataOffset,
                              Widen("read error in record data").c_str());
                // A failed read ends the whole extraction, whereas the write failure below goes on
                // with the next record.
                break;
            }
            // Closing and deleting may have changed the last error since the write failed.
            SetLastError(writeError);
            CUtility::FileException({writeError, path});
            continue;
        }
        // Counts only files written in full; skipped and failed ones leave it unchanged.
        ++written;
        LARGE_INTEGER length{};
        GetFileSizeEx(file.Get(), &length);
        CUtility::Log(L"[%s] UnPack count:%d len:%I64d File:%s", kUnPackFiles, written, length.QuadPart, path.c_str());
    }
    if (PackRecordWalker::IsDamage(walker.GetEnd()))
        CUtility::Log(L"[%s] Package damaged at offset %I64u: %s", kUnPackFiles, walker.EndOffset(),
                      Widen(PackRecordWalker::Describe(walker.GetEnd())).c_str());
    CUtility::Log(L"[%s] UnPack total %d files.", kUnPackFiles, written);
}

std::wstring CUnPack::GetFolder() { return m_folder.Path(); }

void CUnPack::DeleteFolder() { m_folder.Delete(); }
