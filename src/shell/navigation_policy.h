// Only the program's own pages load in its windows, and no page opens a window.
#pragma once

#include <webkit2/webkit2.h>

namespace pelbo {

void lock_navigation(WebKitWebView* view);

}  // namespace pelbo
