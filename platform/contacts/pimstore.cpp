// The contact store's application object and the objects it hands out, over the contacts database.
#include <atomic>
#include <memory>
#include <string>
#include <tuple>

#include "platform/com/com_object.h"
#include "platform/contacts/contact_database.h"
#include "platform/contacts/pim.h"
#include "platform/core/handles.h"

namespace {

using vsd::ContactDatabase;
using vsd::PropertyList;
using vsd::PropertyValue;

std::atomic<long> g_objects{0};  // objects and server locks alive: the library stays while there are any

// Turns the last error into a result that is a failure in every case:
// HRESULT_FROM_WIN32(ERROR_SUCCESS) would be S_OK, so a failed call that left no error reports
// E_FAIL instead.
HRESULT LastErrorResult() {
    const DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

}  // namespace

namespace vsd {
// These specialisations tie the interface types to their identifiers at compile time. They stand
// in namespace vsd because a template must be specialised in a namespace that encloses it.
template <>
struct InterfaceId<IPimApplication> {
    static constexpr IID value = IID_IPimApplication;
};
template <>
struct InterfaceId<IPimFolder> {
    static constexpr IID value = IID_IPimFolder;
};
template <>
struct InterfaceId<IPimProperties> {
    static constexpr IID value = IID_IPimProperties;
};
template <>
struct InterfaceId<IPimItems> {
    static constexpr IID value = IID_IPimItems;
};
template <>
struct InterfaceId<IPimItems2> {
    static constexpr IID value = IID_IPimItems2;
};
template <>
struct InterfaceId<IPimItem> {
    static constexpr IID value = IID_IPimItem;
};
}  // namespace vsd

namespace {

using vsd::ComObject;

// Every object of the server keeps the library loaded while it lives.
template <class Self, class... Interfaces>
class Object : public ComObject<Self, Interfaces...> {
  protected:
    Object() { ++g_objects; }
    ~Object() { --g_objects; }
};

// What the objects of one log-on share.
struct Session {
    // Shared by the application, folder, item lists and items, so the connection closes when the
    // last of them lets go, not at Logoff.
    std::unique_ptr<ContactDatabase> db;
    // Null when the log-on named no window, and again after Logoff; the folder then registers
    // nothing.
    HWND window = nullptr;
};

// --- Items

class Item final : public Object<Item, IPimItem> {
  public:
    Item(std::shared_ptr<Session> session, CEOID oid) : session_(std::move(session)), oid_(oid) {}

    // The class lists only IPimItem, so its base interface IPimProperties is answered here. The
    // reference is counted as for any other interface handed out.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object && IsEqualIID(iid, IID_IPimProperties)) {
            *object = static_cast<IPimProperties*>(this);
            AddRef();
            return S_OK;
        }
        return Object::QueryInterface(iid, object);
    }

    HRESULT GetProps(const CEPROPID* ids, ULONG flags, WORD count, CEPROPVAL** buffer, ULONG* size,
                     HANDLE) override {
        PropertyList stored;
        // An item that was never saved has no record to read and shows only its pending values.
        if (oid_) {
            auto read = session_->db->Read(oid_);
            if (!read)
                return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
            stored = std::move(*read);
        }
        // What Save would write comes first.
        PropertyList merged = pending_;
        for (auto& value : stored) {
            bool replaced = false;
            // Pending values may carry identifiers of older systems, so they are compared in their
            // current form: a pending 0x3A06001F hides the stored first name 0x0082001F.
            for (const auto& change : pending_)
                replaced = replaced || vsd::CurrentPropertyId(change.id) == value.id;
            if (!replaced)
                merged.push_back(std::move(value));
        }
        // An empty text stands for a removal. It has to stay in the list until now, so that it
        // first displaces the stored value; dropped earlier, the old text would show again.
        std::erase_if(merged, [](const PropertyValue& v) {
            return TypeFromPropID(v.id) == CEVT_LPWSTR && v.text.empty();
        });
        // Done after merging, so that values set under an older identifier are packed under the
        // current one.
        for (auto& value : merged)
            value.id = vsd::CurrentPropertyId(value.id);
        return vsd::PackProperties(merged, ids, count, flags, reinterpret_cast<BYTE**>(buffer), size)
                   ? S_OK
                   : LastErrorResult();
    }

    // Only collects changes in memory; the database is untouched until Save. Text removals are
    // kept in `pending_` as an empty text, while other types, which have no such empty value, go
    // to `removed_`.
    HRESULT SetProps(ULONG, WORD count, CEPROPVAL* values) override {
        if (count && !values)
            return E_POINTER;
        for (WORD i = 0; i < count; ++i) {
            PropertyValue value{values[i].propid, 0, {}};
            const bool removed = values[i].wFlags & CEDB_PROPDELETE;
            if (TypeFromPropID(value.id) == CEVT_LPWSTR) {
                // A null text pointer leaves the value empty and so counts as a removal too.
                if (!removed && values[i].val.lpwstr)
                    value.text = values[i].val.lpwstr;
            } else if (removed) {
                removed_.push_back(value.id);
                continue;
            } else {
                value.number = values[i].val.ulVal;
            }
            // A later value for the same identifier replaces the earlier one, so `pending_` holds
            // at most one entry for each identifier as it was given.
            std::erase_if(pending_, [&](const PropertyValue& v) { return v.id == value.id; });
            pending_.push_back(std::move(value));
        }
        return S_OK;
    }

    HRESULT GetOid(CEOID* oid) override {
        if (!oid)
            return E_POINTER;
        *oid = oid_;
        return S_OK;
    }

    HRESULT Save() override {
        if (!oid_) {
            // A successful Add gives the item its record id, so the next Save changes that record
            // instead of adding another. On failure the id stays 0 and the item still counts as
            // new.
            oid_ = session_->db->Add(pending_, true, vsd::ChangeSource::kDevice);
            if (!oid_)
                return LastErrorResult();
        } else if (!session_->db->Change(oid_, pending_, removed_, vsd::ChangeSource::kDevice)) {
            return LastErrorResult();
        }
        // Reached only on success: after a failed Save the collected changes are still there and
        // Save can be called again.
        pending_.clear();
        removed_.clear();
        return S_OK;
    }

    HRESULT Delete() override {
        if (!oid_)
            return E_INVALIDARG;
        if (!session_->db->Remove(oid_, vsd::ChangeSource::kDevice))
            return LastErrorResult();
        // From here on the item counts as unsaved: GetOid gives 0 and a second Delete returns
        // E_INVALIDARG.
        oid_ = 0;
        return S_OK;
    }

  private:
    std::shared_ptr<Session> session_;
    CEOID oid_;
    PropertyList pending_;
    std::vector<CEPROPID> removed_;
};

// --- The contacts folder and its items ---------------------------------------------------------------------

class Items final : public Object<Items, IPimItems, IPimItems2> {
  public:
    explicit Items(std::shared_ptr<Session> session) : session_(std::move(session)) {}

    HRESULT GetCount(int* count) override {
        if (!count)
            return E_POINTER;
        // The database reports failure as -1; the caller gets a count of 0 together with the error
        // result, never a negative count.
        const long n = session_->db->Count();
        *count = n < 0 ? 0 : static_cast<int>(n);
        return n < 0 ? LastErrorResult() : S_OK;
    }
    HRESULT Add(IPimItem** item) override {
        if (!item)
            return E_POINTER;
        *item = new Item(session_, 0);
        return S_OK;
    }
    HRESULT GetItem(int index, REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Callers count from 1, the database from 0: index 1 asks for position 0. Index 0 or below
        // never reaches the database, and a position past the end also gives 0, so both end in
        // E_INVALIDARG.
        const CEOID oid = index >= 1 ? session_->db->RecordIdAt(index - 1) : 0;
        if (!oid)
            return E_INVALIDARG;
        auto* item = new Item(session_, oid);
        const HRESULT hr = item->QueryInterface(iid, object);
        // QueryInterface took a reference of its own for the caller, so the creator's is given up.
        // If the interface was refused, this frees the item.
        item->Release();
        return hr;
    }

  private:
    std::shared_ptr<Session> session_;
};

class Folder final : public Object<Folder, IPimFolder, IPimProperties> {
  public:
    explicit Folder(std::shared_ptr<Session> session) : session_(std::move(session)) {}

    HRESULT GetItems(IPimItems** items) override {
        if (!items)
            return E_POINTER;
        *items = new Items(session_);
        return S_OK;
    }
    HRESULT GetProps(const CEPROPID* ids, ULONG flags, WORD count, CEPROPVAL** buffer, ULONG* size,
                     HANDLE) override {
        const PropertyList folder{{kFolderNotifications, notifications_, {}}};
        return vsd::PackProperties(folder, ids, count, flags, reinterpret_cast<BYTE**>(buffer), size)
                   ? S_OK
                   : LastErrorResult();
    }
    // kFolderNotifications: the log-on window starts or stops listening.
    HRESULT SetProps(ULONG, WORD count, CEPROPVAL* values) override {
        if (count && !values)
            return E_POINTER;
        for (WORD i = 0; i < count; ++i) {
            if (values[i].propid != kFolderNotifications)
                return E_INVALIDARG;
            // Deleting the property equals setting the mask to 0, which stops the window from
            // listening.
            const DWORD what = (values[i].wFlags & CEDB_PROPDELETE) ? 0 : values[i].val.ulVal;
            if (session_->window && !session_->db->Listen(session_->window, what))
                return LastErrorResult();
            // Recorded only after Listen has succeeded, so GetProps does not report a mask that
            // was refused. Without a window the mask is merely remembered.
            notifications_ = what;
        }
        return S_OK;
    }

  private:
    std::shared_ptr<Session> session_;
    DWORD notifications_ = 0;
};

// --- The application -------------------------------------------------------------------------------------

class Application final : public Object<Application, IPimApplication> {
  public:
    // An application released without Logoff still takes its window off the listeners, which are
    // kept in the database file and would outlast this object.
    ~Application() { Logoff(); }

    HRESULT Logon(HWND window) override {
        // A second Logon changes nothing: the first session and its window stay until Logoff.
        if (session_)
            return S_OK;
        auto session = std::make_shared<Session>();
        std::string error;
        session->db = ContactDatabase::Open(true, &error);
        if (!session->db)
            return LastErrorResult();
        session->window = window;
        // The session is taken over only once its database is open. After a failed Logon the
        // application is still logged off, its folder and item calls return E_UNEXPECTED, and
        // Logon can be tried again.
        session_ = std::move(session);
        return S_OK;
    }
    HRESULT Logoff() override {
        if (!session_)
            return S_OK;
        // Must come before the window is cleared below, since the handle is needed to end the
        // listening.
        if (session_->window)
            session_->db->Listen(session_->window, 0);
        // Objects still held keep reading the database; their window no longer listens.
        session_->window = nullptr;
        // Gives up only the application's share; folders and items keep theirs.
        session_.reset();
        return S_OK;
    }
    HRESULT GetDefaultFolder(int folder, IPimFolder** result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (!session_)
            return E_UNEXPECTED;
        if (folder != kFolderContacts)
            return E_INVALIDARG;
        *result = new Folder(session_);
        return S_OK;
    }
    HRESULT GetItemFromOid(CEOID oid, IPimItem** item) override {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        if (!session_)
            return E_UNEXPECTED;
        // Checked now so that an unknown identifier fails here and not at the item's first use.
        if (!session_->db->Exists(oid))
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        *item = new Item(session_, oid);
        return S_OK;
    }

  private:
    std::shared_ptr<Session> session_;
};

class Factory final : public Object<Factory, IClassFactory> {
  public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Aggregation is not supported, so an outer object is refused before anything is created.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* application = new Application;
        const HRESULT hr = application->QueryInterface(iid, object);
        application->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        // Locks and living objects share one counter, so each lock must be matched by an unlock
        // before the library may go.
        g_objects += lock ? 1 : -1;
        return S_OK;
    }
};

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_PimApplication))
        return CLASS_E_CLASSNOTAVAILABLE;
    // The factory counts as a living object too, so a client holding one keeps DllCanUnloadNow at
    // S_FALSE.
    auto* factory = new Factory;
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

extern "C" HRESULT DllCanUnloadNow() {
    return g_objects == 0 ? S_OK : S_FALSE;
}
