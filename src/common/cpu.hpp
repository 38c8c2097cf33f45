// Process CPU time (user plus system) in seconds.
#pragma once

namespace vk {
double process_cpu_seconds();
}
