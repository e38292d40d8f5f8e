#pragma once
#include <cstdint>
#include <string>

// Scenario lines for the service doubles: a query that offers 2.1.0.0 with a
// package of kPackageSize bytes, and the pieces of its download.
namespace updatertest {

constexpr uint64_t kPackageSize = 1048576;
inline const std::string kOfferQuery =
    "Query\tQueryBegin\nQuery\tQueryProduct\tWin-Orvane\tOrvane\t2\t1048576\t2.1.0.0\tOrvane\nQuery\tQueryEnd\n";
inline const std::string kDownloadBegin =
    "Download\tDownloadBegin\nDownload\tProductBegin\tWin-Orvane\tOrvane\t1048576\tfile\tpath\t0\tinfo\n";
inline std::string DownloadProgress(uint64_t bytes) {
    return "Download\tProductProgress\tWin-Orvane\tOrvane\t" + std::to_string(bytes) + "\n";
}
inline std::string DownloadPause(int milliseconds) { return "Download\tSleep\t" + std::to_string(milliseconds) + "\n"; }
// The download waits here until the test lets it go on (ReleaseHold in ServiceDouble.h).
inline std::string DownloadHold(const std::string& name) { return "Download\tHold\t" + name + "\n"; }
inline const std::string kDownloadEnd = "Download\tProductEnd\tWin-Orvane\tOrvane\t1048576\nDownload\tDownloadEnd\n";
inline const std::string kWholeDownload = kDownloadBegin + DownloadProgress(kPackageSize) + kDownloadEnd;

}  // namespace updatertest
