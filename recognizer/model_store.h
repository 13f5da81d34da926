#pragma once
// The model file: one fixed-size binary file that holds every trained voice tag of the device (its id,
// template, training score and GSM recording) and the feature extractor's cepstral normalisation state.
//
// The file is created at its full size once; recordings get blocks of 10 GSM frames from a block area. Every
// operation opens the file, checks its length and header, does its work and closes the file again; only the
// layout derived from the configured size is kept in memory. Callers serialise access between processes (the
// engine's global mutex).
//
// Soundness rules beyond the plain layout:
// - An existing file whose length is not the configured size, whose mode byte differs or whose header does
// not
//   describe the layout of that size is refused (-31) and left untouched. An empty or missing file is
//   created, written to a temporary name and renamed into place, so an interrupted creation leaves no partial
//   model file.
// - StoreTag is all-or-nothing: it checks the free blocks first and writes the status and id that make a slot
//   live only after everything else, so an interrupted store never leaves a half-stored tag.
// - A block belongs to the live slot whose block list names it; the block map is rewritten from those lists
// on
//   every change. Blocks left behind by an interrupted store are therefore reclaimed and never handed out
//   twice.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "recognizer/types.h"

namespace vsd {

inline constexpr int kModelHeaderBytes = 148;
inline constexpr std::int32_t kMinModelSize = 10000;
inline constexpr std::int32_t kMaxModelSize = 2097152;
inline constexpr std::int32_t kDefaultModelSize = 409600;
inline constexpr int kMaxModelSlots = 250;
inline constexpr int kBytesPerSlot = 2685;  // the share of one slot used to size the slot count
inline constexpr int kRecordingFrameBytes = 33;
inline constexpr int kFramesPerBlock = 10;
inline constexpr int kBlockBytes = kFramesPerBlock * kRecordingFrameBytes;  // 330
inline constexpr int kBlocksPerSlot = 10;
inline constexpr int kMaxRecordingFrames = kFramesPerBlock * kBlocksPerSlot;  // 100
inline constexpr int kMsPerBlock = 200;
inline constexpr std::int32_t kScoreOnFailure = 300000;

// Slot status byte.
inline constexpr std::uint8_t kSlotFree = 0;
inline constexpr std::uint8_t kSlotEnabled = 1;
inline constexpr std::uint8_t kSlotDisabled = 255;

// Where every table lives in a file of a given size.
struct ModelLayout {
    std::int32_t size = 0;
    int slots = 0;   // N
    int blocks = 0;  // B
    std::uint32_t status = 0;
    std::uint32_t ids = 0;
    std::uint32_t templates = 0;
    std::uint32_t frame_counts = 0;
    std::uint32_t scores = 0;
    std::uint32_t block_lists = 0;
    std::uint32_t block_map = 0;
    std::uint32_t block_area = 0;

    // None when the size is outside kMinModelSize..kMaxModelSize.
    static std::optional<ModelLayout> ForSize(std::int32_t model_size);
};

class ModelStore {
  public:
    enum class SlotKind { kEnabled = 1, kUsed = 2 };

    // Opens "<directory>/CommandModel<mode>.bin" (one trailing separator of the directory is dropped),
    // creating it when it is missing or empty. None when the file cannot be used; *status (if given) then
    // says why: -31 model file failure or refused file, -72 bad size or mode, -3 out of memory.
    static std::unique_ptr<ModelStore> Open(std::string_view directory, std::int32_t model_size,
                                            int training_mode, std::int32_t* status = nullptr);
    static std::string FileName(std::string_view directory, int training_mode);

    const ModelLayout& layout() const { return layout_; }
    int slot_count() const { return layout_.slots; }
    int training_mode() const { return mode_; }
    const std::string& path() const { return path_; }

    // Number of enabled or used slots; their slot numbers go to `slots` in increasing order (as many as fit).
    std::int32_t ListSlots(SlotKind kind, std::span<std::uint8_t> slots = {}) const;
    std::int32_t ReadTagId(int slot, TagId& id) const;   // -32 when the slot is free
    std::int32_t WriteTagId(int slot, const TagId& id);  // -32 when the slot is free
    // ids[i] = id of slots[i] when that slot is in range and used, else {0, 0}; -72 when ids is shorter.
    std::int32_t ReadTagIds(std::span<const std::uint8_t> slots, std::span<TagId> ids) const;
    // Lowest used slot holding the id; -73 when none does. The all-0xFF id means "no tag" and is never found.
    std::int32_t FindSlotById(const TagId& id) const;
    std::int32_t FindFreeSlot() const;                // -73 when every slot is used
    std::int32_t ReadStatus(int slot) const;          // the status byte
    std::int32_t SetEnabled(int slot, bool enabled);  // -32 when the slot is free

    // Stores a tag in the slot (used or not): the template, the first min(frame_count, 100) GSM frames of
    // `frames`, the training score and the id. -72 when `frames` holds fewer frames; -31 when the recording
    // does not fit in the blocks that are free or the slot's own, with the file unchanged.
    // With `replaces` naming another used slot (a retrained tag), that slot is freed by the same single write
    // of the status table that makes the new slot live: an interruption leaves the old tag or the new one,
    // never both and never neither.
    std::int32_t StoreTag(int slot, const Template& tmpl, std::span<const std::uint8_t> frames,
                          int frame_count, std::int32_t score, const TagId& id, int replaces = -1);
    // Frees the slot and its blocks; freeing a free slot succeeds.
    std::int32_t FreeSlot(int slot);

    std::int32_t ReadTemplate(int slot, std::span<std::uint8_t> buffer) const;  // min(size, 1001) bytes
    // The templates of all enabled slots, 1001 bytes each in slot order; returns their count, -72 when the
    // buffer is too small.
    std::int32_t ReadEnabledTemplates(std::span<std::uint8_t> buffer) const;
    std::int32_t ReadFrameCount(int slot) const;  // 1..100, else -31
    // The slot's GSM frames in order; -31 when the buffer is too small or the blocks do not hold the frame
    // count.
    std::int32_t ReadRecording(int slot, std::span<std::uint8_t> buffer) const;
    std::int32_t ReadScore(int slot) const;  // kScoreOnFailure on any failure
    std::int32_t FreeSpaceMs() const;        // free blocks x 200

    // Fills count and the first value-count words of both means (the rest 0) from the header; returns the
    // stored value count, or -31 when it is negative or above kNormValues.
    std::int32_t ReadNormState(CepstralNormState& state) const;
    // Rewrites the header with the state's count and the first value_count words of both means (the reserved
    // 13th word is written as 0); -72 when value_count is outside 0..13.
    std::int32_t WriteNormState(const CepstralNormState& state, std::int32_t value_count = kNormValues);

    // Fault injection for tests: after `writes` more successful writes every write fails, and the operation
    // stops at once with -31, leaving the file as a process killed at that moment would. Negative: never
    // fail.
    void FailWritesAfter(int writes) { writes_left_ = writes; }

  private:
    class Session;

    ModelStore(std::string path, const ModelLayout& layout, int mode)
        : path_(std::move(path)), layout_(layout), mode_(mode) {}
    bool SlotInRange(int slot) const { return slot >= 0 && slot < layout_.slots; }

    std::string path_;
    ModelLayout layout_;
    int mode_;
    int writes_left_ = -1;
};

}  // namespace vsd
