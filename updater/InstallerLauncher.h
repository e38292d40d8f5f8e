#pragma once
#include "ServiceText.h"

// Elevator.exe, the installer program beside the updater, which installs the
// downloaded package of the names it is given.
class InstallerLauncher {
public:
    // Starts it hidden from the updater's folder and does not wait; true:
    // its process was created.
    static bool LaunchElevator(const ServiceNames& names);
};
