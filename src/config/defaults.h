// The factory defaults that a handle whose file could not be loaded starts with.
#pragma once

struct CfgHandle;

namespace config {

// Sets the default items one by one through the item setter, so the handle
// ends up marked modified and writes them on close.
void cfgWriteDefaults(CfgHandle* handle);

}  // namespace config
