#include "helper/HelperDaemon.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = kestrane::HelperDaemon::main(arguments, std::cerr);
    std::cerr.flush();
    // Threads may still sit on silent connections; end without unwinding under them.
    std::_Exit(status);
}
