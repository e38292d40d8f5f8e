#include "CVRUpdateApp.h"

// The one application object; the framework's entry point runs it.
CVRUpdateApp theApp;
