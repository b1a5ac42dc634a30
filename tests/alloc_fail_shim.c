/* A library for LD_PRELOAD that makes one allocation of the whole process fail:
 * every call of malloc, calloc, realloc, reallocarray, posix_memalign,
 * aligned_alloc, memalign and valloc counts, from the start of the process on (the
 * C library's own, before main and in iconv_open, and operator new's, which take
 * malloc), and the one numbered KIROLANE_FAIL_ALLOC returns NULL with errno ENOMEM.
 * When it does, the file KIROLANE_FAIL_MARK is made (holding the number), so that
 * the driver can tell a run that came to that allocation from one that ended
 * before it. Without KIROLANE_FAIL_ALLOC nothing fails and nothing is made.
 *
 * A run that lasts longer than KIROLANE_FAIL_SECONDS (60 when not set) is ended
 * by SIGALRM: a run that hangs after a failure fails the test instead of holding
 * it.
 *
 * Tests only: nothing of the program links it. */
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdlib.h>
#include <unistd.h>

extern void* __libc_malloc(size_t n);
extern void* __libc_calloc(size_t count, size_t n);
extern void* __libc_realloc(void* p, size_t n);
extern void* __libc_memalign(size_t alignment, size_t n);

static long fail_at = -1; /* -1: not read yet; 0: nothing fails */
static long made = 0;     /* allocations so far, the failed one included */

/* The decimal number at s, 0 for none. getenv and this allocate nothing. */
static long number_of(const char* s) {
  long v = 0;
  if (s == NULL) return 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = v * 10 + (*s - '0');
  return v;
}

static void write_mark(long n) {
  const char* path = getenv("KIROLANE_FAIL_MARK");
  if (path == NULL) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char digits[24];
  int i = (int)sizeof digits;
  do {
    digits[--i] = (char)('0' + n % 10);
    n /= 10;
  } while (n > 0 && i > 0);
  if (write(fd, digits + i, sizeof digits - (size_t)i) < 0) {
    /* the driver then sees no mark and fails the run's check */
  }
  close(fd);
}

/* Counts one allocation; returns 1 when it is the one to fail. */
static int fails_now(void) {
  long at = __atomic_load_n(&fail_at, __ATOMIC_RELAXED);
  if (at < 0) {
    at = number_of(getenv("KIROLANE_FAIL_ALLOC"));
    __atomic_store_n(&fail_at, at, __ATOMIC_RELAXED);
  }
  if (at == 0) return 0;
  if (__atomic_add_fetch(&made, 1, __ATOMIC_RELAXED) != at) return 0;
  write_mark(at);
  errno = ENOMEM;
  return 1;
}

__attribute__((constructor(101))) static void start_alarm(void) {
  if (number_of(getenv("KIROLANE_FAIL_ALLOC")) == 0) return;
  const long seconds = number_of(getenv("KIROLANE_FAIL_SECONDS"));
  alarm(seconds > 0 ? (unsigned)seconds : 60u);
}

void* malloc(size_t n) { return fails_now() ? NULL : __libc_malloc(n); }

void* calloc(size_t count, size_t n) { return fails_now() ? NULL : __libc_calloc(count, n); }

void* realloc(void* p, size_t n) { return fails_now() ? NULL : __libc_realloc(p, n); }

void* reallocarray(void* p, size_t count, size_t n) {
  if (n != 0 && count > (size_t)-1 / n) {
    errno = ENOMEM;
    return NULL;
  }
  return fails_now() ? NULL : __libc_realloc(p, count * n);
}

void* memalign(size_t alignment, size_t n) {
  return fails_now() ? NULL : __libc_memalign(alignment, n);
}

void* aligned_alloc(size_t alignment, size_t n) {
  return fails_now() ? NULL : __libc_memalign(alignment, n);
}

void* valloc(size_t n) {
  return fails_now() ? NULL : __libc_memalign((size_t)sysconf(_SC_PAGESIZE), n);
}

int posix_memalign(void** out, size_t alignment, size_t n) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  if (fails_now()) return ENOMEM;
  void* p = __libc_memalign(alignment, n);
  if (p == NULL) return ENOMEM;
  *out = p;
  return 0;
}
