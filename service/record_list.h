// RecordList: the service's own copy of one tag database list, an array of VSDDBObject that owns the names
// and data of its entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contracts/tag_database.h"

namespace vsd {

class RecordList {
  public:
    RecordList() = default;
    ~RecordList() { Clear(); }
    RecordList(const RecordList&) = delete;
    RecordList& operator=(const RecordList&) = delete;

    int count() const { return count_; }
    bool empty() const { return count_ == 0; }
    VSDDBObject& operator[](int index) { return objects_[index]; }
    const VSDDBObject& operator[](int index) const { return objects_[index]; }
    const VSDDBObject* data() const { return objects_; }

    // The first entry with the id, or -1.
    int FindById(int32_t id) const;
    // Appends the object and takes over its name and data; false (nothing taken) when memory is short.
    bool Append(const VSDDBObject& object);
    // Frees the entry's name and data and moves the later entries down.
    void RemoveAt(int index);
    void Clear();
    // Clears the seen marks (bits 10-12) of every entry.
    void ClearSeenMarks();
    // Sorts by name as people read them (CompareStringW of the user's locale).
    void SortByName();
    // Replaces the list's contents by copies of `count` objects (names and data copied).
    bool CopyFrom(const VSDDBObject* objects, int32_t count);

    // Owned copies for entries: `length` code units and a terminator; data bytes. Null for nothing.
    static WCHAR* CopyName(const WCHAR* name, size_t length);
    static BYTE* CopyData(const BYTE* data, size_t size);
    static void SetName(VSDDBObject& object, const WCHAR* name, size_t length, size_t max_length);
    static void SetData(VSDDBObject& object, const BYTE* data, size_t size);
    static void Free(VSDDBObject& object);

  private:
    bool Grow(int wanted);

    VSDDBObject* objects_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

// The length of a NUL-terminated text.
size_t TextLength(const WCHAR* text);
// Whether two texts are the same code units (wcscmp); false when either is missing.
bool SameText(const WCHAR* a, const WCHAR* b);

}  // namespace vsd
