/*
 * Loads applet libraries, asks them for their applets and keeps the answers for a window to draw
 * and open. LoadAll passes matching files to Load, which adds to libraries_ and applets_ together.
 * An applet refers to its library by position in libraries_, so entries are only appended or, when
 * a library lists nothing, taken off the end again. Unload sends the closing messages and empties
 * both lists.
 */
#include "platform/programs/control_panel/applet_host.h"

#include <algorithm>

#include "platform/fs/files.h"
#include "platform/fs/modules.h"
#include "platform/registry/registry.h"

namespace vsd::programs {

const WCHAR* GroupTitle(AppletGroup group) {
    switch (group) {
        case AppletGroup::kPersonal:
            return u"Personal";
        case AppletGroup::kConnections:
            return u"Connections";
        case AppletGroup::kSystem:
            break;
    }
    return u"System";
}

AppletGroup RegisteredGroup(const WString& id_name) {
    if (id_name.empty())
        return AppletGroup::kSystem;
    RegistryKey key;
    const WString path = WString(kControlPanelKey) + u"\\" + id_name;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, 0, key.Receive()) != ERROR_SUCCESS)
        return AppletGroup::kSystem;
    DWORD group = 0, type = 0, size = sizeof group;
    const bool found = RegQueryValueExW(key.get(), u"Group", nullptr, &type, reinterpret_cast<BYTE*>(&group),
                                        &size) == ERROR_SUCCESS &&
                       type == REG_DWORD;
    // The found test matters because group starts at 0, which is Personal: a missing value or one
    // of another type must give System instead. A stored 2 is Connections; 3 or more falls back to
    // System.
    if (!found || group > static_cast<DWORD>(AppletGroup::kConnections))
        return AppletGroup::kSystem;
    return static_cast<AppletGroup>(group);
}

void AppletHost::LoadAll(HWND window, LPCWSTR pattern) {
    WIN32_FIND_DATAW found{};
    const UniqueSearchHandle search(FindFirstFileW(pattern, &found));
    if (!search)
        return;
    const WStringView pattern_text(pattern);
    // For the default pattern the last backslash is at position 8, so the folder is the first 9
    // characters, backslash included. A pattern without one gives npos + 1 = 0 and an empty
    // folder.
    const WString folder(pattern_text.substr(0, pattern_text.rfind(u'\\') + 1));
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            Load(window, folder + found.cFileName);
    } while (FindNextFileW(search.get(), &found));
}

bool AppletHost::Load(HWND window, const WString& path) {
    UniqueModule module(LoadLibraryW(path.c_str()));
    if (!module)
        return false;
    const auto proc = reinterpret_cast<APPLET_PROC>(GetProcAddress(module.get(), "CPlApplet"));
    if (proc == nullptr || proc(window, CPL_INIT, 0, 0) == 0)
        return false;
    // A negative count becomes 0, so the loop is skipped and the library leaves through the
    // unlisted path below.
    const int count = std::max(0, static_cast<int>(proc(window, CPL_GETCOUNT, 0, 0)));
    const std::size_t library = libraries_.size();
    libraries_.push_back({std::move(module), proc, count});
    bool listed = false;
    for (int index = 0; index < count; ++index) {
        NEWCPLINFO record{};
        record.dwSize = sizeof record;
        if (proc(window, CPL_NEWINQUIRE, index, reinterpret_cast<LPARAM>(&record)) != 0)
            continue;
        record.szName[std::size(record.szName) - 1] = 0;
        record.szInfo[std::size(record.szInfo) - 1] = 0;
        WCHAR id_name[CPL_IDNAME_CAPACITY] = {};
        if (proc(window, CPL_IDNAME, index, reinterpret_cast<LPARAM>(id_name)) != 0)
            id_name[0] = 0;
        id_name[CPL_IDNAME_CAPACITY - 1] = 0;
        Applet applet;
        applet.name = record.szName;
        applet.info = record.szInfo;
        applet.id_name = id_name;
        applet.icon = record.hIcon;
        applet.data = record.lData;
        applet.index = index;
        applet.group = RegisteredGroup(applet.id_name);
        applet.library = library;
        applets_.push_back(std::move(applet));
        listed = true;
    }
    if (!listed) {
        // CPL_INIT succeeded, so CPL_EXIT is sent before pop_back destroys the entry with its
        // module, while proc still points into loaded code.
        proc(window, CPL_EXIT, 0, 0);
        libraries_.pop_back();
    }
    return listed;
}

bool AppletHost::Open(HWND window, std::size_t applet) const {
    if (applet >= applets_.size())
        return false;
    const Applet& chosen = applets_[applet];
    libraries_[chosen.library].proc(window, CPL_DBLCLK, chosen.index, chosen.data);
    return true;
}

void AppletHost::Unload(HWND window) {
    for (const Applet& applet : applets_) {
        // Applets are stopped while their libraries are still loaded. One that was left out of
        // applets_ gets no CPL_STOP.
        libraries_[applet.library].proc(window, CPL_STOP, applet.index, applet.data);
        if (applet.icon)
            DestroyIcon(applet.icon);
    }
    for (Library& library : libraries_) {
        library.proc(window, CPL_EXIT, 0, 0);
        library.module.Reset();
    }
    // With both lists empty, a second call, such as the destructor's, does nothing.
    applets_.clear();
    libraries_.clear();
}

}  // namespace vsd::programs
