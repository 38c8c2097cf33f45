// Process entry point: the run sequence lives in MAIN.
#include "exec/main.hpp"

#include "common/memory.hpp"

int main() {
  vk::restore_allocator();
  return vk::MAIN();
}
