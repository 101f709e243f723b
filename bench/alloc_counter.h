// Counts the bytes the program holds through operator new, and their peak.
#pragma once

#include <cstddef>

namespace alloc_counter {

std::size_t liveBytes();
std::size_t peakBytes();
// Starts a new peak from what is live now.
void resetPeak();

}  // namespace alloc_counter
