/* Preloaded into 32-bit Wine under qemu-i386. qemu hands a fault's signal to
 * the program with the context's trap number at -1; Wine's 32-bit fault
 * handling decides by that number alone ("Got unexpected trap -1"). This
 * wraps the handlers Wine installs for the fault signals and fills the trap
 * number from the signal and its code, as the kernel would have, first.
 * Built with -nostdlib -m32 against the i386 libc: no system headers. */

typedef unsigned int u32;

enum { SIGILL_ = 4, SIGTRAP_ = 5, SIGBUS_ = 7, SIGFPE_ = 8, SIGSEGV_ = 11, SA_SIGINFO_ = 4 };
enum { TRAP_DIVIDE = 0, TRAP_TRCTRAP = 1, TRAP_BPTFLT = 3, TRAP_OFLOW = 4, TRAP_PRIVINFO = 6,
       TRAP_PROTFLT = 13, TRAP_PAGEFLT = 14, TRAP_ARITHTRAP = 16, TRAP_ALIGNFLT = 17 };

typedef void (*info_handler)(int, void *, void *);

/* glibc's i386 struct sigaction */
struct vr_sigaction {
    info_handler handler;
    u32 mask[32];
    int flags;
    void (*restorer)(void);
};

/* siginfo: signo, errno, code; ucontext: flags, link, stack (3 words), then
 * the registers: gs fs es ds edi esi ebp esp ebx edx ecx eax trapno err ... */
#define SI_CODE(info) (((int *)(info))[2])
#define UC_TRAPNO(uc) (((int *)(uc))[5 + 12])

extern void *dlsym(void *, const char *);
#define RTLD_NEXT ((void *)-1l)

static info_handler wrapped[65];

static int trap_of(int sig, int code)
{
    switch (sig) {
    case SIGSEGV_: return code == 0x80 /* SI_KERNEL */ ? TRAP_PROTFLT : TRAP_PAGEFLT;
    case SIGBUS_: return code == 1 /* BUS_ADRALN */ ? TRAP_ALIGNFLT : TRAP_PAGEFLT;
    case SIGILL_: return TRAP_PRIVINFO;
    case SIGFPE_: return code == 1 /* FPE_INTDIV */ ? TRAP_DIVIDE : code == 2 /* FPE_INTOVF */ ? TRAP_OFLOW : TRAP_ARITHTRAP;
    case SIGTRAP_: return code == 2 /* TRAP_TRACE */ ? TRAP_TRCTRAP : TRAP_BPTFLT;
    }
    return -1;
}

static void fill_trapno(int sig, void *info, void *uc)
{
    if (uc && info && UC_TRAPNO(uc) == -1)
        UC_TRAPNO(uc) = trap_of(sig, SI_CODE(info));
    wrapped[sig](sig, info, uc);
}

static int is_fault(int sig)
{
    return sig == SIGSEGV_ || sig == SIGBUS_ || sig == SIGILL_ || sig == SIGFPE_ || sig == SIGTRAP_;
}

int sigaction(int sig, const struct vr_sigaction *act, struct vr_sigaction *old)
{
    static int (*real)(int, const struct vr_sigaction *, struct vr_sigaction *);
    if (!real)
        real = (int (*)(int, const struct vr_sigaction *, struct vr_sigaction *))dlsym(RTLD_NEXT, "sigaction");
    if (!is_fault(sig))
        return real(sig, act, old);

    info_handler previous = wrapped[sig];
    struct vr_sigaction mine;
    if (act && (act->flags & SA_SIGINFO_) && (u32)act->handler > 1) {
        mine = *act;
        mine.handler = fill_trapno;
        wrapped[sig] = act->handler;
        act = &mine;
    }
    int result = real(sig, act, old);
    if (result != 0 && act == &mine)
        wrapped[sig] = previous;
    /* The caller sees its own handler, not the wrapper. */
    if (result == 0 && old && old->handler == fill_trapno)
        old->handler = previous;
    return result;
}
