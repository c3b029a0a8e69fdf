/* Preloaded into the 32-bit processes that qemu-i386 runs for the emulated
 * end-to-end run (tests/e2e/emu32.sh); never part of the program.
 *
 * Built without the C library's headers (the machine has the i386 libc that
 * wine32 brings, not its development files): it needs only dlsym and
 * __errno_location from that libc. No stack protector: its canary lives in
 * %gs, which a signal arriving in Windows code must not rely on.
 *
 * Two faults of qemu 7.2's user-mode emulation that Wine meets:
 *  - MAP_FIXED_NOREPLACE is taken as a hint: the mapping lands elsewhere and
 *    Wine's address reservations go astray ("failed to map the shared user
 *    data"). Here it gets its kernel meaning back: that address, or EEXIST.
 *  - A fault's trap number is not set in the signal context, so Wine takes a
 *    page fault for an illegal instruction. The SIGSEGV handler Wine
 *    installs is given one from si_code first. */

typedef unsigned int size_t;

#define MAP_FAILED ((void*)-1)
#define MAP_FIXED 0x10
#define MAP_FIXED_NOREPLACE 0x100000
#define EEXIST 17
#define SIGSEGV 11
#define SA_SIGINFO 4
#define SEGV_MAPERR 1
#define SEGV_ACCERR 2
#define SI_KERNEL 0x80
#define RTLD_NEXT ((void*)-1)

/* i386 ucontext_t: uc_flags, uc_link, uc_stack (12 bytes), then the
 * general registers; REG_TRAPNO is the 13th of them. */
#define UC_GREGS_OFFSET 20
#define REG_TRAPNO 12
#define TRAP_GP_FAULT 13
#define TRAP_PAGE_FAULT 14

extern void* dlsym(void* handle, const char* name);
extern int* __errno_location(void);

typedef void* (*mmap_fn)(void*, size_t, int, int, int, long);
typedef void* (*mmap64_fn)(void*, size_t, int, int, int, long long);
typedef int (*munmap_fn)(void*, size_t);

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

/* What the kernel does with MAP_FIXED_NOREPLACE, after the fact: the
 * emulator placed the mapping where the hint asked only when that range was
 * free, so anywhere else means the range was taken. */
static void* exact_or_eexist(void* want, void* got, size_t length, int flags) {
  if (!(flags & MAP_FIXED_NOREPLACE) || (flags & MAP_FIXED) || got == MAP_FAILED || got == want)
    return got;
  static munmap_fn real_munmap;
  if (!real_munmap) real_munmap = (munmap_fn)next("munmap");
  real_munmap(got, length);
  *__errno_location() = EEXIST;
  return MAP_FAILED;
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, long offset) {
  static mmap_fn real;
  if (!real) real = (mmap_fn)next("mmap");
  return exact_or_eexist(addr, real(addr, length, prot, flags, fd, offset), length, flags);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, long long offset) {
  static mmap64_fn real;
  if (!real) real = (mmap64_fn)next("mmap64");
  return exact_or_eexist(addr, real(addr, length, prot, flags, fd, offset), length, flags);
}

/* i386 struct sigaction: the handler, a 128-byte mask, the flags, the restorer. */
struct action {
  void (*handler)(int, void*, void*);
  unsigned int mask[32];
  int flags;
  void (*restorer)(void);
};
typedef int (*sigaction_fn)(int, const struct action*, struct action*);

static void (*segv_handler)(int, void*, void*);

static void segv_with_trap_number(int sig, void* info, void* context) {
  int code = ((int*)info)[2]; /* si_signo, si_errno, si_code */
  unsigned int* gregs = (unsigned int*)((char*)context + UC_GREGS_OFFSET);
  if (code == SEGV_MAPERR || code == SEGV_ACCERR)
    gregs[REG_TRAPNO] = TRAP_PAGE_FAULT;
  else if (code == SI_KERNEL)
    gregs[REG_TRAPNO] = TRAP_GP_FAULT;
  segv_handler(sig, info, context);
}

int sigaction(int sig, const struct action* act, struct action* old) {
  static sigaction_fn real;
  if (!real) real = (sigaction_fn)next("sigaction");
  if (sig != SIGSEGV) return real(sig, act, old);
  void (*previous)(int, void*, void*) = segv_handler;
  struct action mine;
  const struct action* given = act;
  if (act && (act->flags & SA_SIGINFO)) {
    mine = *act;
    mine.handler = segv_with_trap_number;
    given = &mine;
  }
  int result = real(sig, given, old);
  if (result == 0) {
    if (old && old->handler == segv_with_trap_number) old->handler = previous;
    if (act) segv_handler = (act->flags & SA_SIGINFO) ? act->handler : 0;
  }
  return result;
}
