// Fixture of the kernel-object tests: each test runs on a fresh device of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/testing/child_process.h"
#include "platform/testing/conformance.h"

namespace vsd::testing {

class DeviceTest : public ::testing::Test {
  protected:
    std::unique_ptr<ChildProcess> StartChild(const std::string& helper) {
        return StartChildOn(helper, device_.root());
    }
    static std::unique_ptr<ChildProcess> StartChildOn(const std::string& helper,
                                                      const std::filesystem::path& root) {
        return std::make_unique<ChildProcess>(std::string(VSD_BINARY_DIR) + "/tests/" + helper, root);
    }

    ScopedTempDevice device_;
};

}  // namespace vsd::testing
