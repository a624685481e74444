#pragma once
// Output device lists as the port manager finds them: the built-in synthesizer first, then sequencer ports
// named "Device A", "Device B" and so on.
#include "playback/MidiPortManager.h"

#include <string>
#include <vector>

namespace bvtest {

inline std::vector<CMidiOutDevice> Outputs(int sequencerPorts) {
    std::vector<CMidiOutDevice> devices;
    devices.emplace_back(kBuiltInDeviceId, TMidiOutCaps{kBuiltInSynthName, 5, 16, 1, 0xFFFF, 2});
    for (int i = 0; i < sequencerPorts; ++i)
        devices.emplace_back(i, TMidiOutCaps{"Device " + std::string(1, char('A' + i)), 0, 0, 0, 0xFFFF, 0});
    return devices;
}

} // namespace bvtest
