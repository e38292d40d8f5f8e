#pragma once
#include <windows.h>

#include <string>
#include <vector>

// The application object: one per program, constructed as a global. The
// entry point runs its start-up hook; false from it ends the process
// without a message loop.
class CAppBase {
public:
    CAppBase();
    virtual ~CAppBase();
    CAppBase(const CAppBase&) = delete;
    CAppBase& operator=(const CAppBase&) = delete;

    static CAppBase* Current();

    virtual bool InitInstance();
    virtual int Run();
    virtual int ExitInstance();

    // Called by the entry point; returns the process exit code.
    int Main(HINSTANCE instance);

    HINSTANCE GetInstance() const { return m_hInstance; }
    // Command-line arguments after the program's own name.
    const std::vector<std::wstring>& GetArguments() const { return m_arguments; }

protected:
    HINSTANCE m_hInstance = nullptr;
    std::vector<std::wstring> m_arguments;
};
