/*
 * Keeps tags, each with a template, a score, an id and a recording, in a fixed-size binary file
 * whose section offsets follow from its size alone. Each read or update opens its own Session,
 * which checks the length and header, works by offset and closes the file, so no file contents are
 * cached between calls. A slot's status byte decides whether the rest of its data counts, and the
 * writers order their steps around that byte so that a failed write does not leave a half-written
 * slot live. Recordings lie in shared blocks, whose ownership is derived from the block lists of
 * used slots.
 */
#include "recognizer/model_store.h"

#include <unistd.h>

#include "recognizer/little_endian.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

namespace vsd {
namespace {

constexpr std::uint32_t kCreatePieceBytes = 10240;
constexpr int kBlockListBytes = 2 * kBlocksPerSlot;  // ten signed 16-bit block numbers
// As a signed 16-bit number, -1 is stored as the bytes FF FF, which is why filling a list with
// 0xFF bytes marks all its entries unused.
constexpr std::int16_t kNoBlock = -1;

// Header field offsets.
constexpr int kHdrMode = 0;
constexpr int kHdrSlots = 1;
constexpr int kHdrBlocks = 2;
constexpr int kHdrNormCount = 4;
constexpr int kHdrNormValues = 8;
// The gaps from 12 to 64 and from 64 to 116 each hold thirteen 32-bit values. A larger kCepstra
// would let the means run into each other and into the offsets.
constexpr int kHdrLongTermMean = 12;
constexpr int kHdrUtteranceMean = 64;
constexpr int kHdrOffsets = 116;

using Header = std::array<std::uint8_t, kModelHeaderBytes>;

// Undoes the unsigned cast made when a signed value is stored: -2 is written as FE FF FF FF, and
// the modular conversion here gives -2 back.
std::int32_t GetI32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(GetLe32(p));
}

void PutTagId(std::uint8_t* p, const TagId& id) {
    PutLe32(p, id.category);
    PutLe32(p + 4, id.target);
}
TagId GetTagId(const std::uint8_t* p) {
    return TagId{GetLe32(p), GetLe32(p + 4)};
}

// The structural part of the header (mode, N, B and the eight offsets) followed by the normalisation state.
Header EncodeHeader(const ModelLayout& layout, int mode, const CepstralNormState& norm,
                    std::int32_t value_count) {
    Header h{};
    // The mode and the slot count get one byte each, so a layout must keep its slots at 255 or
    // fewer for the stored count to be exact.
    h[kHdrMode] = static_cast<std::uint8_t>(mode);
    h[kHdrSlots] = static_cast<std::uint8_t>(layout.slots);
    PutLe16(&h[kHdrBlocks], static_cast<std::uint16_t>(layout.blocks));
    PutLe32(&h[kHdrNormCount], static_cast<std::uint32_t>(norm.count));
    PutLe32(&h[kHdrNormValues], static_cast<std::uint32_t>(value_count));
    // Means from value_count on stay zero from the initialisation of h. The second bound keeps a
    // larger value_count from writing past the means.
    for (int i = 0; i < value_count && i < kCepstra; ++i) {
        PutLe32(&h[kHdrLongTermMean + 4 * i], static_cast<std::uint32_t>(norm.long_term_mean[i]));
        PutLe32(&h[kHdrUtteranceMean + 4 * i], static_cast<std::uint32_t>(norm.utterance_mean[i]));
    }
    const std::uint32_t offsets[] = {layout.status, layout.ids,         layout.templates, layout.frame_counts,
                                     layout.scores, layout.block_lists, layout.block_map, layout.block_area};
    for (int i = 0; i < 8; ++i) {
        PutLe32(&h[kHdrOffsets + 4 * i], offsets[i]);
    }
    return h;
}

// Encodes the header the layout should have and compares only bytes 0 to 3 and those from 116 on.
// The bytes between hold the normalisation state, which changes while the layout does not;
// comparing them too would refuse the file once WriteNormState had stored anything but zeros.
bool HeaderDescribes(const Header& h, const ModelLayout& layout, int mode) {
    const Header want = EncodeHeader(layout, mode, CepstralNormState{}, 0);
    return std::equal(&h[0], &h[kHdrNormCount], &want[0]) &&
           std::equal(&h[kHdrOffsets], h.data() + h.size(), &want[kHdrOffsets]);
}

// Drops the result of fclose, so a path that must know whether the last buffered bytes were
// written has to close through CloseFile instead.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool WriteAll(std::FILE* f, const void* data, std::size_t n) {
    return std::fwrite(data, 1, n, f) == n;
}

// Closes the file and reports whether everything buffered reached it.
bool CloseFile(FilePtr& file) {
    // release() gives up ownership before the close, so the FilePtr's destructor does not close
    // the same file a second time.
    return std::fclose(file.release()) == 0;
}

// Writes a complete new model file of the layout's size: zeros, the header, 0xFF block lists and ids.
bool WriteNewFile(std::FILE* f, const ModelLayout& layout, int mode) {
    const std::vector<std::uint8_t> zeros(kCreatePieceBytes, 0);
    // Writing every byte gives the file its full length at once, which Begin later insists on. The
    // last piece is what remains: a size of 25000 would go out as 10240, 10240 and 4520 bytes.
    for (std::uint32_t done = 0; done < static_cast<std::uint32_t>(layout.size);) {
        const std::uint32_t piece =
            std::min(kCreatePieceBytes, static_cast<std::uint32_t>(layout.size) - done);
        if (!WriteAll(f, zeros.data(), piece)) {
            return false;
        }
        done += piece;
    }
    const Header h = EncodeHeader(layout, mode, CepstralNormState{}, 0);
    const std::vector<std::uint8_t> lists(static_cast<std::size_t>(kBlockListBytes) * layout.slots, 0xFF);
    const std::vector<std::uint8_t> ids(8u * layout.slots, 0xFF);
    // fflush hands the bytes to the system and fsync waits for the storage. Both must succeed
    // before CreateModelFile renames the file, or the final name could refer to contents that were
    // not yet stored.
    return std::fseek(f, 0, SEEK_SET) == 0 && WriteAll(f, h.data(), h.size()) &&
           std::fseek(f, static_cast<long>(layout.block_lists), SEEK_SET) == 0 &&
           WriteAll(f, lists.data(), lists.size()) &&
           std::fseek(f, static_cast<long>(layout.ids), SEEK_SET) == 0 &&
           WriteAll(f, ids.data(), ids.size()) && std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
}

// Creates the file under a temporary name and renames it into place.
bool CreateModelFile(const std::string& path, const ModelLayout& layout, int mode) {
    // The temporary name lies in the same directory, so the rename stays within one file system
    // and replaces the target in one step. Until then, whatever stood at the path is untouched.
    const std::string temp = path + ".new";
    FilePtr f(std::fopen(temp.c_str(), "w+b"));
    if (!f) {
        return false;
    }
    const bool written = WriteNewFile(f.get(), layout, mode);
    // CloseFile comes first in the condition so that it runs even when writing failed; the file is
    // then closed before it is renamed or removed.
    if (!CloseFile(f) || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// Returns -1 on failure and leaves the position at the end of the file, so callers must seek
// before they read.
long FileLength(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) {
        return -1;
    }
    return std::ftell(f);
}

}  // namespace

// Lays the sections out one after another: header, status bytes, ids, templates, frame counts,
// scores, block lists, block map and block area. The same size gives the same layout each time,
// which is what lets HeaderDescribes check a file against it. Changing any step here makes
// existing files fail that check.
std::optional<ModelLayout> ModelLayout::ForSize(std::int32_t model_size) {
    if (model_size < kMinModelSize || model_size > kMaxModelSize) {
        return std::nullopt;
    }
    ModelLayout l;
    const std::uint32_t n = static_cast<std::uint32_t>(std::min(model_size / kBytesPerSlot, kMaxModelSlots));
    l.size = model_size;
    l.slots = static_cast<int>(n);
    l.status = kModelHeaderBytes;
    l.ids = l.status + n;
    l.templates = l.ids + 8 * n;
    l.frame_counts = l.templates + kTemplateBytes * n;
    // Rounds up to a multiple of four for the 32-bit scores: an end of 1001 becomes 1004, and 1004
    // stays 1004.
    l.scores = (l.frame_counts + n + 3) & ~3u;
    l.block_lists = l.scores + 4 * n;
    l.block_map = l.block_lists + kBlockListBytes * n;
    // Each block costs its own bytes plus one byte in the map, hence the divisor. The division
    // rounds down, so a few bytes at the end of the file may belong to no block.
    l.blocks = static_cast<int>((static_cast<std::uint32_t>(model_size) - l.block_map) / (kBlockBytes + 1));
    l.block_area = l.block_map + static_cast<std::uint32_t>(l.blocks);
    return l;
}

// One operation's access to the file: opened for update, length and header checked, closed at the end.
class ModelStore::Session {
  public:
    // writes_left points to a budget of writes that Write counts down; operations that only read
    // pass null.
    Session(const ModelStore& store, int* writes_left) : store_(store), writes_left_(writes_left) {}

    // 0, or -31 when the file cannot be opened, has the wrong length or a header that does not describe it.
    std::int32_t Begin() {
        // The mode "r+b" does not create a missing file, and it needs write permission even for
        // operations that only read.
        file_.reset(std::fopen(store_.path_.c_str(), "r+b"));
        if (!file_ || FileLength(file_.get()) != store_.layout_.size) {
            return status::kModelFile;
        }
        Header h;
        if (!Read(0, h.data(), h.size()) || !HeaderDescribes(h, store_.layout_, store_.mode_)) {
            return status::kModelFile;
        }
        // The header is kept only after it has passed the check; ReadNormState takes its values
        // from this copy rather than reading the file again.
        header_ = h;
        return status::kOk;
    }

    // Closes the file; a failure to flush turns success into -31.
    std::int32_t End(std::int32_t result) {
        // Buffered writes may fail only at the close, so a result of success is not final before
        // this point. An earlier negative result is kept, because it names the first cause. When
        // the file was never opened, the result passes through unchanged.
        if (file_ && !CloseFile(file_) && result >= 0) {
            return status::kModelFile;
        }
        return result;
    }

    // Begin, then read the status table and (if asked) the block lists; false on any failure.
    bool BeginWithTables(std::vector<std::uint8_t>& status, std::vector<std::int16_t>* lists = nullptr) {
        return Begin() == status::kOk && ReadStatusTable(status) &&
               (lists == nullptr || ReadBlockLists(*lists));
    }

    // Begin for an operation on a used slot: 0, -31, or -32 when the slot is free.
    std::int32_t BeginOnUsedSlot(int slot) {
        std::uint8_t st = 0;
        if (Begin() != status::kOk ||
            !Read(store_.layout_.status + static_cast<std::uint32_t>(slot), &st, 1)) {
            return status::kModelFile;
        }
        // Any status other than kSlotFree counts as used, so a disabled slot can still be read,
        // relabelled and enabled again.
        return st == kSlotFree ? status::kBadSlot : status::kOk;
    }

    const Header& header() const { return header_; }

    bool Read(std::uint32_t offset, void* data, std::size_t n) {
        return std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) == 0 &&
               std::fread(data, 1, n, file_.get()) == n;
    }

    // A budget of zero or more allows that many further writes and then makes each one fail before
    // it touches the file: with 2, two writes go through and the third returns false. A negative
    // budget means no limit, as does a null pointer.
    bool Write(std::uint32_t offset, const void* data, std::size_t n) {
        if (writes_left_ != nullptr && *writes_left_ >= 0) {
            if (*writes_left_ == 0) {
                return false;
            }
            --*writes_left_;
        }
        // The seek is needed even when the position already fits, since C requires a repositioning
        // between reading and writing on a stream opened for update.
        return std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) == 0 &&
               WriteAll(file_.get(), data, n);
    }
    bool WriteByte(std::uint32_t offset, std::uint8_t v) { return Write(offset, &v, 1); }

    bool ReadStatusTable(std::vector<std::uint8_t>& status) {
        status.resize(static_cast<std::size_t>(store_.layout_.slots));
        return Read(store_.layout_.status, status.data(), status.size());
    }

    // All slots' block lists, kBlocksPerSlot entries per slot.
    bool ReadBlockLists(std::vector<std::int16_t>& lists) {
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(kBlockListBytes) * store_.layout_.slots);
        if (!Read(store_.layout_.block_lists, raw.data(), raw.size())) {
            return false;
        }
        lists.resize(raw.size() / 2);
        for (std::size_t i = 0; i < lists.size(); ++i) {
            lists[i] = static_cast<std::int16_t>(GetLe16(&raw[2 * i]));
        }
        return true;
    }

    bool WriteBlockList(int slot, std::span<const std::int16_t, kBlocksPerSlot> list) {
        std::array<std::uint8_t, kBlockListBytes> raw;
        for (int i = 0; i < kBlocksPerSlot; ++i) {
            PutLe16(&raw[2 * i], static_cast<std::uint16_t>(list[i]));
        }
        return Write(store_.layout_.block_lists + kBlockListBytes * static_cast<std::uint32_t>(slot),
                     raw.data(), raw.size());
    }

    // Blocks named by the lists of used slots, except `except_slot`: 1 owned, 0 free.
    std::vector<std::uint8_t> OwnedBlocks(const std::vector<std::uint8_t>& status,
                                          const std::vector<std::int16_t>& lists, int except_slot) const {
        // Ownership is worked out from the lists, not from the block map in the file, so a map
        // left out of date by an interrupted operation cannot cause a live recording to be
        // overwritten.
        std::vector<std::uint8_t> owned(static_cast<std::size_t>(store_.layout_.blocks), 0);
        for (int s = 0; s < store_.layout_.slots; ++s) {
            if (s == except_slot || status[s] == kSlotFree) {
                continue;
            }
            for (int i = 0; i < kBlocksPerSlot; ++i) {
                const int b = lists[s * kBlocksPerSlot + i];
                // Skips kNoBlock entries and keeps a damaged list from indexing outside the
                // vector.
                if (b >= 0 && b < store_.layout_.blocks) {
                    owned[b] = 1;
                }
            }
        }
        return owned;
    }

    bool WriteBlockMap(const std::vector<std::uint8_t>& map) {
        return Write(store_.layout_.block_map, map.data(), map.size());
    }

  private:
    const ModelStore& store_;
    int* writes_left_;
    FilePtr file_;
    Header header_{};
};

// Removes one trailing separator, so "models" and "models/" both give "models/CommandModel1.bin"
// for mode 1. Any other mode gets the second name; Open refuses modes other than 1 and 2 before it
// calls this.
std::string ModelStore::FileName(std::string_view directory, int training_mode) {
    std::string name(directory);
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
        name.pop_back();
    }
    name += training_mode == 1 ? "/CommandModel1.bin" : "/CommandModel2.bin";
    return name;
}

std::unique_ptr<ModelStore> ModelStore::Open(std::string_view directory, std::int32_t model_size,
                                             int training_mode, std::int32_t* status) {
    std::int32_t ignored;
    std::int32_t& result = status != nullptr ? *status : ignored;
    const std::optional<ModelLayout> layout = ModelLayout::ForSize(model_size);
    if (!layout || (training_mode != 1 && training_mode != 2)) {
        result = status::kBadArgument;
        return nullptr;
    }
    std::unique_ptr<ModelStore> store(
        new (std::nothrow) ModelStore(FileName(directory, training_mode), *layout, training_mode));
    if (!store) {
        result = status::kOutOfMemory;
        return nullptr;
    }
    // Set in advance, so that each plain return of nullptr below reports -31; only the end of the
    // function replaces it with success.
    result = status::kModelFile;
    long length = 0;
    {
        // The inner scope closes this handle before CreateModelFile can rename a new file over the
        // path.
        FilePtr f(std::fopen(store->path_.c_str(), "r+b"));
        if (!f && errno != ENOENT) {
            return nullptr;  // it exists but cannot be used: leave it alone
        }
        if (f && (length = FileLength(f.get())) < 0) {
            return nullptr;
        }
    }
    // Zero stands both for a missing file, where length kept its initial value, and for an
    // existing empty one. Either is replaced by a fresh model file.
    if (length == 0) {
        if (!CreateModelFile(store->path_, *layout, training_mode)) {
            return nullptr;
        }
    }
    // An existing file of another length is refused untouched: its slots and blocks are laid out for a
    // different size.
    Session session(*store, nullptr);
    // Checks old and newly created files alike. End wraps Begin so that a failure to close counts
    // as well.
    if (session.End(session.Begin()) != status::kOk) {
        return nullptr;
    }
    result = status::kOk;
    return store;
}

// Returns the number of matching slots even when the span is too small to hold them: with five
// matches and room for three, the first three are filled in and 5 is returned. An empty span
// therefore just counts.
std::int32_t ModelStore::ListSlots(SlotKind kind, std::span<std::uint8_t> slots) const {
    if (kind != SlotKind::kEnabled && kind != SlotKind::kUsed) {
        return status::kBadArgument;
    }
    Session s(*this, nullptr);
    std::vector<std::uint8_t> table;
    if (!s.BeginWithTables(table)) {
        return s.End(status::kModelFile);
    }
    std::int32_t count = 0;
    for (int slot = 0; slot < layout_.slots; ++slot) {
        const bool match =
            kind == SlotKind::kEnabled ? table[slot] == kSlotEnabled : table[slot] != kSlotFree;
        if (match) {
            if (static_cast<std::size_t>(count) < slots.size()) {
                slots[count] = static_cast<std::uint8_t>(slot);
            }
            ++count;
        }
    }
    return s.End(count);
}

std::int32_t ModelStore::ReadStatus(int slot) const {
    if (!SlotInRange(slot)) {
        return status::kBadSlot;
    }
    Session s(*this, nullptr);
    std::uint8_t v = 0;
    if (s.Begin() != status::kOk || !s.Read(layout_.status + static_cast<std::uint32_t>(slot), &v, 1)) {
        return s.End(status::kModelFile);
    }
    // The raw status byte is 0 to 255, so it cannot be confused with the negative error codes.
    return s.End(v);
}

std::int32_t ModelStore::ReadTagId(int slot, TagId& id) const {
    if (!SlotInRange(slot)) {
        return status::kBadSlot;
    }
    Session s(*this, nullptr);
    std::array<std::uint8_t, 8> raw;
    if (const std::int32_t r = s.BeginOnUsedSlot(slot); r != status::kOk) {
        return s.End(r);
    }
    if (!s.Read(layout_.ids + 8 * static_cast<std::uint32_t>(slot), raw.data(), raw.size())) {
        return s.End(status::kModelFile);
    }
    id = GetTagId(raw.data());
    return s.End(status::kOk);
}

std::int32_t ModelStore::WriteTagId(int slot, const TagId& id) {
    if (!SlotInRange(slot)) {
        return status::kBadSlot;
    }
    Session s(*this, &writes_left_);
    if (const std::int32_t r = s.BeginOnUsedSlot(slot); r != status::kOk) {
        return s.End(r);
    }
    std::array<std::uint8_t, 8> raw;
    PutTagId(raw.data(), id);
    if (!s.Write(layout_.ids + 8 * static_cast<std::uint32_t>(slot), raw.data(), raw.size())) {
        return s.End(status::kModelFile);
    }
    return s.End(status::kOk);
}

// Gives ids[i] for slots[i], so the order and any duplicates of the input are kept. A free or
// out-of-range slot yields the id {0, 0} instead of failing the whole call, and entries of ids
// beyond slots.size() are left alone.
std::int32_t ModelStore::ReadTagIds(std::span<const std::uint8_t> slots, std::span<TagId> ids) const {
    if (ids.size() < slots.size()) {
        return status::kBadArgument;
    }
    Session s(*this, nullptr);
    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> raw(8u * layout_.slots);
    if (!s.BeginWithTables(table) || !s.Read(layout_.ids, raw.data(), raw.size())) {
        return s.End(status::kModelFile);
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const int slot = slots[i];
        ids[i] = SlotInRange(slot) && table[slot] != kSlotFree ? GetTagId(&raw[8 * slot]) : TagId{0, 0};
    }
    return s.End(status::kOk);
}

std::int32_t ModelStore::FindSlotById(const TagId& id) const {
    Session s(*this, nullptr);
    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> raw(8u * layout_.slots);
    if (!s.BeginWithTables(table) || !s.Read(layout_.ids, raw.data(), raw.size())) {
        return s.End(status::kModelFile);
    }
    // This test follows the reads, so an unusable file gives -31 even for an id that cannot be
    // found.
    if (id.IsNone()) {
        return s.End(status::kNotFound);
    }
    // Only used slots count: a free slot may still carry the id of an interrupted store or free.
    for (int slot = 0; slot < layout_.slots; ++slot) {
        // If several used slots carry the same id, the lowest one is returned.
        if (table[slot] != kSlotFree && GetTagId(&raw[8 * slot]) == id) {
            return s.End(slot);
        }
    }
    return s.End(status::kNotFound);
}

std::int32_t ModelStore::FindFreeSlot() const {
    Session s(*this, nullptr);
    std::vector<std::uint8_t> table;
    if (!s.BeginWithTables(table)) {
        return s.End(status::kModelFile);
    }
    const auto free = std::find(table.begin(), table.end(), kSlotFree);
    return s.End(free == table.end() ? status::kNotFound : static_cast<std::int32_t>(free - table.begin()));
}

// Changes only the status byte. BeginOnUsedSlot must refuse a free slot first, since enabling one
// would bring leftover data back into recognition.
std::int32_t ModelStore::SetEnabled(int slot, bool enabled) {
    if (!SlotInRange(slot)) {
        return status::kBadSlot;
    }
    Session s(*this, &writes_left_);
    if (const std::int32_t r = s.BeginOnUsedSlot(slot); r != status::kOk) {
        return s.End(r);
    }
    if (!s.WriteByte(layout_.status + static_cast<std::uint32_t>(slot),
                     enabled ? kSlotEnabled : kSlotDisabled)) {
        return s.End(status::kModelFile);
    }
    return s.End(status::kOk);
}

// Stores a tag in `slot` and, when `replaces` is not negative, frees that other slot in the same
// step. The old tag stays live until the switch, so its blocks cannot be reused and there must be
// room for both recordings at once. The stored slot always ends up enabled, whatever its status
// was before.
std::int32_t ModelStore::StoreTag(int slot, const Template& tmpl, std::span<const std::uint8_t> frames,
                                  int frame_count, std::int32_t score, const TagId& id, int replaces) {
    if (!SlotInRange(slot) || (replaces >= 0 && (!SlotInRange(replaces) || replaces == slot))) {
        return status::kBadSlot;
    }
    // Longer recordings are cut to kMaxRecordingFrames. That limit must fit both the one-byte
    // frame count and the kBlocksPerSlot entries of a list, as the loop below does not check the
    // list's length. A negative count passes through min and is refused next.
    const int count = std::min(frame_count, kMaxRecordingFrames);
    if (count < 0 || frames.size() < static_cast<std::size_t>(count) * kRecordingFrameBytes) {
        return status::kBadArgument;
    }
    Session s(*this, &writes_left_);
    std::vector<std::uint8_t> table;
    std::vector<std::int16_t> lists;
    if (!s.BeginWithTables(table, &lists)) {
        return s.End(status::kModelFile);
    }

    // Choose the blocks first: the lowest ones not owned by another live slot (this slot's own included).
    std::vector<std::uint8_t> map = s.OwnedBlocks(table, lists, slot);
    std::array<std::int16_t, kBlocksPerSlot> list;
    list.fill(kNoBlock);
    // Rounds up: a full block's worth of frames needs one block, one frame more needs two, and an
    // empty recording needs none.
    const int needed = (count + kFramesPerBlock - 1) / kFramesPerBlock;
    int found = 0;
    for (int b = 0; b < layout_.blocks && found < needed; ++b) {
        if (map[b] == 0) {
            list[found++] = static_cast<std::int16_t>(b);
        }
    }
    // Nothing has been written yet, so running out of blocks leaves the file and both slots as
    // they were.
    if (found < needed) {
        return s.End(status::kModelFile);
    }

    // A live slot leaves recognition before it is rewritten; the status and id that make it live come last.
    const std::uint32_t at = static_cast<std::uint32_t>(slot);
    // Only the file changes here; table[slot] keeps the status that was read. If a later write
    // fails, the slot stays free in the file and its old tag is lost.
    bool ok = table[slot] == kSlotFree || s.WriteByte(layout_.status + at, kSlotFree);
    for (int i = 0; ok && i < needed; ++i) {
        const int first = i * kFramesPerBlock;
        const int n = std::min(kFramesPerBlock, count - first);
        // The last block may be filled only in part. The rest of it keeps its earlier bytes, and
        // the stored frame count tells ReadRecording where to stop.
        ok = s.Write(layout_.block_area + static_cast<std::uint32_t>(list[i]) * kBlockBytes,
                     frames.data() + static_cast<std::size_t>(first) * kRecordingFrameBytes,
                     static_cast<std::size_t>(n) * kRecordingFrameBytes);
        map[list[i]] = 1;
    }
    std::array<std::uint8_t, 4> raw_score;
    PutLe32(raw_score.data(), static_cast<std::uint32_t>(score));
    std::array<std::uint8_t, 8> raw_id;
    PutTagId(raw_id.data(), id);
    // The chain stops at the first failure, so the status that makes the slot live is never
    // written over incomplete data. The map holds the blocks of the other used slots plus those
    // just taken, which also releases any old block of this slot that was not chosen again.
    ok = ok && s.WriteBlockList(slot, list) && s.WriteBlockMap(map) &&
         s.Write(layout_.templates + kTemplateBytes * at, tmpl.data(), tmpl.size()) &&
         s.WriteByte(layout_.frame_counts + at, static_cast<std::uint8_t>(count)) &&
         s.Write(layout_.scores + 4 * at, raw_score.data(), raw_score.size()) &&
         s.Write(layout_.ids + 8 * at, raw_id.data(), raw_id.size());
    if (!ok) {
        return s.End(status::kModelFile);
    }
    // A `replaces` slot that is already free needs no switch, so the call then ends like a plain
    // store.
    const bool replacing = replaces >= 0 && table[replaces] != kSlotFree;
    if (!replacing) {
        return s.End(s.WriteByte(layout_.status + at, kSlotEnabled) ? status::kOk : status::kModelFile);
    }
    // One write switches the live slot: the status bytes from the lower of the two slots to the higher.
    table[slot] = kSlotEnabled;
    table[replaces] = kSlotFree;
    const int first = std::min(slot, replaces);
    const int last = std::max(slot, replaces);
    // With slot 7 replacing slot 3, bytes 3 to 7 are written: 3 becomes free, 7 enabled, and 4 to
    // 6 get back the values read at the start. Two separate writes could fail in between and leave
    // both tags live or neither.
    if (!s.Write(layout_.status + static_cast<std::uint32_t>(first), table.data() + first,
                 static_cast<std::size_t>(last - first + 1))) {
        return s.End(status::kModelFile);
    }
    // The new tag is stored. What is left of the old slot (its list, its blocks in the map, its id) no longer
    // counts, whether or not this tidying is interrupted.
    std::array<std::int16_t, kBlocksPerSlot> none;
    none.fill(kNoBlock);
    const std::array<std::uint8_t, 8> no_id = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // `lists` still holds what this slot had before the call. Without the copy, OwnedBlocks would
    // miss the new blocks and the map would show them as free.
    std::copy(list.begin(), list.end(), lists.begin() + slot * kBlocksPerSlot);
    const std::uint32_t old_at = static_cast<std::uint32_t>(replaces);
    static_cast<void>(s.WriteBlockList(replaces, none) &&
                      s.WriteBlockMap(s.OwnedBlocks(table, lists, replaces)) &&
                      s.Write(layout_.ids + 8 * old_at, no_id.data(), no_id.size()));
    return s.End(status::kOk);
}

std::int32_t ModelStore::FreeSlot(int slot) {
    if (!SlotInRange(slot)) {
        return status::kBadSlot;
    }
    Session s(*this, &writes_left_);
    std::vector<std::uint8_t> table;
    std::vector<std::int16_t> lists;
    if (!s.BeginWithTables(table, &lists)) {
        return s.End(status::kModelFile);
    }
    // The status goes first: from then on the slot is free, whatever else an interruption leaves behind.
    const std::uint32_t at = static_cast<std::uint32_t>(slot);
    std::array<std::int16_t, kBlocksPerSlot> none;
    none.fill(kNoBlock);
    const std::array<std::uint8_t, 8> no_id = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // `table` still shows the slot as used, so OwnedBlocks is told to leave it out; otherwise its
    // blocks would stay marked in the map.
    const bool ok = s.WriteByte(layout_.status + at, kSlotFree) && s.WriteBlockList(slot, none) &&
                    s.WriteBlockMap(s.OwnedBlocks(table, lists, slot)) &&
                    s.Write(layout_.ids + 8 * at, no_id.data(), no_id.size());
    return s.End(ok ? status::kOk : status::kModelFile);
}

// The slot's status is not consulted, so a free slot yields whatever bytes its template area
// holds. A buffer shorter than a template receives only the beginning.
std::int32_t ModelStore::ReadTemplate(int slot, std::span<std::uint8_t> buffer) const {
    if (!SlotInRange(slot)) {
        return status::kBadSlot;
    }
    Session s(*this, nullptr);
    const std::size_t n = std::min<std::size_t>(buffer.size(), kTemplateBytes);
    if (s.Begin() != status::kOk ||
        !s.Read(layout_.templates + kTemplateBytes * static_cast<std::uint32_t>(slot), buffer.data(), n)) {
        return s.End(status::kModelFile);
    }
    return s.End(status::kOk);
}

// Packs the enabled templates one after another in ascending slot order, without their slot
// numbers. ListSlots(kEnabled) uses the same order, so entry i of one belongs to entry i of the
// other as long as no status changes between the two calls.
std::int32_t ModelStore::ReadEnabledTemplates(std::span<std::uint8_t> buffer) const {
    Session s(*this, nullptr);
    std::vector<std::uint8_t> table;
    if (!s.BeginWithTables(table)) {
        return s.End(status::kModelFile);
    }
    const auto count = std::count(table.begin(), table.end(), kSlotEnabled);
    // The size is checked against all enabled slots before the first read, so a buffer that is too
    // small is refused without being partly filled.
    if (buffer.size() < static_cast<std::size_t>(count) * kTemplateBytes) {
        return s.End(status::kBadArgument);
    }
    std::uint8_t* out = buffer.data();
    for (int slot = 0; slot < layout_.slots; ++slot) {
        if (table[slot] != kSlotEnabled) {
            continue;
        }
        if (!s.Read(layout_.templates + kTemplateBytes * static_cast<std::uint32_t>(slot), out,
                    kTemplateBytes)) {
            return s.End(status::kModelFile);
        }
        out += kTemplateBytes;
    }
    return s.End(static_cast<std::int32_t>(count));
}

// A stored count of zero or above kMaxRecordingFrames is reported as -31 rather than returned, so
// a caller can size its buffer from any positive result.
std::int32_t ModelStore::ReadFrameCount(int slot) const {
    if (!SlotInRange(slot)) {
        return status::kBadSlot;
    }
    Session s(*this, nullptr);
    std::uint8_t n = 0;
    if (s.Begin() != status::kOk || !s.Read(layout_.frame_counts + static_cast<std::uint32_t>(slot), &n, 1) ||
        n < 1 || n > kMaxRecordingFrames) {
        return s.End(status::kModelFile);
    }
    return s.End(n);
}

// Follows the slot's block list in order and joins the pieces in the buffer. The frame count is
// checked first because the required buffer size depends on it; a buffer that is too small gives
// -31, like a damaged file.
std::int32_t ModelStore::ReadRecording(int slot, std::span<std::uint8_t> buffer) const {
    if (!SlotInRange(slot)) {
        return status::kBadSlot;
    }
    Session s(*this, nullptr);
    std::uint8_t count = 0;
    std::vector<std::int16_t> lists;
    if (s.Begin() != status::kOk ||
        !s.Read(layout_.frame_counts + static_cast<std::uint32_t>(slot), &count, 1) || count < 1 ||
        count > kMaxRecordingFrames ||
        buffer.size() < static_cast<std::size_t>(count) * kRecordingFrameBytes || !s.ReadBlockLists(lists)) {
        return s.End(status::kModelFile);
    }
    int read = 0;
    for (int i = 0; i < kBlocksPerSlot && read < count; ++i) {
        const int b = lists[slot * kBlocksPerSlot + i];
        // An unused or out-of-range entry ends the list. If frames are still missing by then, the
        // comparison of read with count at the end turns the result into -31.
        if (b < 0 || b >= layout_.blocks) {
            break;
        }
        const int n = std::min(kFramesPerBlock, count - read);
        if (!s.Read(layout_.block_area + static_cast<std::uint32_t>(b) * kBlockBytes,
                    buffer.data() + static_cast<std::size_t>(read) * kRecordingFrameBytes,
                    static_cast<std::size_t>(n) * kRecordingFrameBytes)) {
            return s.End(status::kModelFile);
        }
        read += n;
    }
    return s.End(read == count ? status::kOk : status::kModelFile);
}

// A score may be any 32-bit value, so failures cannot be told apart by sign; they all return
// kScoreOnFailure, including a bad slot and a failed close.
std::int32_t ModelStore::ReadScore(int slot) const {
    if (!SlotInRange(slot)) {
        return kScoreOnFailure;
    }
    Session s(*this, nullptr);
    std::array<std::uint8_t, 4> raw;
    if (s.Begin() != status::kOk ||
        !s.Read(layout_.scores + 4 * static_cast<std::uint32_t>(slot), raw.data(), 4) ||
        s.End(status::kOk) != status::kOk) {
        return kScoreOnFailure;
    }
    return GetI32(raw.data());
}

// No slot has number -1, so the blocks of every used slot are counted as owned. Blocks written by
// a store that never made its slot live count as free again.
std::int32_t ModelStore::FreeSpaceMs() const {
    Session s(*this, nullptr);
    std::vector<std::uint8_t> table;
    std::vector<std::int16_t> lists;
    if (!s.BeginWithTables(table, &lists)) {
        return s.End(status::kModelFile);
    }
    const std::vector<std::uint8_t> owned = s.OwnedBlocks(table, lists, -1);
    return s.End(static_cast<std::int32_t>(std::count(owned.begin(), owned.end(), 0)) * kMsPerBlock);
}

// Returns how many values the header holds and fills the rest of both arrays with zeros. A newly
// created file gives 0 and an all-zero state, which is success and not an error.
std::int32_t ModelStore::ReadNormState(CepstralNormState& state) const {
    Session s(*this, nullptr);
    if (s.Begin() != status::kOk) {
        return s.End(status::kModelFile);
    }
    const Header& h = s.header();
    const std::int32_t values = GetI32(&h[kHdrNormValues]);
    if (values < 0 || values > kNormValues) {
        return s.End(status::kModelFile);
    }
    state.count = GetI32(&h[kHdrNormCount]);
    for (int i = 0; i < kNormValues; ++i) {
        state.long_term_mean[i] = i < values ? GetI32(&h[kHdrLongTermMean + 4 * i]) : 0;
        state.utterance_mean[i] = i < values ? GetI32(&h[kHdrUtteranceMean + 4 * i]) : 0;
    }
    return s.End(values);
}

// Rewrites the whole header in one write. Its structural part is encoded from the same layout and
// mode, so the next Begin still accepts the file, and means beyond value_count are stored as
// zeros.
std::int32_t ModelStore::WriteNormState(const CepstralNormState& state, std::int32_t value_count) {
    if (value_count < 0 || value_count > kNormValues) {
        return status::kBadArgument;
    }
    Session s(*this, &writes_left_);
    if (s.Begin() != status::kOk) {
        return s.End(status::kModelFile);
    }
    const Header h = EncodeHeader(layout_, mode_, state, value_count);
    return s.End(s.Write(0, h.data(), h.size()) ? status::kOk : status::kModelFile);
}

}  // namespace vsd
