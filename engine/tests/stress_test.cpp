// Eight programs of one device call the engine, the tag database and the contacts at once while programs
// are killed at random and started again: every call is answered within its time, the application list never
// loses a record, and the engine serves at once after a program that held it died.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "contracts/engine_interface.h"
#include "contracts/tag_database.h"
#include "engine/tests/engine_com_fixture.h"
#include "platform/testing/child_process.h"

namespace vsd::engine::testing {
namespace {

constexpr int kPrograms = 8;
constexpr int kRecords = 40;
constexpr auto kRunFor = std::chrono::seconds(8);
constexpr auto kKillEvery = std::chrono::milliseconds(250);
// Longer than any call may take (the engine waits for a busy engine up to its own time-out); only a call that
// is never answered reaches it.
constexpr auto kCallTimeOut = std::chrono::seconds(20);

// One program: its process and what it printed that is not a whole line yet.
struct Program {
    std::unique_ptr<vsd::testing::ChildProcess> process;
    std::string pending;
    std::chrono::steady_clock::time_point last_answer;

    int output() const { return process->output_fd(); }
    void Start(const std::filesystem::path& device) {
        process =
            std::make_unique<vsd::testing::ChildProcess>(VSD_BINARY_DIR "/tests/engine_stress_peer", device,
                                                         std::vector<std::string>{std::to_string(kRecords)});
        pending.clear();
        last_answer = std::chrono::steady_clock::now();
    }
    void Kill() {
        process->Kill();
        process.reset();
    }
};

struct Tally {
    int calls = 0;
    int wrong = 0;
    long long longest_us = 0;
};

TEST(StressTest, EightProgramsWithRandomKillsAreAllAnsweredAndLoseNoTag) {
    InstalledDevice installed;
    const auto device = installed.device.root();
    {
        std::u16string name = u"Stress";
        std::vector<VSDDBObject> list;
        for (int i = 0; i < kRecords; ++i)
            list.push_back(VSDDBObject{i + 1, static_cast<uint8_t>(name.size()), 0, 0, name.data(), nullptr});
        const UniqueTagDatabase db(VSDDB_Init(u"\\Windows"));
        ASSERT_TRUE(db);
        ASSERT_EQ(VSDDB_SaveDBObjectFile(db.get(), VSDDB_KIND_APP, kRecords, list.data()), VSDDB_OK);
    }
    std::array<Program, kPrograms> programs;
    for (auto& p : programs)
        p.Start(device);
    std::map<std::string, Tally> tally;
    std::mt19937 random(469);
    int kills = 0;
    const auto start = std::chrono::steady_clock::now();
    auto next_kill = start + kKillEvery;
    while (std::chrono::steady_clock::now() - start < kRunFor && !HasFatalFailure()) {
        std::array<pollfd, kPrograms> fds;
        for (int i = 0; i < kPrograms; ++i)
            fds[i] = pollfd{programs[i].output(), POLLIN, 0};
        ::poll(fds.data(), fds.size(), 50);
        const auto now = std::chrono::steady_clock::now();
        for (int i = 0; i < kPrograms; ++i) {
            Program& p = programs[i];
            if (fds[i].revents & POLLIN) {
                char buffer[4096];
                const ssize_t n = ::read(p.output(), buffer, sizeof buffer);
                if (n > 0)
                    p.pending.append(buffer, static_cast<std::size_t>(n));
            }
            for (auto end = p.pending.find('\n'); end != std::string::npos; end = p.pending.find('\n')) {
                std::istringstream line(p.pending.substr(0, end));
                p.pending.erase(0, end + 1);
                std::string op;
                long long us = 0;
                int result = -1;
                line >> op >> us >> result;
                Tally& t = tally[op];
                ++t.calls;
                t.wrong += result != 0;
                t.longest_us = std::max(t.longest_us, us);
                EXPECT_EQ(result, 0) << op;
                p.last_answer = now;
            }
            EXPECT_LT(now - p.last_answer, kCallTimeOut) << "program " << i << " is not answered";
        }
        if (now >= next_kill) {
            Program& victim = programs[random() % kPrograms];
            victim.Kill();
            victim.Start(device);
            ++kills;
            next_kill = now + kKillEvery;
        }
    }
    for (auto& p : programs)
        p.Kill();
    for (const auto& [op, t] : tally) {
        std::printf("%s: %d calls, %d wrong, longest %.1f ms\n", op.c_str(), t.calls, t.wrong,
                    t.longest_us / 1000.0);
        EXPECT_GT(t.calls, 0) << op;
    }
    std::printf("%d programs killed\n", kills);

    // The engine serves at once, whoever died holding it.
    vsd::ComPtr<IVoiceTagEngine> engine = InstalledDevice::CreateEngine();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->Initialize(0), S_OK);
    TagRequest request{16, kTagRequestByIdAndCategory, 9999, 9999};
    EXPECT_NE(engine->Delete(1, &request), VTE_E_BUSY);
    engine.Reset();
    // No record of the list was lost.
    const UniqueTagDatabase db(VSDDB_Init(u"\\Windows"));
    ASSERT_TRUE(db);
    int32_t count = 0;
    VSDDBObject* objects = nullptr;
    ASSERT_EQ(VSDDB_GetAllObject(db.get(), VSDDB_KIND_APP, &count, &objects, TRUE, FALSE), VSDDB_OK);
    EXPECT_EQ(count, kRecords);
    VSDDB_FreeAllObject(db.get(), VSDDB_KIND_APP);
}

}  // namespace
}  // namespace vsd::engine::testing
