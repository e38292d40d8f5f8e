#pragma once
#include <string>

// The loopback web proxies (tinyproxy) of the CTest fixture notes_proxy
// (notes-proxy.sh), and the user's Internet settings that name a proxy, as the
// Windows tests see them.
namespace notestest {

enum class Proxy { Open, Refusing, Asking };

// The proxies' state folder (Windows form): VR_NOTES_PROXY_DIR from the
// environment, else the build's folder.
std::wstring ProxyDir();
int ProxyPort(Proxy proxy);              // 0 when it is not running
std::wstring ProxyAddress(Proxy proxy);  // 127.0.0.1:PORT
// A host name that only the proxies resolve (to 127.0.0.1).
std::wstring ProxyOnlyHost();
// http://HOST:PORT + path: the notes server's path by a name only the proxies know.
std::wstring ProxyOnlyUrl(const std::wstring& path);

// The proxy's own log, and its part written since a mark.
std::string ProxyLog(Proxy proxy);
size_t ProxyLogMark(Proxy proxy);
std::string ProxyLogSince(Proxy proxy, size_t mark);

// The current user's Internet settings
// (HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings): the
// connection settings as the browser writes them (Connections,
// DefaultConnectionSettings), and the plain values beside them.
struct UserProxySettings {
    bool fixed = false;  // a fixed proxy
    std::string proxy, bypass;
    bool script = false;  // an automatic configuration script
    std::string scriptUrl;
    bool detect = false;  // automatic detection
};
void SetUserProxy(const UserProxySettings& settings);
// The plain values ProxyEnable, ProxyServer, AutoConfigURL (empty: none).
void SetUserProxyValues(bool enable, const std::wstring& server, const std::wstring& autoConfigUrl);
// No proxy settings of any kind.
void ClearUserProxy();

}  // namespace notestest
