// Linked as marvolen is: a static program finds its unwind tables through
// the header --eh-frame-hdr writes, as crtbeginT.o's registration of them is
// skipped (see CMakeLists.txt). Should that ever leave the unwinder without
// them, the first throw aborts (status 134) and this test fails.
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Two frames of this program's own between the throw, in libstdc++, and the
// catch; neither may be inlined or made a tail call away.
[[gnu::noinline]] int element(const std::vector<int>& v, std::size_t at)
{
    const int value = v.at(at);
    asm volatile("" : : : "memory");
    return value + 1;
}

[[gnu::noinline]] int past_the_end(const std::vector<int>& v)
{
    const int value = element(v, v.size());
    asm volatile("" : : : "memory");
    return value + 1;
}

}  // namespace

int main()
{
    const std::vector<int> v(3);
    try {
        (void)past_the_end(v);
    } catch (const std::out_of_range& e) {
        if (std::string(e.what()).find("vector") == std::string::npos) {
            (void)std::fprintf(stderr, "caught std::out_of_range, but of another thrower: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    (void)std::fputs("v.at(v.size()) did not throw\n", stderr);
    return 1;
}
