#pragma once
// Where the tests find the programs and sample files of the build (set by CTest).

#include <string>

namespace driftwell::support {

// Path of the driftwell-cli program under test ($DRIFTWELL_CLI), or "" when unset.
std::string cliPath();
// Path of the driftwell-simdevice program ($DRIFTWELL_SIMDEVICE), or "" when unset.
std::string simdevicePath();
// Path of the desktop program driftwell ($DRIFTWELL_APP), or "" when unset.
std::string appPath();
// Folder of the bundled sample logs ($DRIFTWELL_SAMPLES), or "" when unset.
std::string samplesDir();

} // namespace driftwell::support
