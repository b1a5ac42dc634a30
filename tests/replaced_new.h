// The global allocation functions replaced by ones that take their memory from
// `allocate(n, nothrow)`, which the test binary that includes this header (in
// one file only) defines in an unnamed namespace before it: it returns the
// memory, nullptr for a nothrow request it fails, or throws std::bad_alloc.
#ifndef KIROLANE_TESTS_REPLACED_NEW_H_
#define KIROLANE_TESTS_REPLACED_NEW_H_

#include <cstdlib>
#include <new>

void* operator new(std::size_t n) { return allocate(n, false); }
void* operator new[](std::size_t n) { return allocate(n, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, true); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#endif  // KIROLANE_TESTS_REPLACED_NEW_H_
