// EnablePage: voice speed dial on or off, by giving the hardware key to the dialer or taking it away.
#pragma once

#include "platform/dialogs/dialogs.h"
#include "settings/settings_context.h"

namespace vsd::settings {

class EnablePage {
  public:
    EnablePage(HWND dialog, LPARAM init_param);
    INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam);

  private:
    BOOL OnInitDialog();
    void OnSize(int width);
    // The height of a button's label broken into lines of `label_width` pixels.
    static int LabelHeight(HWND button, int label_width);
    void OnCommand(int id);
    // Selects the button that matches LaunchAPEnable.
    void ShowSetting();

    HWND dialog_;
    SettingsContext& context_;
    int template_height_ = 0;  // the buttons' height in the template, the least they keep
};

}  // namespace vsd::settings
