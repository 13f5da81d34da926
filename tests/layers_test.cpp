// The folders are the layers: every quoted #include of the tree must point at the file's own folder or at a
// folder its row below allows. The recognizer sits at the bottom and includes nothing of the suite; the
// platform's parts include only the parts below them; the suite sits above the platform, and the programs
// meet only through contracts/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsd::testing {
namespace {

namespace fs = std::filesystem;

// The platform's parts from the bottom up; each may include the parts before it.
constexpr std::string_view kPlatformOrder[] = {
    "platform/core",      "platform/sync",   "platform/registry", "platform/fs",      "platform/gdi",
    "platform/resources", "platform/window", "platform/com",      "platform/audio",   "platform/contacts",
    "platform/shell",     "platform/cell",   "platform/services", "platform/version", "platform/device",
    "platform/controls",  "platform/menus",  "platform/dialogs",  "platform/media",
};

struct Layer {
    std::string_view folder;
    std::vector<std::string_view> may_include;  // folders, or single headers
};

std::vector<std::string_view> PartsBelow(std::string_view part) {
    std::vector<std::string_view> below;
    for (std::string_view p : kPlatformOrder) {
        if (p == part)
            break;
        below.push_back(p);
    }
    return below;
}

const std::vector<Layer>& Layers() {
    static const std::vector<Layer> layers = [] {
        std::vector<Layer> rows = {
            {"recognizer", {}},
            {"platform/tool", {"platform"}},
            {"platform/testing", {"platform"}},
            {"platform/programs", {"platform"}},
            {"contracts", {"platform"}},
            {"common", {"contracts", "platform"}},
            {"controls", {"common", "contracts", "platform"}},
            {"engine", {"recognizer", "common", "contracts", "platform"}},
            {"tagdb", {"common", "contracts", "platform"}},
            // The resource module: resources and the program that draws its icons; its tests load it.
            {"fernickres", {"platform"}},
            {"dialer", {"controls", "common", "contracts", "platform"}},
            {"service", {"common", "contracts", "platform"}},
            // The settings program reads the engine's settings and opens the model file itself.
            {"settings",
             {"controls", "common", "contracts", "platform", "recognizer/model_store.h", "recognizer/types.h",
              "engine/engine_settings.h"}},
            {"contactmenu", {"controls", "common", "contracts", "platform"}},
            {"controlpanel", {"common", "contracts", "platform"}},
            {"mediaplugin", {"common", "contracts", "platform"}},
            {"tools", {"recognizer", "engine", "common", "contracts", "platform"}},
            {"fuzz", {"recognizer", "tagdb", "settings", "common", "contracts", "platform"}},
        };
        for (std::string_view part : kPlatformOrder)
            rows.push_back({part, PartsBelow(part)});
        rows.push_back({"platform", {"platform/core"}});  // the platform's own tests of its core
        return rows;
    }();
    return layers;
}

// True when `path` is `folder` or lies inside it, comparing whole path components.
bool Within(std::string_view path, std::string_view folder) {
    return path == folder ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

std::string_view Parent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// Where a file's code belongs: its folder with any tests/bench/demo part cut off, and whether it is test
// code (tests and benchmarks, which may also use the test helpers of the layers they may include).
struct Place {
    std::string folder;
    bool test_code = false;
};

Place PlaceOf(std::string_view file) {
    Place place;
    std::string_view folder = Parent(file);
    for (std::string_view cut : {"/tests", "/bench"}) {
        for (std::size_t at = folder.find(cut); at != std::string_view::npos; at = folder.find(cut, at + 1)) {
            if (at + cut.size() == folder.size() || folder[at + cut.size()] == '/') {
                folder = folder.substr(0, at);
                place.test_code = true;
                break;
            }
        }
    }
    if (folder.starts_with("platform/testing") || Within(folder, "fuzz"))
        place.test_code = true;  // the test helpers, and the fuzz targets that use them
    place.folder = std::string(folder);
    return place;
}

const Layer* LayerOf(std::string_view folder) {
    const Layer* best = nullptr;
    for (const Layer& layer : Layers()) {
        if (Within(folder, layer.folder) && (best == nullptr || layer.folder.size() > best->folder.size()))
            best = &layer;
    }
    return best;
}

// Why `file` may not include `header` (both relative to the repository root), or nothing when it may.
std::optional<std::string> Climbs(std::string_view file, std::string_view header) {
    const Place from = PlaceOf(file);
    const Place to = PlaceOf(header);
    const Layer* layer = LayerOf(from.folder);
    if (layer == nullptr)
        return "the folder " + from.folder + " has no row in the layer table";
    if (to.test_code && !from.test_code)
        return "only tests include test helpers";
    if (Within(to.folder, layer->folder))
        return std::nullopt;
    for (std::string_view allowed : layer->may_include) {
        if (Within(header, allowed) || Within(to.folder, allowed))
            return std::nullopt;
    }
    // Tests build whole devices, so test code of a layer above any part of the platform may use all of it.
    const bool uses_platform =
        Within(layer->folder, "platform") || std::ranges::any_of(layer->may_include, [](std::string_view a) {
            return Within(a, "platform") || Within("platform", a);
        });
    if (from.test_code && uses_platform && Within(to.folder, "platform"))
        return std::nullopt;
    return std::string(layer->folder) + " may not include " + std::string(header);
}

TEST(LayersTest, TheRuleAllowsWhatTheTableSaysAndNothingElse) {
    struct Case {
        std::string_view file;
        std::string_view header;
        bool allowed;
    };
    const Case cases[] = {
        {"recognizer/recognizer.cpp", "recognizer/model_store.h", true},
        {"recognizer/recognizer.cpp", "platform/core/types.h", false},
        {"recognizer/recognizer.cpp", "engine/wave_capture.h", false},
        {"recognizer/tests/recognizer_test.cpp", "engine/speech_controller.h", false},  // tests climb neither
        {"recognizer/tests/recognizer_test.cpp", "platform/device/device_setup.h", false},
        {"recognizer/bench/recognizer_benchmark.cpp", "recognizer/tests/search_support.h", true},
        {"recognizer/model_store.cpp", "recognizer/tests/search_support.h", false},  // not from product code
        {"platform/fs/files.cpp", "platform/registry/registry.h", true},
        {"platform/registry/registry.cpp", "platform/fs/files.h", false},
        {"platform/core/handles.cpp", "platform/sync/sync.h", false},
        {"platform/window/server/main.cpp", "platform/window/protocol.h", true},
        {"platform/device/device_setup.cpp", "platform/contacts/contact_database.h", true},
        {"platform/sync/tests/mutex_test.cpp", "platform/testing/temp_device.h", true},
        {"platform/fs/files.cpp", "common/disk_file.h", false},
        {"contracts/engine_interface.h", "platform/com/com.h", true},
        {"contracts/engine_interface.h", "engine/voice_tag_engine.h", false},
        {"common/engine_client.cpp", "contracts/engine_interface.h", true},
        {"common/engine_client.cpp", "engine/voice_tag_engine.h", false},
        {"common/tests/engine_client_test.cpp", "engine/tests/temp_device.h", false},
        {"engine/speech_controller.cpp", "recognizer/recognizer.h", true},
        {"engine/tests/voice_tag_engine_test.cpp", "platform/testing/temp_device.h", true},
        {"tagdb/tag_database.cpp", "engine/engine_settings.h", false},
        {"dialer/dialer_window.cpp", "contracts/tag_database.h", true},
        {"dialer/dialer_window.cpp", "settings/settings_sheet.h", false},  // programs meet through contracts
        {"dialer/dialer_window.cpp", "tagdb/tag_database.cpp", false},
        {"settings/export.cpp", "recognizer/model_store.h", true},
        {"settings/export.cpp", "recognizer/recognizer.h", false},
        {"tools/vtag/live_command.cpp", "engine/speech_controller.h", true},
        {"tools/vtag/tests/vtag_tool_test.cpp", "recognizer/tests/speech_fixture.h", true},
        {"tools/vtag/main.cpp", "dialer/dialer_window.h", false},
        {"newfolder/thing.cpp", "platform/core/types.h", false},  // a new folder needs its row
    };
    for (const Case& c : cases) {
        const auto why = Climbs(c.file, c.header);
        EXPECT_EQ(!why.has_value(), c.allowed) << c.file << " -> " << c.header << (why ? ": " + *why : "");
    }
}

// The quoted includes of one file that name a file of the tree (from its root, as every include does).
std::vector<std::string> TreeIncludes(const fs::path& root, const fs::path& file) {
    std::vector<std::string> headers;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::string_view rest = line;
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        if (!rest.starts_with("#include \""))
            continue;
        rest.remove_prefix(std::string_view("#include \"").size());
        const std::string header(rest.substr(0, rest.find('"')));
        if (fs::exists(root / header))
            headers.push_back(header);
    }
    return headers;
}

TEST(LayersTest, NoIncludeOfTheTreeClimbs) {
    const fs::path root = VSD_SOURCE_DIR;
    std::vector<std::string> climbing;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name.starts_with(".") || name == "build" || name == "fixtures")) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        const std::string file = fs::relative(it->path(), root).generic_string();
        if (file.starts_with("tests/"))
            continue;  // the tree's own checks
        for (const std::string& header : TreeIncludes(root, it->path())) {
            if (auto why = Climbs(file, header))
                climbing.push_back(file + ": " + *why);
        }
    }
    ASSERT_TRUE(fs::exists(root / "recognizer" / "recognizer.h")) << "no source tree at " << root;
    std::string report;
    for (const std::string& line : climbing)
        report += "\n  " + line;
    EXPECT_TRUE(climbing.empty()) << "includes that climb:" << report;
}

}  // namespace
}  // namespace vsd::testing
