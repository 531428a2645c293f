#include "host/system_pages.hpp"

#include <windows.h>

namespace velmo::host {

void* map_system_pages(std::size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// VirtualFree releases a whole reservation, which takes the size 0.
void unmap_system_pages(void* pages, std::size_t) {
  VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace velmo::host
