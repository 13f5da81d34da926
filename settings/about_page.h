// AboutPage: the product's name, version and build.
#pragma once

#include "platform/dialogs/dialogs.h"
#include "settings/settings_context.h"

namespace vsd::settings {

class AboutPage {
  public:
    AboutPage(HWND dialog, LPARAM init_param);
    INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam);

  private:
    BOOL OnInitDialog();
    void OnSize(int width, int height);

    HWND dialog_;
    SettingsContext& context_;
};

}  // namespace vsd::settings
