// vsd-demo: what a phone owner does with the suite, told in words. On the current device (with the suite
// installed) it trains a few voice tags from recordings spoken into the virtual microphone, recognizes one
// more utterance, plays the matching tag back and says what happened. It reaches the engine only through COM,
// as every program of the phone does.
//
// Usage: vsd-demo DATA_DIR SPEAKER   (recordings named DIGIT_SPEAKER_REPETITION.wav)
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/engine_client.h"
#include "platform/audio/microphone.h"
#include "platform/audio/speaker.h"
#include "platform/core/device.h"
#include "platform/device/device_setup.h"
#include "platform/registry/registry.h"

namespace {

struct Contact {
    const char* name;  // the name the owner speaks: a digit of the recordings
    int digit;
    std::uint32_t id;    // the contact
    std::uint32_t kind;  // number type: 1 Home, 2 Mobile, 3 Work
    const char* label;
};

constexpr Contact kContacts[] = {
    {"\"zero\"", 0, 1001, 2, "Anna's mobile"},
    {"\"one\"", 1, 1002, 1, "Ben's home number"},
    {"\"two\"", 2, 1003, 3, "Carla's work number"},
};
constexpr int kHeldOutRepetition = 7;  // never used for training

std::string Recording(const std::string& folder, const std::string& speaker, int digit, int repetition) {
    return folder + "/" + std::to_string(digit) + "_" + speaker + "_" + std::to_string(repetition) + ".wav";
}

bool Say(const std::string& file) {
    const std::string error = vsd::audio::QueueUtterance(file);
    if (!error.empty()) {
        std::printf("  cannot speak %s: %s\n", file.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vsd-demo DATA_DIR SPEAKER\n");
        return 2;
    }
    if (!vsd::RequireDevice()) {
        return 1;
    }
    const std::string folder = argv[1], speaker = argv[2];
    vsd::EngineClient client(true);
    if (!client.EnsureEngine()) {
        // Why, as far as the registry tells: the engine's class is registered there by the installation.
        HKEY key = nullptr;
        const LONG opened = RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &key);
        if (key != nullptr) {
            RegCloseKey(key);
        }
        if (opened == ERROR_BADDB || opened == ERROR_CANTOPEN || opened == ERROR_CANTREAD) {
            std::printf(
                "The speech engine could not be started: the device's registry %s cannot be read "
                "(damaged?); recreate the device (./vsd create --force --install).\n",
                vsd::DeviceRegistryFile().c_str());
        } else {
            std::printf(
                "The speech engine could not be started: install the suite into the device "
                "(./vsd install) and try again.\n");
        }
        return 1;
    }
    IVoiceTagEngine* engine = client.engine();
    std::printf("The speech engine is running; it holds %d voice tags.\n", client.CountStoredTags());

    for (const Contact& contact : kContacts) {
        std::printf("Recording the voice tag %s for %s:\n", contact.name, contact.label);
        TagRequest request{16, kTagRequestByIdAndCategory, contact.id, contact.kind};
        HRESULT result = VTE_S_TRAIN_AGAIN;
        for (int repetition = 0; result == VTE_S_TRAIN_AGAIN && repetition < 4; ++repetition) {
            if (!Say(Recording(folder, speaker, contact.digit, repetition))) {
                return 1;
            }
            result = engine->Train(1, &request);
            if (result == VTE_S_TRAIN_AGAIN) {
                std::printf("  heard it once; the engine asks to hear it again.\n");
            }
        }
        if (result == VTE_S_TOO_SIMILAR) {
            std::printf("  the engine refused it: it sounds too much like a tag it already holds.\n");
            return 1;
        }
        if (result != S_OK) {
            std::printf("  the engine could not learn it (0x%08X).\n", static_cast<unsigned>(result));
            return 1;
        }
        std::printf("  stored.\n");
    }
    std::printf("The engine now holds %d voice tags.\n", client.CountStoredTags());

    const Contact& called = kContacts[1];
    std::printf("The owner presses the voice key and says %s once more...\n", called.name);
    if (!Say(Recording(folder, speaker, called.digit, kHeldOutRepetition))) {
        return 1;
    }
    const std::uint32_t kind = 1;
    TagRequest heard{16, kTagRequestByIdAndCategory, 0, 0};
    const HRESULT recognized = engine->Recognize(&kind, &heard);
    const Contact* match = nullptr;
    for (const Contact& contact : kContacts) {
        if (recognized == S_OK && contact.id == heard.id && contact.kind == heard.category) {
            match = &contact;
        }
    }
    if (match == nullptr) {
        std::printf("The engine did not recognize the name (0x%08X).\n", static_cast<unsigned>(recognized));
        return 1;
    }
    std::printf("The engine recognized %s: it would call %s.\n", match->name, match->label);

    const std::size_t played_before = vsd::audio::ListSpeakerFiles().size();
    const HRESULT played = engine->Playback(1, &heard);
    const auto files = vsd::audio::ListSpeakerFiles();
    if (played != S_OK || files.size() <= played_before) {
        std::printf("The tag could not be played back (0x%08X).\n", static_cast<unsigned>(played));
        return 1;
    }
    std::printf("It played the voice tag back to confirm: %s\n", files.back().log_line.c_str());
    std::printf("  (the speaker's recording is %s)\n", files.back().file.string().c_str());
    client.ReleaseEngine();
    std::printf("Done: the tags stay in the model file for the next call.\n");
    return 0;
}
