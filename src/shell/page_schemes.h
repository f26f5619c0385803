// The two schemes of the web context: the embedded pages under their own
// origin (with the upload address of byte arguments), and the files of the
// data folder (the asset scheme).
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/gtk_shell.h"

namespace pelbo {

struct App;

void register_page_schemes(WebKitWebContext* context, App& app, GtkShell& shell);

// Answers a scheme request with `bytes` (status 200).
void answer_scheme_request(WebKitURISchemeRequest* request, const std::string& bytes,
                           const std::string& content_type,
                           const std::vector<std::pair<std::string, std::string>>& headers);

// Ends a scheme request with an error: the page's fetch fails.
void fail_scheme_request(WebKitURISchemeRequest* request, const char* message);

}  // namespace pelbo
