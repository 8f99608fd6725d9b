// The smallest iostream program that prints the banner: what marvolen is
// measured against.
#include <iostream>

int main()
{
    std::cout << "Marvolen - Start\n";
    return 0;
}
