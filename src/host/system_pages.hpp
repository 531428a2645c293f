#pragma once

// Memory taken from the system in whole pages, given back to it at once when released.

#include <cstddef>

namespace velmo::host {

// `size` bytes of readable and writable pages, or null when the system refuses them.
void* map_system_pages(std::size_t size);

// Returns pages that map_system_pages gave, with the size they were asked for.
void unmap_system_pages(void* pages, std::size_t size);

}  // namespace velmo::host
