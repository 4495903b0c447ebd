#include <cstdio>

int main()
{
    std::fprintf(stderr, "nuvrel-outline: not built yet\n");
    return 2;
}
