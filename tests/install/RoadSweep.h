// The whole road run again and again on a fresh device, for the sweeps that fail or kill it at
// each of its calls: the old application with a file the package does not bring, the factory
// configuration and the package on the card, a registry with the key to delete.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "UpdateDeviceTest.h"
#include "platform/emulator/device/DeviceFaults.h"

// Where the road was when a call of the clean run was made.
struct CallPlace {
    bool bInstalling = false;         // the update run has begun
    bool bPathExists = false;         // the path the call names is on the host
};

// What a run left.
struct RoadOutcome {
    bool bEnded = false;              // the dialog's loop ended with the restart
    bool bOk = false;                 // the result dialog said OK
    bool bOldAppKept = false;         // the old application is as it was
    bool bSettingsApplied = false;    // the calibration ran
    std::string registry;
    std::vector<std::string> deviceNames;    // what the device folder holds
    std::map<std::string, std::string> app;  // the installed files by host path, with their bytes
};

class RoadSweepTest : public UpdateDeviceTest {
protected:
    void SetUp() override;

    // Lays the device afresh; with bOpen, opens it and sets the window system up for a road.
    void LayDevice(bool bOpen = true);
    // Opens the device laid, as a new run of the program would.
    void OpenDevice();
    // Runs the road on the open device with the faults set, and tells what it left.
    RoadOutcome RunRoad(const std::vector<emu::DeviceFault>& faults);
    // What the device holds now, after a road.
    RoadOutcome Outcome() const;
    // The clean road, with the place of every call of each kind.
    std::map<emu::DeviceCall, std::vector<CallPlace>> CountCalls();

private:
    bool PathExists(std::string devicePath) const;

    std::string m_package;
};

extern const char kOkMessage[];
