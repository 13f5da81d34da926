// Copies to and from memory that a caller of a platform function handed in, without trusting the pointer.
//
// A Win32 function given a buffer it cannot read or write answers ERROR_NOACCESS instead of crashing its
// caller. These copies go through the kernel (process_vm_readv / process_vm_writev on this process), which
// reports an unmapped or read-only page instead of faulting; nothing is copied then.
#pragma once

#include <cstddef>

namespace vsd {

// False, with nothing copied, when [from, from + size) cannot be read.
bool ReadCallerMemory(void* to, const void* from, std::size_t size);
// False when [to, to + size) cannot be written (the part before the first unwritable page may be written).
bool WriteCallerMemory(void* to, const void* from, std::size_t size);

}  // namespace vsd
