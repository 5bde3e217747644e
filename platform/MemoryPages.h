#pragma once

#include <cstddef>
#include <string>

namespace kestrane {

// Fresh memory is made resident one page fault at a time as it is first written, and on a
// virtual machine each fault is costly: a buffer of tens of megabytes takes a noticeable while.
// These make a range's whole pages resident at once instead, for memory about to be filled (a
// neighbour's page is never touched). Best effort: where the kernel cannot, the pages fault as
// usual.

// Resident, contents unchanged (MADV_POPULATE_WRITE).
void populatePages(void* begin, std::size_t size);

// Resident and zeroed, by a read of /dev/zero: the kernel's first touch of a page is costly on a
// virtual machine too, and a write() of the page to a file pays it unless an earlier read() or
// write() did. For memory that is filled and then written to a file.
void zeroPages(void* begin, std::size_t size);

// Not resident any more, read back as zeros (MADV_DONTNEED): for the part of a large text that
// has been read and is not needed again, while the rest of it still is.
void releasePages(void* begin, std::size_t size);

// Room for `size` bytes in `text`, resident at once: for a large text that is about to be filled.
inline void reserveResident(std::string& text, std::size_t size) {
    text.reserve(size);
    populatePages(text.data() + text.size(), text.capacity() - text.size());
}

} // namespace kestrane
