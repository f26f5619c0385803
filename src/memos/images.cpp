// pick_image, save_image and paste_image, and the one import they share.
#include "memos/images.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/debug_log.h"
#include "core/json_files.h"
#include "core/router.h"
#include "core/shell.h"
#include "core/window_kinds.h"
#include "memos/memo_commands.h"

namespace pelbo {
namespace {

using json = nlohmann::json;

// Taken at the write step, so two pictures stored in one clock reading
// still get different names.
std::atomic<uint64_t> image_counter{0};

// Deleter that drops the one reference a PixbufPtr holds, so every early return in the decode, fit
// and encode steps releases the picture.
struct PixbufUnref {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

struct LoaderUnref {
    void operator()(GdkPixbufLoader* l) const { g_object_unref(l); }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, LoaderUnref>;

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Strips every leading dot, so ".png" and "..png" both give "png"; paste_image relies on this,
// since it passes the subtype with a dot in front.
std::string_view without_leading_dots(std::string_view s) {
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    return s;
}

// What decoding found out.
enum class Decoded { Picture, Undecodable, TooLarge };

// Reaches refuse_huge through the signal's data pointer; the signal fires only during write and
// close, while this stack object is alive.
struct Probe {
    bool too_large = false;
};

// Stops the loader before it allocates a picture larger than allowed: a
// size of 0 x 0 makes every loader end after reading the header.
void refuse_huge(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    // Negative sizes count as zero and the product is taken in 64 bits, so 50000 x 50000 = 2.5e9
    // pixels cannot overflow int before the comparison.
    const uint64_t pixels = static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::max(height, 0));
    if (pixels <= kMaxImagePixels) return;
    static_cast<Probe*>(data)->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

Decoded decode_picture(const std::vector<uint8_t>& bytes, PixbufPtr& out) {
    LoaderPtr loader(gdk_pixbuf_loader_new());
    Probe probe;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(refuse_huge), &probe);
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
    g_clear_error(&error);
    // Close is evaluated before "&& ok" so it still runs after a failed write; with the operands
    // the other way round, short-circuiting would skip it.
    ok = gdk_pixbuf_loader_close(loader.get(), &error) && ok;
    g_clear_error(&error);
    // Checked first, so a picture refused for its size reports TooLarge whatever the loader made
    // of the rest.
    if (probe.too_large) return Decoded::TooLarge;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!pixbuf) return Decoded::Undecodable;
    // EXIF orientation is applied so a photo stands the way it was taken.
    GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(pixbuf);
    // The loader keeps its own pixbuf; the orientation call answers a new pixbuf or an extra
    // reference, and when it answers null the original is referenced, so out owns exactly one
    // reference either way.
    out.reset(upright ? upright : GDK_PIXBUF(g_object_ref(pixbuf)));
    return Decoded::Picture;
}

// Scales only pictures larger than the box; one already within it is passed through with no
// resampling. A null from scaling reaches import_image, which reports Encode.
PixbufPtr fitted(PixbufPtr picture) {
    const int w = gdk_pixbuf_get_width(picture.get());
    const int h = gdk_pixbuf_get_height(picture.get());
    const auto [fw, fh] = fitted_image_size(w, h);
    if (fw == w && fh == h) return picture;
    return PixbufPtr(gdk_pixbuf_scale_simple(picture.get(), fw, fh, GDK_INTERP_BILINEAR));
}

// JPEG has no transparency: the picture's 8-bit RGB form.
PixbufPtr without_alpha(PixbufPtr picture) {
    if (!gdk_pixbuf_get_has_alpha(picture.get())) return picture;
    const int w = gdk_pixbuf_get_width(picture.get());
    const int h = gdk_pixbuf_get_height(picture.get());
    PixbufPtr rgb(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h));
    if (!rgb) return nullptr;
    // White under everything: the picture is blended over it at full opacity, so transparent
    // pixels come out white in the JPEG.
    gdk_pixbuf_fill(rgb.get(), 0xffffffff);
    gdk_pixbuf_composite(picture.get(), rgb.get(), 0, 0, w, h, 0, 0, 1, 1, GDK_INTERP_NEAREST, 255);
    return rgb;
}

std::optional<std::string> encoded(PixbufPtr picture, bool jpeg) {
    if (jpeg) picture = without_alpha(std::move(picture));
    if (!picture) return std::nullopt;
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const std::string quality = std::to_string(kJpegQuality);
    // JPEG takes kJpegQuality as a text option; PNG always uses compression level 6.
    const gboolean ok = jpeg ? gdk_pixbuf_save_to_buffer(picture.get(), &buffer, &size, "jpeg", &error, "quality",
                                                        quality.c_str(), nullptr)
                             : gdk_pixbuf_save_to_buffer(picture.get(), &buffer, &size, "png", &error,
                                                        "compression", "6", nullptr);
    g_clear_error(&error);
    if (!ok) return std::nullopt;
    std::string out(buffer, size);
    g_free(buffer);
    return out;
}

ImportResult store(const fs::path& folder, const char* data, size_t size, const std::string& ext) {
    // Only this generated name reaches the path, never the caller's file name, and ext has either
    // passed safe_image_extension or is "png" or "jpg".
    const std::string name = decimal_text(now_nanos()) + std::to_string(image_counter.fetch_add(1)) + "." + ext;
    const fs::path target = folder / name;
    GError* error = nullptr;
    if (!g_file_set_contents(target.c_str(), data, static_cast<gssize>(size), &error)) {
        g_clear_error(&error);
        return {std::nullopt, ImportFailure::Write};
    }
    return {target, ImportFailure::None};
}

// The main page shows why a picture did not come in.
void tell_failure(App& app, ImportFailure failure) {
    // None is silent, and so is a run without a shell or main window, since the main page is the
    // one that shows the toast.
    if (failure == ImportFailure::None || !app.shell) return;
    if (!app.shell->find_window(window_label(WindowKind::Main))) return;
    app.shell->send_event("ui:toast", import_failure_notice(failure));
}

// Turns a result into the command's text answer: the stored path, or "" after logging and telling
// the page why; callers treat "" as failure.
std::string result_text(App& app, const ImportResult& result, std::string_view what) {
    if (result.path) return result.path->string();
    debug_log(app, std::string(what) + ": 사진 저장 실패 (" + import_failure_notice(result.failure) + ")");
    tell_failure(app, result.failure);
    return {};
}

// Imports off the thread that runs commands; the reply is thread-safe.
void import_in_background(App& app, std::shared_ptr<Reply> reply, std::vector<uint8_t> bytes, std::string ext,
                          std::string what) {
    // The thread holds app by reference, which stays valid because the App from the_app is never
    // deleted; the shared reply outlives the command call.
    std::thread([&app, reply = std::move(reply), bytes = std::move(bytes), ext = std::move(ext), what] {
        const std::string path = result_text(app, import_image(app, bytes, ext), what);
        if (path.empty()) reply->resolve(nullptr);
        else reply->resolve(path);
    }).detach();
}

std::optional<std::vector<uint8_t>> read_picture_file(const std::string& path, ImportFailure& failure) {
    std::error_code ec;
    // The size is read before the file is opened, so an oversized file is refused without loading
    // any of it.
    const auto size = fs::file_size(path, ec);
    // Other failures leave failure at None, which tell_failure keeps silent; only the caller's log
    // line records them.
    if (ec) return std::nullopt;
    if (size > kMaxImageFileBytes) {
        failure = ImportFailure::TooLarge;
        return std::nullopt;
    }
    auto text = read_file_bytes(path);
    if (!text) return std::nullopt;
    return std::vector<uint8_t>(text->begin(), text->end());
}

// Answers the stored path, or null on cancel or any failure; the reply is resolved from the dialog
// callback or from the import worker.
void pick_image(App& app, CommandCall& call, const Args&) {
    std::shared_ptr<Reply> reply = call.reply;
    if (!app.shell) {
        reply->resolve(nullptr);
        return;
    }
    FileDialogSpec spec;
    spec.title = "사진 넣기";
    std::vector<std::string> patterns;
    for (const char* ext : {"png", "jpg", "jpeg", "gif", "webp", "bmp"}) {
        // GTK matches patterns case by case: "사진.JPG" must show too.
        patterns.push_back(std::string("*.") + ext);
        patterns.push_back("*." + upper_ascii(ext));
    }
    spec.filters = {{"사진", patterns}};
    // The parent is the calling page's window while it still exists; otherwise the dialog has no
    // parent.
    app.shell->choose_file(app.shell->find_window(call.caller), spec, [&app, reply](std::optional<std::string> path) {
        if (!path || path->empty()) {
            reply->resolve(nullptr);
            return;
        }
        ImportFailure failure = ImportFailure::None;
        // Read on the main thread, where the dialog's callback runs; only decoding and storing
        // move to a worker.
        auto bytes = read_picture_file(*path, failure);
        if (!bytes) {
            debug_log(app, "pick_image: 읽기 실패 " + file_link_text(*path));
            tell_failure(app, failure);
            reply->resolve(nullptr);
            return;
        }
        // The extension comes from the file name, e.g. "photo.JPG" gives "JPG", which import_image
        // lower-cases to "jpg" and re-encodes as JPEG.
        import_in_background(app, reply, std::move(*bytes), chosen_file_extension(*path), "pick_image");
    });
}

// The picture a paste found on the clipboard (the web view hands pictures
// to the page as nothing at all).
void paste_image(App& app, CommandCall& call, const Args&) {
    std::shared_ptr<Reply> reply = call.reply;
    if (!app.shell) {
        reply->resolve(nullptr);
        return;
    }
    app.shell->read_clipboard_image([&app, reply](std::optional<ClipboardImage> image) {
        if (!image) {
            reply->resolve(nullptr);
            return;
        }
        // The MIME subtype becomes the extension: "image/jpeg" gives ".jpeg", and a type without a
        // slash or with nothing after it gives ".png".
        const size_t slash = image->type.find('/');
        const std::string sub = slash == std::string::npos ? std::string() : image->type.substr(slash + 1);
        import_in_background(app, reply, std::move(image->bytes), "." + (sub.empty() ? std::string("png") : sub),
                             "paste_image");
    });
}

// A photo takes a while to decode and encode: that runs off the thread that
// runs commands, so the windows keep drawing. The answer stays "" on failure.
void save_image(App& app, CommandCall& call, const Args& args) {
    // Bytes and ext are copied out of the arguments before the thread starts, so the thread never
    // reads args after the command returns.
    std::thread([&app, reply = call.reply, bytes = args.bytes("bytes"), ext = args.text("ext")] {
        // Unlike pick_image and paste_image, a failure answers "" rather than null.
        reply->resolve(result_text(app, import_image(app, bytes, ext), "save_image"));
    }).detach();
}

}  // namespace

std::optional<std::string> safe_image_extension(std::string_view given) {
    // E.g. ".JPG" gives "jpg", while "tar.gz", "p ng", an 11-character name, "" and a string of
    // dots alone are all refused.
    const std::string ext = lower_ascii(without_leading_dots(given));
    if (ext.empty() || ext.size() > 10) return std::nullopt;
    for (char c : ext)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
    return ext;
}

std::string chosen_file_extension(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    const size_t dot = name.rfind('.');
    // No dot, only a leading dot (".hidden") or a trailing dot ("a.") gives "png"; "a.b.webp"
    // gives "webp", the text after the last dot.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "png";
    const std::string ext = name.substr(dot + 1);
    // Non-UTF-8 bytes also fall back to "png"; case and other characters are left for
    // safe_image_extension to judge.
    if (!g_utf8_validate(ext.data(), static_cast<gssize>(ext.size()), nullptr)) return "png";
    return ext;
}

std::pair<int, int> fitted_image_size(int width, int height) {
    // A picture within the box on both sides keeps its size, so no picture is ever enlarged.
    if (width <= kImageBoxPixels && height <= kImageBoxPixels) return {width, height};
    // The smaller ratio fits both sides: for 4000 x 2000 and a box of 1000, r = min(0.25, 0.5) =
    // 0.25, giving 1000 x 500; each side stays at least 1 pixel.
    const double r = std::min(static_cast<double>(kImageBoxPixels) / width, static_cast<double>(kImageBoxPixels) / height);
    const int w = std::max(1, static_cast<int>(std::lround(width * r)));
    const int h = std::max(1, static_cast<int>(std::lround(height * r)));
    return {w, h};
}

// Caps the input size, makes the images folder, then stores GIF and undecodable data as given and
// re-encodes everything else, fitted to the box.
ImportResult import_image(const App& app, const std::vector<uint8_t>& bytes, std::string_view given_ext) {
    if (bytes.size() > kMaxImageFileBytes) return {std::nullopt, ImportFailure::TooLarge};
    const fs::path folder = data_dir(app) / "images";
    // Succeeds when the folder already exists; the mode is reduced by the process umask.
    if (g_mkdir_with_parents(folder.c_str(), 0777) != 0) return {std::nullopt, ImportFailure::NoFolder};

    const std::optional<std::string> safe = safe_image_extension(given_ext);
    // An unusable extension falls back to "png", but safe stays empty, so undecodable input is
    // refused below.
    const std::string ext = safe.value_or("png");
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    // GIF stays byte for byte, so its animation survives.
    if (ext == "gif") return store(folder, data, bytes.size(), ext);

    PixbufPtr picture;
    // Only input that decodes goes through the pixel limit, fitting and re-encoding; GIF and
    // undecodable files pass the byte limit alone.
    switch (decode_picture(bytes, picture)) {
        case Decoded::TooLarge:
            return {std::nullopt, ImportFailure::TooLarge};
        case Decoded::Undecodable:
            // A format the decoder does not know is kept as it came, but only
            // under a name that stays inside the folder and says what it is.
            if (!safe) return {std::nullopt, ImportFailure::Encode};
            return store(folder, data, bytes.size(), ext);
        case Decoded::Picture:
            break;
    }
    picture = fitted(std::move(picture));
    if (!picture) return {std::nullopt, ImportFailure::Encode};
    // Only jpg or jpeg stays JPEG; every other decodable input, such as webp or bmp, is stored as
    // PNG.
    const bool jpeg = ext == "jpg" || ext == "jpeg";
    const std::optional<std::string> file = encoded(std::move(picture), jpeg);
    if (!file) return {std::nullopt, ImportFailure::Encode};
    // The stored extension follows the encoding, so "jpeg" input is saved as ".jpg".
    return store(folder, file->data(), file->size(), jpeg ? "jpg" : "png");
}

std::string import_failure_notice(ImportFailure failure) {
    switch (failure) {
        case ImportFailure::TooLarge:
            return "사진이 너무 커서 넣지 못했어요 (64MB, 1억 화소까지)";
        case ImportFailure::NoFolder:
        case ImportFailure::Write:
            return "사진을 저장하지 못했어요 (디스크를 확인하세요)";
        case ImportFailure::Encode:
            return "사진을 읽지 못했어요";
        case ImportFailure::None:
            break;
    }
    return {};
}

namespace {

// Collects the elements of one array of integers 0..255 as they are parsed;
// anything else ends the parse.
class ByteArrayReader final : public json::json_sax_t {
public:
    // Fills out as the SAX parser reports values; out must outlive the reader.
    explicit ByteArrayReader(std::vector<uint8_t>& out) : out_(out) {}

    bool number_unsigned(number_unsigned_t v) override {
        // Takes only elements directly inside the top array; a bare top-level number or any value
        // above 255 stops the parse.
        if (depth_ != 1 || v > 255) return false;
        out_.push_back(static_cast<uint8_t>(v));
        return true;
    }
    bool number_integer(number_integer_t v) override {
        return v >= 0 && number_unsigned(static_cast<number_unsigned_t>(v));
    }
    // Accepts only the first array at the top: a nested array reaches depth 2 and fails, and
    // started_ turns any further top-level start into a failure.
    bool start_array(std::size_t) override { return ++depth_ == 1 && !started_++; }
    bool end_array() override { return --depth_ == 0; }
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool string(string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return false; }
    bool key(string_t&) override { return false; }
    bool end_object() override { return false; }
    bool parse_error(std::size_t, const std::string&, const json::exception&) override { return false; }

private:
    std::vector<uint8_t>& out_;
    int depth_ = 0;
    int started_ = 0;
};

}  // namespace

// Parses a JSON array such as "[1,2,3]" into bytes without building a json value; "[]" gives an
// empty vector, and "[1,[2]]", "[256]", "[-1]" or an object gives none.
std::optional<std::vector<uint8_t>> bytes_from_json_array(std::string_view text) {
    std::vector<uint8_t> bytes;
    // One element per comma and one more: a single allocation of the right size.
    bytes.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), ',')) + 1);
    ByteArrayReader reader(bytes);
    // A false from any reader callback makes sax_parse answer false, so a partly filled vector is
    // never returned.
    if (!json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
    return bytes;
}

// run_app calls this during start-up, before the data folder is claimed.
void register_image_commands() {
    register_command("pick_image", pick_image);
    register_command("save_image", save_image);
    register_command("paste_image", paste_image);
}

}  // namespace pelbo
