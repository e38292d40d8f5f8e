/*
 * Starts the registered application object; without one the exit code is 1.
 */
#include <windows.h>

#include "CAppBase.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    CAppBase* app = CAppBase::Current();
    return app ? app->Main(instance) : 1;
}
