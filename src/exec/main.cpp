// Process entry point: the run sequence lives in MAIN.
#include "exec/main.hpp"

int main() { return vk::MAIN(); }
