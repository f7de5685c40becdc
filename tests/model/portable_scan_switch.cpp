// The model tests run twice: once as built, once with DRIFTWELL_PORTABLE_SCAN=1 on the
// byte-by-byte path that processors without vector instructions take.

#include "model/scan_path.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

class PortableScanSwitch : public ::testing::Environment {
public:
    void SetUp() override {
        const char* value = std::getenv("DRIFTWELL_PORTABLE_SCAN");
        if (value != nullptr && std::strcmp(value, "1") == 0) {
            driftwell::model::setWideScanEnabled(false);
            ASSERT_FALSE(driftwell::model::wideScanEnabled());
        }
    }
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new PortableScanSwitch);

} // namespace
