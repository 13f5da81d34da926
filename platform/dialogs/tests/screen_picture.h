// A dialog's picture as it stands on the screen (the window and its children printed at their places),
// compared with its approved reference.
#pragma once

#include <string>

#include "platform/controls/control_painting.h"
#include "platform/testing/reference_picture.h"

namespace vsd::dialogs::testing {

inline void ExpectScreenPicture(HWND hwnd, const std::string& name) {
    vsd::testing::ExpectMatchesReference("platform/dialogs/tests/reference", name,
                                         vsd::controls::PictureOfWindowTree(hwnd));
}

}  // namespace vsd::dialogs::testing
