/*
 * Backs up, exports and restores the memo file through detached jobs started by the settings
 * commands. Each job asks for a file through the shell's dialogs, blocking its own thread on a
 * promise that the main loop fulfils, refuses targets among the data folder's working files, then
 * copies, renders or replaces the memo file. Export renders each memo as an HTML article and turns
 * picture addresses that resolve inside the images folder into base64 data addresses. Restore
 * first keeps a safety copy of the current file, writes the backup in its place and has the pages
 * reload.
 */
#include "services/backup.h"

#include <cinttypes>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>

#include <glib.h>

#include "core/app.h"
#include "core/debug_log.h"
#include "core/fault.h"
#include "core/memo_file_gate.h"
#include "core/router.h"
#include "core/shell.h"
#include "core/window_kinds.h"
#include "memos/memo_commands.h"
#include "services/file_writes.h"

namespace pelbo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProductTitle = "Pelbo";
// Upper bound handed to reload_pages while a main page exists to read the new file.
constexpr auto kReloadWait = std::chrono::seconds(10);

bool is_hex(char c) { return g_ascii_isxdigit(c); }

// Percent-decoding that keeps every "%" not followed by two hex digits.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Example: "a%2Fb%zz" decodes to "a/b%zz". Any byte value can come out, which is why
        // valid_utf8 follows in picture_path_of.
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 + g_ascii_xdigit_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string valid_utf8(std::string_view bytes) {
    // g_utf8_make_valid replaces invalid sequences with U+FFFD; the glib copy is freed once it has
    // been copied into the string.
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

// The file a picture address names, before any check; none when it names none.
std::optional<std::string> picture_path_of(std::string_view address) {
    constexpr std::string_view kAssetHost = "asset.localhost/";
    constexpr std::string_view kAssetScheme = "asset://localhost/";
    constexpr std::string_view kFileScheme = "file:///";
    std::string_view path;
    if (size_t at = address.find(kAssetHost); at != std::string_view::npos) path = address.substr(at + kAssetHost.size());
    else if (address.substr(0, kAssetScheme.size()) == kAssetScheme) path = address.substr(kAssetScheme.size());
    else if (address.substr(0, kFileScheme.size()) == kFileScheme) path = address.substr(kFileScheme.size());
    else return std::nullopt;
    // The query is cut before decoding, so an encoded "%3F" stays part of the file name.
    path = path.substr(0, path.find('?'));
    std::string decoded = valid_utf8(percent_decode(path));
    size_t slashes = decoded.find_first_not_of('/');
    // Leading slashes collapse to one, so "//home/a.png" and "home/a.png" both give "/home/a.png";
    // an empty path gives "/".
    decoded.erase(0, slashes == std::string::npos ? decoded.size() : slashes);
    return "/" + decoded;
}

bool is_inside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    // The test is lexical, so both paths must already be canonical; the folder itself gives "."
    // and counts as outside, and an empty result comes back when no relative path exists.
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

std::string picture_subtype(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    const size_t dot = name.rfind('.');
    // No dot or an unknown extension gives png; the extension is compared lowercased, so "A.JPG"
    // gives jpeg.
    if (dot == std::string::npos) return "png";
    gchar* lower = g_ascii_strdown(name.c_str() + dot + 1, -1);
    std::string ext(lower);
    g_free(lower);
    if (ext == "jpg" || ext == "jpeg") return "jpeg";
    if (ext == "gif" || ext == "bmp" || ext == "webp") return ext;
    return "png";
}

// The data address for a picture of the pictures folder, or none.
std::optional<std::string> inlined_address(std::string_view address, const fs::path& images_dir) {
    auto path = picture_path_of(address);
    if (!path) return std::nullopt;
    std::error_code ec;
    // canonical fails for a missing file and resolves links, so a link inside the folder whose
    // real file lies outside fails the inside test.
    const fs::path real = fs::canonical(*path, ec);
    if (ec) return std::nullopt;
    const fs::path folder = fs::canonical(images_dir, ec);
    if (ec || !is_inside(real, folder) || !fs::is_regular_file(real, ec)) return std::nullopt;
    auto bytes = read_file_bytes(real);
    if (!bytes) return std::nullopt;
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes->data()), bytes->size());
    std::string out = "data:image/" + picture_subtype(*path) + ";base64," + encoded;
    g_free(encoded);
    return out;
}

std::string article(const json& memo, const fs::path& images_dir) {
    const bool object = memo.is_object();
    auto text_member = [&](const char* key) -> const std::string* {
        if (!object) return nullptr;
        auto it = memo.find(key);
        return it != memo.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    const std::string* color = text_member("color");
    const std::string* title = text_member("title");
    const std::string* html = text_member("html");
    std::string out = "<article style=\"border-left:6px solid ";
    // A missing or non-text color gives a gray border; a non-object memo renders with every
    // default and an empty body.
    out += html_escape(color ? *color : "#ccc");
    out += "\"><h2>";
    out += title && !title->empty() ? html_escape(*title) : "(제목 없음)";
    out += "</h2><div class=\"body\">";
    // The body goes in as HTML without escaping; only its picture addresses change.
    if (html) out += inline_pictures(*html, images_dir);
    out += "</div></article>";
    return out;
}

// Dialogs: asked from the job's thread, answered on the main loop.
std::optional<WindowHandle> dialog_parent(App& app) { return app.shell->find_window(window_label(WindowKind::Settings)); }

std::optional<fs::path> ask_for_file(App& app, const FileDialogSpec& spec) {
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto chosen = answer->get_future();
    app.shell->choose_file(dialog_parent(app), spec,
                           [answer](std::optional<std::string> path) { answer->set_value(std::move(path)); });
    // Blocks this job's thread until the main loop runs the callback; a cancelled dialog, an empty
    // path or a folder answers none.
    std::optional<std::string> path = chosen.get();
    std::error_code ec;
    if (!path || path->empty() || fs::is_directory(*path, ec)) return std::nullopt;
    return fs::path(*path);
}

bool tell(App& app, const std::string& text, const std::string& title = kProductTitle, bool with_cancel = false) {
    auto answer = std::make_shared<std::promise<bool>>();
    auto pressed = answer->get_future();
    app.shell->show_message(dialog_parent(app), MessageDialogSpec{title, text, with_cancel},
                            [answer](bool ok) { answer->set_value(ok); });
    // Answers which button closed the message, as the callback reports it.
    return pressed.get();
}

FileDialogSpec json_dialog(bool save, std::string suggested_name) {
    FileDialogSpec spec;
    spec.save = save;
    spec.suggested_name = std::move(suggested_name);
    spec.filters = {{"백업 파일", {"*.json"}}};
    return spec;
}

// A target among the data folder's own files is never written over.
bool refuse_working_file(App& app, const fs::path& target, std::string_view job) {
    // Logs the refusal and answers true, and the calling job then returns without writing.
    if (!is_working_file_target(target, data_dir(app))) return false;
    debug_log(app, std::string(job) + " 거부: 데이터 폴더의 파일 " + file_link_text(target.string()));
    return true;
}

enum class RestoreOutcome { Restored, NoSafetyCopy, WriteFailed };

// Keeps the memo file as a safety copy in the backups folder, writes the
// backup's array in its place and has the pages reload it. Page saves are
// refused from before the copy until the main page read the new file.
RestoreOutcome replace_memo_file(App& app, const json& memos) {
    // Created first, so the refusal of page saves covers the safety copy and the write.
    MemoFileRewrite rewrite;
    const fs::path memo_file = memos_path(app);
    // Without an existing memo file there is nothing to keep, and the restore goes on straight to
    // the write.
    if (entry_exists(memo_file)) {
        auto old = read_file_bytes(memo_file);
        // The nanosecond stamp keeps the names of successive safety copies apart.
        const fs::path safety = backups_dir(app) / ("memos-복구전-" + decimal_text(now_nanos()) + ".json");
        // A read failure becomes an error text, so both failures abort the restore alike before
        // the memo file is touched.
        const std::string error = old ? write_file_replacing(safety, *old) : "cannot read " + memo_file.string();
        if (!error.empty()) {
            debug_log(app, "복구 중단: 안전 사본을 만들지 못함: " + file_link_text(error));
            return RestoreOutcome::NoSafetyCopy;
        }
    }
    // A failure here leaves the safety copy already written in the backups folder.
    if (!write_json_atomic(memo_file, memos)) {
        debug_log(app, "복구 실패: memos.json을 쓰지 못함");
        return RestoreOutcome::WriteFailed;
    }
    const bool main_page = app.shell->find_window(window_label(WindowKind::Main)).has_value();
    rewrite.reload_pages([&] { app.shell->send_event("memos:reload", nullptr); },
                         main_page ? std::chrono::milliseconds(kReloadWait) : std::chrono::milliseconds(0));
    return RestoreOutcome::Restored;
}

template <typename Job>
void start_job(App& app, CommandCall& call, const char* name, Job job) {
    // job is captured by value, and the reply resolves as soon as the thread starts, before the
    // job's dialogs even open.
    start_detached_thread(name, [&app, job] { job(app); });
    call.reply->resolve(nullptr);
}

}  // namespace

std::string ymd_from_nanos(uint128 nanos) {
    // Days since 1970-01-01 to a Gregorian date (the civil-from-days conversion).
    const uint128 whole_days = nanos / 1000000000u / 86400u;
    // Capping the day count at INT64_MAX / 2 keeps the additions below from overflowing. The year
    // counted here begins in March: day 0 gives doe 135080, yoe 369, doy 306 and mp 10, and an mp
    // of 10 or 11 maps to month 1 or 2 and adds one to the year.
    const int64_t days = whole_days > uint128(INT64_MAX / 2) ? INT64_MAX / 2 : static_cast<int64_t>(whole_days);
    const int64_t z = days + 719468;
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // 96 bytes hold any int64 year with its separators, so snprintf never cuts the text.
    char text[96];
    std::snprintf(text, sizeof text, "%04" PRId64 "-%02d-%02d", year, static_cast<int>(month), static_cast<int>(day));
    return text;
}

std::string today_ymd() { return ymd_from_nanos(now_nanos()); }

std::string replace_byte(std::string_view text, char character, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == character) out += replacement;
        else out += c;
    }
    return out;
}

std::string html_escape(std::string_view text) {
    // The ampersand is replaced first; done later, it would escape the ampersands of the entities
    // already inserted.
    std::string out = replace_byte(text, '&', "&amp;");
    out = replace_byte(out, '<', "&lt;");
    out = replace_byte(out, '>', "&gt;");
    return replace_byte(out, '"', "&quot;");
}

std::string inline_pictures(std::string_view body, const fs::path& images_dir) {
    constexpr std::string_view kSrc = "src=\"";
    std::string out;
    out.reserve(body.size());
    size_t pos = 0;
    while (true) {
        // Only double-quoted src attributes are rewritten; single-quoted and unquoted ones pass
        // through unchanged.
        const size_t at = body.find(kSrc, pos);
        if (at == std::string_view::npos) {
            out.append(body.substr(pos));
            return out;
        }
        out.append(body.substr(pos, at + kSrc.size() - pos));
        const size_t start = at + kSrc.size();
        const size_t quote = body.find('"', start);
        // An attribute with no closing quote is copied to the end untouched.
        if (quote == std::string_view::npos) {
            out.append(body.substr(start));
            return out;
        }
        const std::string_view address = body.substr(start, quote - start);
        // An address that does not resolve to a picture inside the images folder is kept exactly
        // as written.
        if (auto inlined = inlined_address(address, images_dir)) out += *inlined;
        else out.append(address);
        out += '"';
        pos = quote + 1;
    }
}

std::string export_document(const json& memos, const std::string& date, const fs::path& images_dir) {
    std::string articles;
    size_t count = 0;
    if (memos.is_array()) {
        for (const json& memo : memos) {
            // count counts every array element, not only objects, so the heading's number matches
            // the articles written; a non-array gives none and a count of 0.
            if (count++ > 0) articles += '\n';
            articles += article(memo, images_dir);
        }
    }
    const char* head[] = {
        "<!DOCTYPE html>",
        "<html lang=\"ko\"><head><meta charset=\"UTF-8\"><title>메모</title>",
        "<style>",
        "body{max-width:760px;margin:40px auto;padding:0 20px;font-family:\"Malgun Gothic\",sans-serif;color:#222;"
        "line-height:1.7;}",
        "h1{font-size:20px;color:#666;}",
        "article{padding:14px 18px;margin-bottom:18px;background:#fafafa;border-radius:0 8px 8px 0;}",
        "h2{font-size:17px;margin-bottom:8px;}",
        ".body img{max-width:100%;border-radius:6px;}",
        "ul.todo{list-style:none;padding-left:4px;}",
        "ul.todo li::before{content:'\u2610 ';}",
        "ul.todo li.done{color:#999;text-decoration:line-through;}",
        "ul.todo li.done::before{content:'\u2611 ';}",
        "</style></head><body>",
    };
    std::string doc;
    for (const char* line : head) {
        doc += line;
        doc += '\n';
    }
    // The heading shows the memo count and the date passed in by the caller.
    doc += "<h1>메모 " + std::to_string(count) + "개 \u00b7 " + date + "</h1>\n";
    doc += articles;
    doc += "\n</body></html>";
    return doc;
}

bool is_working_file_target(const fs::path& target, const fs::path& data_folder) {
    std::error_code ec;
    // weakly_canonical accepts a target that does not exist yet, as a new save file does; any
    // error counts as a working file and refuses the target.
    const fs::path chosen = fs::weakly_canonical(fs::absolute(target, ec), ec);
    if (ec) return true;
    const fs::path data = fs::weakly_canonical(data_folder, ec);
    if (ec) return true;
    // The memo file may be a link into another folder.
    const fs::path memo_file = fs::weakly_canonical(data_folder / "memos.json", ec);
    if (!ec && chosen == memo_file) return true;
    if (chosen == data) return true;
    if (!is_inside(chosen, data)) return false;
    // Example: data/images/a.png is refused, data/backups/b.json is allowed, and any path outside
    // the data folder is allowed.
    return !is_inside(chosen, data / "backups");
}

void backup_memos_to_file(App& app) {
    auto target = ask_for_file(app, json_dialog(true, "메모백업-" + today_ymd() + ".json"));
    if (!target || refuse_working_file(app, *target, "백업 저장")) return;
    if (pelbo::copy_file(memos_path(app), *target)) tell(app, "백업을 저장했습니다\n" + file_link_text(target->string()));
}

void export_memos_html(App& app) {
    FileDialogSpec spec;
    spec.save = true;
    spec.suggested_name = "메모-" + today_ymd() + ".html";
    spec.filters = {{"문서", {"*.html"}}};
    auto target = ask_for_file(app, spec);
    if (!target || refuse_working_file(app, *target, "내보내기")) return;
    // An unreadable memo file exports as null, giving an empty document with a count of 0.
    const json memos = read_json(memos_path(app)).value_or(json(nullptr));
    const std::string doc = export_document(memos, today_ymd(), data_dir(app) / "images");
    if (std::string error = write_file_replacing(*target, doc); !error.empty()) {
        debug_log(app, "내보내기 실패: " + file_link_text(error));
        return;
    }
    tell(app, "메모를 내보냈습니다\n" + file_link_text(target->string()));
}

void restore_from_backup(App& app) {
    auto chosen = ask_for_file(app, json_dialog(false, ""));
    if (!chosen) return;
    std::optional<json> backup = read_json(*chosen);
    // Only a JSON array is accepted; its elements are not inspected.
    if (!backup || !backup->is_array()) {
        tell(app, "이 파일은 메모 백업이 아닙니다");
        return;
    }
    // The confirmation has a cancel button; anything but confirming leaves the memo file
    // untouched.
    if (!tell(app, "지금 메모를 이 백업 내용으로 바꿀까요?\n바꾸기 전 상태는 따로 보관되므로 되돌릴 수 있습니다.", "복구",
              true))
        return;
    switch (replace_memo_file(app, *backup)) {
        case RestoreOutcome::Restored:
            tell(app, "복구했습니다");
            break;
        case RestoreOutcome::NoSafetyCopy:
            tell(app, "바꾸기 전 상태를 보관하지 못해 복구하지 않았습니다");
            break;
        case RestoreOutcome::WriteFailed:
            // No message here: replace_memo_file has already logged the failed write.
            break;
    }
}

void register_backup_commands() {
    register_command("settings_backup_save", [](App& app, CommandCall& call, const Args&) {
        start_job(app, call, "backup_memos_to_file_entry", backup_memos_to_file);
    });
    register_command("settings_backup_export", [](App& app, CommandCall& call, const Args&) {
        start_job(app, call, "export_memos_html_entry", export_memos_html);
    });
    register_command("settings_backup_restore", [](App& app, CommandCall& call, const Args&) {
        start_job(app, call, "restore_from_backup", restore_from_backup);
    });
    register_command("open_backup_folder", [](App& app, CommandCall& call, const Args&) {
        const fs::path folder = backups_dir(app);
        // When the folder cannot be turned into a URI nothing is opened, yet the command still
        // resolves.
        if (gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr)) {
            app.shell->open_with_system(uri);
            g_free(uri);
        }
        call.reply->resolve(nullptr);
    });
}

}  // namespace pelbo
