// The tidy-up at every start, on a thread of its own: a daily copy of the
// memo file in the backups folder (the newest seven kept) and the removal of
// pictures that no memo, trash entry or backup mentions any more.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelbo {

struct App;

// How many daily copies stay.
inline constexpr size_t kDailyCopiesKept = 7;

// "memos-" + ten bytes + ".json", 21 bytes in all.
bool is_daily_backup_name(std::string_view name);

// Of the daily-copy names among `names`, the ones to delete so that the
// kDailyCopiesKept greatest (by bytes) remain, smallest first.
std::vector<std::string> daily_copies_to_prune(std::vector<std::string> names);

// One pass; every failure is dropped.
void startup_maintenance(App& app);

// Starts startup_maintenance on a detached thread.
void start_startup_maintenance(App& app);

}  // namespace pelbo
