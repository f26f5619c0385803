// The two schemes of the web context: the embedded pages under their own
// origin, and the files of the data folder (the asset scheme).
#pragma once

#include <webkit2/webkit2.h>

namespace pelbo {

struct App;

void register_page_schemes(WebKitWebContext* context, App& app);

}  // namespace pelbo
