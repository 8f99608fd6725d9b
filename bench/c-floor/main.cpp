// The C floor: the banner written with write(2) by a static program linked
// as marvolen is, so that it starts and exits through the C library alone.
// What marvolen costs over it is what C++ and iostream add; a cost the
// toolchain puts into every start that grows with the program shows there,
// where it cancels against the reference. Its source is a main.cpp, as the
// reference's is, for the linker scripts.
#include <unistd.h>

int main()
{
    static const char banner[] = "Marvolen - Start\n";
    const auto length = static_cast<ssize_t>(sizeof banner - 1);
    return write(STDOUT_FILENO, banner, sizeof banner - 1) == length ? 0 : 1;
}
