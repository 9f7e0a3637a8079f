// vqm-e2e-without-unnamed-files COMMAND [ARG...]: runs the command as if every file system had no
// unnamed files: each open that asks for one (O_TMPFILE) is refused with EOPNOTSUPP, as the kernel
// refuses it on such a file system, for the command and everything it starts (a seccomp filter is
// inherited and cannot be removed). The road starts its cupsd through it where the backend must
// stage its PDFs at hidden partial names. Needs root (or no_new_privs, which it does not set, so
// that cupsd may still change users).

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <iterator>

namespace {

constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;

#if defined(__x86_64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture known for this machine"
#endif

// The flag bit that asks for an unnamed file (O_TMPFILE without the O_DIRECTORY it includes).
constexpr unsigned kUnnamedFlag = unsigned(O_TMPFILE) & ~unsigned(O_DIRECTORY);

// The low 32 bits of a system call argument (the flags are an int), on a little-endian machine.
constexpr unsigned argumentOffset(int index)
{
    return unsigned(offsetof(seccomp_data, args) + sizeof(__u64) * unsigned(index));
}

constexpr sock_filter statement(__u16 code, __u32 value)
{
    return sock_filter{code, 0, 0, value};
}

constexpr sock_filter jump(__u16 code, __u32 value, __u8 ifTrue, __u8 ifFalse)
{
    return sock_filter{code, ifTrue, ifFalse, value};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARG...]\n", argv[0]);
        return kUsageStatus;
    }
    constexpr __u32 kRefuse = SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA);
    // openat2's flags lie in a structure a filter cannot read: it is refused as unknown, and its
    // callers fall back to openat.
    constexpr __u32 kUnknown = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);
    sock_filter program[] = {
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 0, 1),
        statement(BPF_RET | BPF_K, kUnknown),
#if defined(__NR_open)
        // open: its flags are the second argument.
        jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 2),
        statement(BPF_LD | BPF_W | BPF_ABS, argumentOffset(1)),
        jump(BPF_JMP | BPF_JSET | BPF_K, kUnnamedFlag, 3, 4),
#endif
        // openat: the third.
        jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        statement(BPF_LD | BPF_W | BPF_ABS, argumentOffset(2)),
        jump(BPF_JMP | BPF_JSET | BPF_K, kUnnamedFlag, 0, 1),
        statement(BPF_RET | BPF_K, kRefuse),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        std::perror("seccomp");
        return kFailureStatus;
    }
    ::execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    return kFailureStatus;
}
