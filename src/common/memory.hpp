// The allocator's handling of the large arrays of a run: mapped from the system one by one and
// given back when freed, and the memory that the input phase freed given back before the time
// stepping.
#pragma once
#include <cstddef>
#include <utility>

namespace vk {

// A library that the solver libraries bring in turns off, when it is loaded, both the mapping of
// large blocks from the system and the return of freed memory to it: every array the run ever
// freed (the mesh file as read, arrays outgrown while the mesh was loaded, the coordinate form of
// the first Jacobian) would stay resident to the end, and the holes it leaves would not hold the
// larger arrays that follow. Blocks of 1 MiB and more are mapped one by one again and given back
// when freed; arrays of that size are sized once per run, so that no time step maps any. Called
// once, before anything is allocated.
void restore_allocator();

// Gives the pages that the input phase freed in the middle of the heap (the records of the mesh
// file, read and rewritten as a whole) back to the system.
void release_free_memory();

// Gives the whole pages within [p, p + bytes) back to the system while the range stays allocated:
// they read as zero afterwards and count again only once touched. Lets an array that is idle for a
// while cost nothing meanwhile without being freed and allocated again. Returns the part given
// back, [first, second): empty where the system offers no such call or the range holds no whole
// page.
std::pair<char*, char*> release_pages(void* p, std::size_t bytes);

}  // namespace vk
