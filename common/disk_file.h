// DiskFile: one Win32 file handle behind a table of virtual operations.
//
// Every composite operation of DiskFile calls the others through the table (Open calls Close, GetLength calls
// Seek and SeekToEnd, SetLength calls GetLength, Seek, SeekToEnd and Write), so a derived class that replaces
// one operation changes the composites too. The order of the virtual operations is part of the object's
// layout and must not change. A DiskFile is not shared between threads.
#pragma once

#include "common/unique_handle.h"
#include "platform/core/types.h"

namespace vsd {

class DiskFile {
  public:
    // Mode flags of Open, combined by OR. Bits outside the three fields are ignored.
    static constexpr DWORD OpenRead = 0x0000;
    static constexpr DWORD OpenWrite = 0x0001;
    static constexpr DWORD OpenReadWrite = 0x0002;
    static constexpr DWORD ShareExclusive = 0x0010;
    static constexpr DWORD ShareDenyWrite = 0x0020;
    static constexpr DWORD ShareDenyRead = 0x0030;
    static constexpr DWORD ShareDenyNone = 0x0040;
    static constexpr DWORD OpenCreate = 0x1000;      // CREATE_ALWAYS instead of OPEN_EXISTING
    static constexpr DWORD OpenNoTruncate = 0x2000;  // with OpenCreate: OPEN_ALWAYS

    // Size of the zero block that SetLength appends with.
    static constexpr DWORD kGrowBlock = 10240;

    DiskFile() = default;
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    virtual ~DiskFile();
    // False at once for a null path. Otherwise closes an open file first; false for an invalid access field
    // (3) or share field (0x50, 0x60, 0x70) without calling CreateFileW; else true when CreateFileW succeeds.
    virtual BOOL Open(LPCWSTR path, DWORD mode);
    // SetFilePointer's result: the new offset, or 0xFFFFFFFF on failure.
    virtual DWORD Seek(LONG distance, DWORD method);
    virtual DWORD SeekToEnd();  // the file length
    virtual DWORD SeekToBegin();
    virtual DWORD GetPosition();  // 0 when closed or on failure
    // Cuts the file or appends zero bytes; true when every step succeeded.
    virtual BOOL SetLength(DWORD length);
    virtual DWORD GetLength();                         // keeps the position
    virtual DWORD Read(LPVOID buffer, DWORD count);    // bytes read; 0 when closed
    virtual DWORD Write(LPCVOID buffer, DWORD count);  // bytes written; 0 when closed
    virtual BOOL Flush();                              // 0 when closed
    virtual void Close();                              // flushes, closes; harmless when closed

    HANDLE handle() const { return file_.get(); }

  private:
    UniqueFileHandle file_;
};

}  // namespace vsd
