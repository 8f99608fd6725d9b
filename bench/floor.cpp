// The floor: a static program with no C library, whose whole run is one
// exit_group(0). Whatever the benchmark shows for it is the cost of a process
// as such, and a method that charges it more than a few KiB is wrong.
extern "C" [[noreturn]] void _start()
{
    asm volatile("syscall" : : "a"(231), "D"(0));
    __builtin_unreachable();
}
