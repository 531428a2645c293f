/*
 * Wraps mmap and munmap, turning MAP_FAILED, which is not a null pointer, into the null callers
 * test for.
 */
#include "host/system_pages.hpp"

#include <sys/mman.h>

namespace velmo::host {

void* map_system_pages(std::size_t size) {
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

void unmap_system_pages(void* pages, std::size_t size) {
  munmap(pages, size);
}

}  // namespace velmo::host
