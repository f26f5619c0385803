#include "shell/navigation_policy.h"

#include "pages/pages.h"
#include "shell/gobject_ptr.h"

namespace pelbo {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        // Only the program's own pages load in its windows; pictures and other
        // resources are not navigations and are governed by the page policy.
        if (!uri || !is_own_page_uri(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void lock_navigation(WebKitWebView* view) {
    connect_signal(view, "decide-policy", G_CALLBACK(on_decide_policy));
    connect_signal(view, "create", G_CALLBACK(on_create));
}

}  // namespace pelbo
