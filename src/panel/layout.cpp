/*
 * Computes where the docked main window goes and how large it is, working in logical pixels from
 * the settings, the state, the monitor's work area and the scale, and rounding to physical pixels
 * at the end. apply_panel_layout sends the panel's clamped cross, span and offset to the page as
 * number events, then moves and resizes only when the target differs by two or more physical
 * pixels. redock_main_window first picks the work area from the rail strip's center.
 * fit_settings_to_work_area resets stored sizes that no longer fit and names them. The id-based
 * helpers return quietly when the registry or shell cannot supply a window.
 */
#include "panel/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/app.h"
#include "core/registry.h"

namespace pelbo {
namespace {

// nullptr when no process-wide App is set or it has no shell yet.
Shell* platform() {
    App* app = application_handle();
    return app == nullptr ? nullptr : app->shell;
}

// |a - b| >= 2 without overflowing on far-apart coordinates.
bool off_by_two(int32_t a, int32_t b) { return std::llabs(int64_t{a} - int64_t{b}) >= 2; }

}  // namespace

bool side_is_vertical(std::string_view side) { return side == "left" || side == "right"; }

double panel_cross_for(std::string_view side, double panel_width, bool calendar_open) {
    // Only docking that is not left or right widens for the open calendar, to at least
    // kCalendarMinCross.
    if (!side_is_vertical(side) && calendar_open) return max_f(panel_width, kCalendarMinCross);
    return panel_width;
}

LayoutInput layout_input_of(const AppState& state) {
    LayoutInput in;
    in.side = state.settings.side;
    in.tab_scale = state.settings.tabScale;
    in.panel_width = state.settings.panelWidth;
    in.calendar_open = state.calendar_open;
    in.content_span = state.settings.contentSpan;
    in.panel_offset = state.panel_offset;
    in.rail_extent = state.rail_extent;
    in.main_window_id = state.main_window_id;
    return in;
}

LayoutPlan plan_panel_layout(const LayoutInput& in, const WorkArea& work, double scale, const IntRect& current,
                             std::optional<IntPoint> reference) {
    // The work area and reference are divided by the usable scale here; the result is multiplied
    // back and rounded into plan.target.
    const double s = usable_scale(scale);
    // Without a reference, the window's current top-left anchors the position along the edge.
    const IntPoint ref = reference.value_or(IntPoint{current.x, current.y});

    const double wx = work.x / s;
    const double wy = work.y / s;
    const double ww = work.w / s;
    const double wh = work.h / s;
    const bool vertical = side_is_vertical(in.side);

    LayoutPlan plan;
    plan.cross = panel_cross_for(in.side, in.panel_width, in.calendar_open);
    const double monitor_span = vertical ? wh : ww;
    // The span is at least kMinPanelSpan and at most 98% of the edge, rounded. Example: a
    // 1080-pixel edge at scale 1 gives max_span 1058.
    const double max_span = round_half_away(0.98 * monitor_span);
    plan.span = min_f(max_f(in.content_span, kMinPanelSpan), max_span);
    // Only the announced offset is clamped; the stored one stays as reported.
    plan.offset = min_f(max_f(in.panel_offset, 0.0), max_f(max_span - plan.span, 0.0));

    plan.rail = rail_thickness_logical(in.tab_scale);
    // The window's cross is the rail plus at least kMaxPanelCross, so the window does not narrow
    // when the panel does. Its span covers the panel's end or the rail extent, whichever is
    // longer, capped at max_span.
    plan.window_cross = plan.rail + max_f(plan.cross, kMaxPanelCross);
    plan.window_span = min_f(max_f(plan.span + plan.offset, in.rail_extent), max_span);

    const double ref_x = ref.x / s;
    const double ref_y = ref.y / s;
    // Along the edge the window starts at the reference, pulled back inside
    // the work area.
    const double along_y = min_f(max_f(ref_y, wy), max_f(wy, wy + wh - plan.window_span));
    const double along_x = min_f(max_f(ref_x, wx), max_f(wx, wx + ww - plan.window_span));
    if (in.side == "left") {
        plan.x = wx;
        plan.y = along_y;
    } else if (in.side == "top") {
        plan.x = along_x;
        plan.y = wy;
    } else if (in.side == "bottom") {
        plan.x = along_x;
        // Bottom and right anchor the far edge, so the window's cross is subtracted from the work
        // area's end.
        plan.y = wy + wh - plan.window_cross;
    } else {
        plan.x = wx + ww - plan.window_cross;
        plan.y = along_y;
    }
    // Placement follows the exact words: any other text sits at the right
    // edge like "right" (its span above was still measured flat).
    const bool flat = in.side == "top" || in.side == "bottom";
    plan.width = flat ? plan.window_span : plan.window_cross;
    plan.height = flat ? plan.window_cross : plan.window_span;

    plan.target = IntRect{round_i32(s * plan.x), round_i32(s * plan.y), round_i32(s * plan.width),
                          round_i32(s * plan.height)};
    // A one-pixel difference counts as no change for both move and resize, which absorbs rounding
    // between logical and physical values.
    plan.move = off_by_two(current.x, plan.target.x) || off_by_two(current.y, plan.target.y);
    plan.resize = off_by_two(current.w, plan.target.w) || off_by_two(current.h, plan.target.h);
    // A combined Bounds call needs a registered id because set_window_bounds looks the window up
    // in the registry; otherwise the move and resize go separately, and with neither, apply keeps
    // its initial value.
    if (plan.move && plan.resize && in.main_window_id != 0) plan.apply = LayoutApply::Bounds;
    else if (plan.move || plan.resize) plan.apply = LayoutApply::Separate;
    return plan;
}

std::vector<std::string> fit_settings_to_work_area(Settings& s, const WorkArea& work, double scale) {
    // A default Settings supplies each fallback; the names come back in check order, and the list
    // is empty when everything fits.
    const Settings defaults;
    const double sc = usable_scale(scale);
    const double ww = work.w / sc;
    const double wh = work.h / sc;
    const bool vertical = side_is_vertical(s.side);
    const double across = vertical ? ww : wh;
    const double along = vertical ? wh : ww;

    std::vector<std::string> reset;
    auto reset_if = [&](bool too_large, double& field, double fallback, const char* name) {
        if (!too_large) return;
        field = fallback;
        reset.emplace_back(name);
    };
    // The checks run in order on s, so the panelWidth test already uses a tabScale that may have
    // just been reset.
    reset_if(rail_thickness_logical(s.tabScale) + kMaxPanelCross > across, s.tabScale, defaults.tabScale, "tabScale");
    reset_if(rail_thickness_logical(s.tabScale) + max_f(s.panelWidth, kMaxPanelCross) > across, s.panelWidth,
             defaults.panelWidth, "panelWidth");
    reset_if(s.contentSpan > along, s.contentSpan, defaults.contentSpan, "contentSpan");
    // View spans longer than the edge are removed rather than reset, and "viewSpans" is listed
    // once however many entries go.
    if (std::erase_if(s.viewSpans, [&](const auto& entry) { return entry.second > along; }) > 0)
        reset.emplace_back("viewSpans");
    // editorSize is bounded by the fixed kMaxPanelCross, not by the work area.
    reset_if(s.editorSize > kMaxPanelCross, s.editorSize, defaults.editorSize, "editorSize");
    reset_if(s.calWidth > ww, s.calWidth, defaults.calWidth, "calWidth");
    reset_if(s.calHeight > wh, s.calHeight, defaults.calHeight, "calHeight");
    return reset;
}

WindowRect rail_strip_rect(WindowRect r, std::string_view side, int32_t b) {
    // The thickness is at least 1; min and max keep the strip inside r when r is thinner than
    // that, and any unknown side cuts like right.
    const int32_t t = std::max<int32_t>(b, 1);
    if (side == "top") r.y1 = std::min(r.y1, add_i32(r.y0, t));
    else if (side == "bottom") r.y0 = std::max(r.y0, sub_i32(r.y1, t));
    else if (side == "left") r.x1 = std::min(r.x1, add_i32(r.x0, t));
    else r.x0 = std::max(r.x0, sub_i32(r.x1, t));
    return r;
}

void apply_panel_layout(App& app, const WindowHandle& main, AppState& state, const WorkArea& work,
                        std::optional<IntPoint> reference) {
    Shell& shell = *app.shell;
    const double scale = usable_scale(shell.scale_factor(main).value_or(1.0));
    const IntRect current = shell.outer_rect(main).value_or(IntRect{});

    const LayoutPlan plan = plan_panel_layout(layout_input_of(state), work, scale, current, reference);
    // These three events go out on every call, even when the window needs neither a move nor a
    // resize.
    emit_number(shell, "ui:panelCross", plan.cross);
    emit_number(shell, "ui:panelSpan", plan.span);
    emit_number(shell, "ui:panelTop", plan.offset);

    switch (plan.apply) {
        case LayoutApply::None:
            break;
        case LayoutApply::Bounds:
            set_window_bounds(state.main_window_id, plan.target.x, plan.target.y, plan.target.w, plan.target.h);
            break;
        case LayoutApply::Separate:
            // The shell takes physical pixels and hands GTK the logical value
            // (physical / scale), which is the plan's logical size and place.
            if (plan.resize) shell.set_size(main, std::max(plan.target.w, 1), std::max(plan.target.h, 1));
            if (plan.move) shell.set_position(main, IntPoint{plan.target.x, plan.target.y});
            break;
    }
}

void redock_main_window(App& app, const WindowHandle& main, AppState& state, std::optional<IntPoint> placed_at) {
    Shell& shell = *app.shell;
    const double scale = usable_scale(shell.scale_factor(main).value_or(1.0));
    // placed_at overrides only the position, and it is also passed on as the reference so the plan
    // anchors there.
    IntRect current = shell.outer_rect(main).value_or(IntRect{});
    if (placed_at) {
        current.x = placed_at->x;
        current.y = placed_at->y;
    }
    const int32_t b = rail_thickness_physical(scale, state.settings.tabScale);
    const WindowRect strip = rail_strip_rect(window_rect_of(current), state.settings.side, b);
    // The shell is asked directly: it knows the monitors even before the
    // first registration stores the process-wide handle.
    const WorkArea work = nearest_monitor_in(shell.monitors(), midpoint_i32(strip.x0, strip.x1),
                                             midpoint_i32(strip.y0, strip.y1));
    apply_panel_layout(app, main, state, work, placed_at);
}

void set_window_bounds(uint64_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    auto handle = registry_window(id);
    Shell* shell = platform();
    if (!handle || shell == nullptr) return;
    // Width and height are raised to at least 1.
    shell->set_bounds(*handle, IntRect{x, y, std::max(w, 1), std::max(h, 1)});
}

void move_window_to(uint64_t id, int32_t x, int32_t y) {
    auto handle = registry_window(id);
    Shell* shell = platform();
    if (!handle || shell == nullptr) return;
    shell->set_position(*handle, IntPoint{x, y});
}

bool valid_event_name(std::string_view name) {
    // Names must be non-empty and use only ASCII letters, digits, '-', '/', ':' and '_';
    // emit_number sends nothing and returns false for any other name.
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool emit_number(Shell& shell, std::string_view name, double value) {
    if (!valid_event_name(name)) return false;
    // The value is serialized by float_json and sent as the event's payload.
    shell.send_event(name, float_json(value));
    return true;
}

}  // namespace pelbo
