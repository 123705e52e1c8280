// Prints the session bus the program would take from the X display named
// by DISPLAY, as its start reads it, or nothing.

#include <cstdlib>
#include <iostream>

#include "app/SessionBusAddress.h"

int main()
{
    const char* display = std::getenv("DISPLAY");
    std::cout << (display ? vandrel::AutolaunchedSessionBus(display) : std::string()) << '\n';
    return 0;
}
