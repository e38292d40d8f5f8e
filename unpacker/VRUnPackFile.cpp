#include "CNamedMutex.h"
#include "CUnPackFileApp.h"

// The guard exists before the application object starts, for the whole process.
static CNamedMutex g_installationGuard(CNamedMutex::kInstallationMutex);
static CUnPackFileApp g_app(g_installationGuard);
