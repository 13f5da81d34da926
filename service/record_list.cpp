/*
 * Holds VSDDBObject records in a growable array that owns the name and data buffer of each record.
 * Append takes over the pointers of the object it is given, while CopyFrom duplicates the buffers
 * of an array that belongs to someone else. SetName and SetData replace a buffer together with its
 * recorded length, and RemoveAt and Clear release what the records hold. There is no locking here,
 * and the order changes only through SortByName and removals, so an index is good only until the
 * next of these calls.
 */
#include "service/record_list.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/fs/system.h"

namespace vsd {
namespace {

constexpr int kGrowStep = 64;

}  // namespace

size_t TextLength(const WCHAR* text) {
    size_t n = 0;
    while (text != nullptr && text[n] != 0)
        ++n;
    return n;
}

// A null matches nothing, not even another null.
bool SameText(const WCHAR* a, const WCHAR* b) {
    if (a == nullptr || b == nullptr)
        return false;
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

int RecordList::FindById(int32_t id) const {
    for (int i = 0; i < count_; ++i) {
        if (objects_[i].id == id)
            return i;
    }
    return -1;
}

bool RecordList::Grow(int wanted) {
    if (wanted <= capacity_)
        return true;
    // Rounds up to a multiple of 64: 64 wanted gives 127 / 64 * 64 = 64, and 65 wanted gives 128 /
    // 64 * 64 = 128.
    const int capacity = (wanted + kGrowStep - 1) / kGrowStep * kGrowStep;
    auto* grown = new (std::nothrow) VSDDBObject[static_cast<size_t>(capacity)]();
    if (grown == nullptr)
        return false;
    // Copies the pointers, not the buffers; deleting the old array then frees only the array. If
    // the allocation above fails, the list is unchanged.
    std::copy(objects_, objects_ + count_, grown);
    delete[] objects_;
    objects_ = grown;
    capacity_ = capacity;
    return true;
}

bool RecordList::Append(const VSDDBObject& object) {
    if (!Grow(count_ + 1))
        return false;
    objects_[count_++] = object;
    return true;
}

void RecordList::RemoveAt(int index) {
    if (index < 0 || index >= count_)
        return;
    Free(objects_[index]);
    std::copy(objects_ + index + 1, objects_ + count_, objects_ + index);
    // After the shift the last slot holds the same pointers as the one before it, so it is reset
    // without being freed.
    objects_[--count_] = VSDDBObject{};
}

void RecordList::Clear() {
    for (int i = 0; i < count_; ++i)
        Free(objects_[i]);
    delete[] objects_;
    objects_ = nullptr;
    count_ = capacity_ = 0;
}

void RecordList::ClearSeenMarks() {
    for (int i = 0; i < count_; ++i)
        objects_[i].flags = static_cast<uint16_t>(objects_[i].flags & ~VSDDB_SEEN_MASK);
}

void RecordList::SortByName() {
    // The sort is stable, so records with equal names keep their order; a missing name sorts as an
    // empty one.
    std::stable_sort(objects_, objects_ + count_, [](const VSDDBObject& a, const VSDDBObject& b) {
        const WCHAR empty[] = {0};
        return CompareStringW(LOCALE_USER_DEFAULT, 0, a.name ? a.name : empty, -1, b.name ? b.name : empty,
                              -1) == CSTR_LESS_THAN;
    });
}

bool RecordList::CopyFrom(const VSDDBObject* objects, int32_t count) {
    // The old contents go first, so `objects` must not point into this list.
    Clear();
    if (count <= 0 || objects == nullptr)
        return true;
    if (!Grow(count))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        VSDDBObject copy = objects[i];
        copy.name = objects[i].name ? CopyName(objects[i].name, objects[i].nameLength) : nullptr;
        // A name that could not be copied leaves a record without a name and does not fail the
        // call; only a failure to get the array returns false.
        if (copy.name == nullptr)
            copy.nameLength = 0;
        const size_t size = objects[i].flags & VSDDB_DATALEN_MASK;
        copy.data = objects[i].data && size ? CopyData(objects[i].data, size) : nullptr;
        if (copy.data == nullptr)
            copy.flags = static_cast<uint16_t>(copy.flags & ~VSDDB_DATALEN_MASK);
        objects_[count_++] = copy;
    }
    return true;
}

// Adds the terminating zero itself, so the source needs only `length` characters.
WCHAR* RecordList::CopyName(const WCHAR* name, size_t length) {
    auto* copy = new (std::nothrow) WCHAR[length + 1];
    if (copy == nullptr)
        return nullptr;
    if (length)
        std::memcpy(copy, name, length * sizeof(WCHAR));
    copy[length] = 0;
    return copy;
}

BYTE* RecordList::CopyData(const BYTE* data, size_t size) {
    if (size == 0)
        return nullptr;
    auto* copy = new (std::nothrow) BYTE[size];
    if (copy != nullptr)
        std::memcpy(copy, data, size);
    return copy;
}

void RecordList::SetName(VSDDBObject& object, const WCHAR* name, size_t length, size_t max_length) {
    delete[] object.name;
    // The limit must not exceed 255, since nameLength is a single byte. The old name has been
    // freed by now, so `name` must not point to it.
    length = std::min(length, max_length);
    object.name = name ? CopyName(name, length) : nullptr;
    object.nameLength = static_cast<uint8_t>(object.name ? length : 0);
}

void RecordList::SetData(VSDDBObject& object, const BYTE* data, size_t size) {
    delete[] object.data;
    size = std::min<size_t>(size, VSDDB_DATALEN_MASK);
    object.data = data ? CopyData(data, size) : nullptr;
    const size_t kept = object.data ? size : 0;
    // The data length shares this field with the seen mark, which stays as it was.
    object.flags = static_cast<uint16_t>((object.flags & ~VSDDB_DATALEN_MASK) | kept);
}

// Clears the pointers so that a second call does no harm; nameLength and the data length in flags
// keep their old values.
void RecordList::Free(VSDDBObject& object) {
    delete[] object.name;
    delete[] object.data;
    object.name = nullptr;
    object.data = nullptr;
}

}  // namespace vsd
