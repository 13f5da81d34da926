/*
 * Turns text keys into localized strings, reports how a voice training ended and loads scaled
 * icons. The training report takes its keys from the shared tag rules and resolves them through
 * the context's own lookup.
 */
#include "controls/tag_context.h"

#include "common/owner_draw.h"
#include "controls/tag_rules.h"
#include "platform/dialogs/dialogs.h"
#include "platform/resources/resources.h"

namespace vsd {

WString TagContext::Text(LPCWSTR key) {
    // Zeroed, so a lookup that writes nothing yields an empty string.
    WCHAR text[256] = {};
    texts.GetLocalizedValue(key, text, 256);
    return text;
}

void ShowTrainingResult(TagContext& context, HWND owner, HRESULT result) {
    const WCHAR* key = TrainingMessageKey(result);
    if (key == nullptr)
        return;
    WString message = context.Text(key);
    if (message.empty())
        return;
    if (const WCHAR* advice_key = TrainingAdviceKey(result)) {
        const WString advice = context.Text(advice_key);
        if (!advice.empty())
            message += u"\n\n" + advice;
    }
    const WString title = context.Text(u"VoiceSpeedDial");
    // The message box blocks until it is closed, so the beeps come first.
    context.controller.AlertTwice();
    MessageBoxW(owner, message.c_str(), title.c_str(), MB_OK);
}

HICON LoadTagIcon(HINSTANCE module, int id) {
    if (module == nullptr)
        return nullptr;
    // Loaded without LR_SHARED, so the caller must destroy the icon.
    return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(static_cast<WORD>(id)), IMAGE_ICON,
                                         ScaleX(kIconSize), ScaleY(kIconSize), LR_DEFAULTCOLOR));
}

}  // namespace vsd
