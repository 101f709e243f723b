// SPDX-License-Identifier: MIT
#include "platform/platform.h"

namespace platform {
namespace {
// Not owned; null selects system().
Platform* installed = nullptr;
}  // namespace

Platform& current() { return installed != nullptr ? *installed : system(); }

ScopedPlatform::ScopedPlatform(Platform& replacement) : previous_(installed) { installed = &replacement; }

// Puts back what the constructor found, so nested scopes must end in reverse order.
ScopedPlatform::~ScopedPlatform() { installed = previous_; }

}  // namespace platform
