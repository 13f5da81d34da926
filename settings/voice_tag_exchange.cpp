/*
 * Carries voice tags between the engine's model file and an export file the user picks, with
 * dialogs and messages around that work. An export gathers all records in memory under the
 * engine's lock, gives the lock back and only then writes to disk. An import goes the other way:
 * it maps and checks the whole file first, and takes the lock only for a file that passed. The
 * records of an import are views into the mapped file, so the mapping has to stay until they are
 * stored. ExportTo and ImportFrom report through ExchangeResult, which Export and Import turn into
 * a message.
 */
#include "settings/voice_tag_exchange.h"

#include "common/contact_store.h"
#include "common/disk_file.h"
#include "common/mutex_lock.h"
#include "common/named_mutex.h"
#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "engine/engine_settings.h"
#include "platform/core/time.h"
#include "platform/dialogs/file_dialogs.h"
#include "platform/fs/device_path.h"
#include "platform/fs/files.h"
#include "platform/resources/resources.h"
#include "recognizer/model_store.h"
#include "settings/storage_card_folder.h"

namespace vsd {
namespace {

// Must stay the id of the timer on which the page rebuilds its list, since Import starts it on the
// page's own window.
constexpr UINT_PTR kRefreshTimer = 2;
constexpr UINT kRefreshSoonMs = 10;
// Pairs of label and pattern, each ended by a zero. The list needs one more zero at its end, which
// the literal's own terminator supplies.
constexpr const WCHAR kFilter[] = u"BIN (*.bin)\0*.bin\0";
constexpr int kTextCapacity = 512;

// The file's bytes, mapped read-only for as long as this lives.
class MappedFile {
  public:
    explicit MappedFile(LPCWSTR path) {
        // Sharing for reading only keeps others from writing to the file while it is checked and
        // its records are stored.
        file_.Reset(CreateFileForMappingW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_)
            return;
        size_ = GetFileSize(file_.get(), nullptr);
        // A mapping of zero bytes cannot be created, so an empty file stops here with opened()
        // true and bytes() empty. ReadVoiceTagFile then refuses it as too short, and the user
        // hears that it is no tag file.
        if (size_ == 0 || size_ == INVALID_FILE_SIZE) {
            opened_ = size_ == 0;  // an empty file is there; it is simply no export file
            size_ = 0;
            return;
        }
        mapping_.Reset(CreateFileMappingW(file_.get(), nullptr, PAGE_READONLY, 0, size_, nullptr));
        if (mapping_)
            view_.Reset(MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, size_));
        opened_ = static_cast<bool>(view_);
    }

    bool opened() const { return opened_; }
    std::span<const std::uint8_t> bytes() const {
        return view_ ? std::span(static_cast<const std::uint8_t*>(view_.get()), size_)
                     : std::span<const std::uint8_t>();
    }

  private:
    // Released in this order: the view, the mapping, the file.
    UniqueFileHandle file_;
    // Members are destroyed in reverse order of declaration, so moving one of these three changes
    // the order of release.
    UniqueHandle mapping_;
    UniqueMappedView view_;
    DWORD size_ = 0;
    bool opened_ = false;
};

// The model file, opened as the engine's settings say, while the engine's lock is held.
class LockedModelFile {
  public:
    // Each step that fails leaves store() null: the lock not gained in time, settings that do not
    // load, a model folder that is missing or no directory, or a store that does not open. Callers
    // test store() alone and cannot tell these apart.
    LockedModelFile() : lock_(Mutex(), kEngineBusyTimeoutMs) {
        if (!lock_.owns())
            return;
        const auto settings = engine::LoadEngineSettings();
        if (!settings)
            return;
        const auto resolved = ResolveDevicePath(settings->model_folder.c_str());
        if (!resolved || !resolved->IsDirectory())
            return;
        store_ = ModelStore::Open(resolved->host_path, settings->model_size, settings->train_count);
    }
    ModelStore* store() const { return store_.get(); }

  private:
    static NamedMutex& Mutex() {
        static NamedMutex mutex;
        mutex.Create(kEngineBusyMutex);
        return mutex;
    }
    // Declared before store_ so that the store is closed while the lock is still held; the other
    // way round the engine could enter while the file is still open here.
    MutexLock lock_;
    std::unique_ptr<ModelStore> store_;
};

// Shows the wait cursor for one scope.
class WaitCursor {
  public:
    // SetCursor returns the cursor it replaces, and the destructor puts that one back. Copying is
    // deleted because a copy would restore it a second time.
    WaitCursor() : old_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(old_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    HCURSOR old_;
};

// Writes the whole file under a temporary name beside `path`, then puts it in place of `path` in one rename;
// on failure nothing of it is left and a file that was at `path` stays as it was.
bool WriteWhole(LPCWSTR path, const std::vector<std::uint8_t>& bytes) {
    // The same folder means the same volume, so the final step can be a rename and not a copy.
    const WString temporary = WString(path) + u".part";
    DiskFile file;
    if (!file.Open(temporary.c_str(), DiskFile::OpenWrite | DiskFile::ShareExclusive | DiskFile::OpenCreate))
        return false;
    const auto size = static_cast<DWORD>(bytes.size());
    // A short write counts as a failure, and the flush comes before the rename so that a good file
    // at `path` is not replaced by one whose data is still unwritten.
    bool written = file.Write(bytes.data(), size) == size && file.Flush();
    // The file is open exclusively, so it must be closed before it can be renamed or deleted.
    file.Close();
    written = written && MoveFileExW(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING) != FALSE;
    if (!written)
        DeleteFileW(temporary.c_str());
    return written;
}

}  // namespace

ExchangeResult VoiceTagExchange::ExportTo(LPCWSTR path, ExportCount* count) {
    VoiceTagFileWriter writer;
    {
        // The block ends the engine's lock before the file is written, so a slow card does not
        // keep the engine waiting. The writer holds its own copy of the bytes and does not need
        // the store any more. `count` is filled in even when writing then fails.
        LockedModelFile model;
        if (model.store() == nullptr)
            return ExchangeResult::kNoModelFile;
        const ExportCount made = ExportModelFile(*model.store(), owners_, writer);
        if (count != nullptr)
            *count = made;
    }
    return WriteWhole(path, writer.bytes()) ? ExchangeResult::kDone : ExchangeResult::kCannotWrite;
}

ExchangeResult VoiceTagExchange::ImportFrom(LPCWSTR path, ImportCount* count, VoiceTagFileError* refused) {
    // Declared first and so destroyed last: the spans in `contents` point into this mapping.
    // `refused` is set whenever the file could be opened, to kNone for a sound one, while `count`
    // is set only on kDone.
    const MappedFile file(path);
    if (!file.opened())
        return ExchangeResult::kCannotOpen;
    const VoiceTagFileContents contents = ReadVoiceTagFile(file.bytes());
    if (refused != nullptr)
        *refused = contents.error;
    if (contents.error != VoiceTagFileError::kNone)
        return ExchangeResult::kRefused;
    LockedModelFile model;
    if (model.store() == nullptr)
        return ExchangeResult::kNoModelFile;
    // Records without an owner or without room are counted in the result and do not make the
    // import fail.
    const ImportCount stored = ImportIntoModelFile(contents, *model.store(), owners_);
    if (count != nullptr)
        *count = stored;
    return ExchangeResult::kDone;
}

void VoiceTagExchange::Export(HWND owner) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // Goes in holding the suggested name and comes back holding the chosen path.
    WCHAR file[MAX_PATH] = {};
    CopyCut(VoiceTagFileName(now.wYear, now.wMonth, now.wDay), file, MAX_PATH);
    WCHAR card[MAX_PATH] = {};
    FindStorageCardFolder(card, MAX_PATH, nullptr, 0);
    FindStorageCardFolder(nullptr, 0, nullptr, 0);
    WCHAR title[kTextCapacity] = {};
    texts_.GetLocalizedValue(u"ExportVoiceTag", title, kTextCapacity);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = kFilter;
    dialog.lpstrFile = file;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrInitialDir = card[0] != 0 ? card : nullptr;
    dialog.lpstrTitle = title;
    // The overwrite question has to be asked here, because WriteWhole replaces an existing file
    // without asking.
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    dialog.lpstrDefExt = u"bin";
    if (!GetSaveFileNameW(&dialog))
        return;
    ExchangeResult result;
    {
        // The scope ends before Tell, so the message box does not appear under the wait cursor.
        WaitCursor wait;
        result = ExportTo(file);
    }
    if (result != ExchangeResult::kDone)
        Tell(owner, result == ExchangeResult::kNoModelFile ? u"TagsNotReadable" : u"ExportFailed");
}

void VoiceTagExchange::Import(HWND page) {
    WCHAR card[MAX_PATH] = {};
    FindStorageCardFolder(card, MAX_PATH, nullptr, 0);
    FindStorageCardFolder(nullptr, 0, nullptr, 0);
    WCHAR title[kTextCapacity] = {};
    texts_.GetLocalizedValue(u"ImportVoiceTag", title, kTextCapacity);
    WCHAR file[MAX_PATH] = {};
    OPENFILENAMEEX dialog{};
    // The size is that of the extended structure, not of the OPENFILENAMEW inside it.
    dialog.ofn.lStructSize = sizeof dialog;
    dialog.ofn.hwndOwner = page;
    dialog.ofn.lpstrFilter = kFilter;
    dialog.ofn.lpstrFile = file;
    dialog.ofn.nMaxFile = MAX_PATH;
    dialog.ofn.lpstrInitialDir = card[0] != 0 ? card : nullptr;
    dialog.ofn.lpstrTitle = title;
    dialog.ofn.Flags = OFN_EXPLORER;
    dialog.ofn.lpstrDefExt = u"bin";
    dialog.ExFlags = OFN_EXFLAG_DETAILSVIEW;
    if (!GetOpenFileNameEx(&dialog))
        return;
    VoiceTagFileError refused = VoiceTagFileError::kNone;
    ExchangeResult result;
    {
        WaitCursor wait;
        result = ImportFrom(file, nullptr, &refused);
    }
    if (result == ExchangeResult::kRefused)
        Tell(page, VoiceTagFileErrorKey(refused));
    else if (result == ExchangeResult::kCannotOpen)
        Tell(page, u"ImportNotTagFile");
    else if (result == ExchangeResult::kNoModelFile)
        Tell(page, u"TagsNotReadable");
    // Reached after a failure too, once its message is closed; only a cancelled dialog leaves the
    // list as it is.
    KillTimer(page, kRefreshTimer);
    SetTimer(page, kRefreshTimer, kRefreshSoonMs, nullptr);
}

void VoiceTagExchange::Tell(HWND owner, LPCWSTR key) {
    WCHAR text[kTextCapacity] = {};
    texts_.GetLocalizedValue(key, text, kTextCapacity);
    // The buffer starts zeroed, so a key that yields no text shows no box instead of an empty one.
    if (text[0] == 0)
        return;
    WCHAR title[kTextCapacity] = {};
    texts_.GetLocalizedValue(u"VoiceSpeedDial", title, kTextCapacity);
    MessageBoxW(owner, text, title, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace vsd
