// Pictures in memos: every picture is stored as a file of its own in
// "images/" of the data folder, decoded, fitted into 1400 x 1400 and
// re-encoded on the way in (GIF and undecodable bytes are kept as they are).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelbo {

struct App;

// Largest picture accepted: file bytes, and pixels its header announces.
inline constexpr size_t kMaxImageFileBytes = 64u * 1024u * 1024u;
inline constexpr uint64_t kMaxImagePixels = 100'000'000;
// Pictures are fitted into this box, in image pixels.
inline constexpr int kImageBoxPixels = 1400;
inline constexpr int kJpegQuality = 75;

// The extension a stored file may carry, from the one given (".PNG", "jpg"):
// leading dots dropped, ASCII lower-cased, then 1 to 10 of [a-z0-9]; none
// for anything else (a path separator, "..", a second dot, a control or
// non-ASCII character, an empty or longer text).
std::optional<std::string> safe_image_extension(std::string_view given);

// The extension of a chosen file name ("a/b.JPG" -> "JPG"); "png" when the
// name has none or it is not valid UTF-8.
std::string chosen_file_extension(const std::string& path);

// The size a picture of width x height is stored at: fitted into
// kImageBoxPixels on both sides keeping its aspect ratio (halves away from
// zero, at least 1); smaller pictures keep their size.
std::pair<int, int> fitted_image_size(int width, int height);

// Why an import failed; the page learns only that it did.
enum class ImportFailure { None, TooLarge, NoFolder, Encode, Write };

struct ImportResult {
    std::optional<std::filesystem::path> path;  // the stored file
    ImportFailure failure = ImportFailure::None;
};

// Stores picture bytes under "images/" by the rules above: GIF unchanged,
// decodable pictures fitted and encoded (JPEG at quality 75 for "jpg" and
// "jpeg", else PNG), undecodable bytes unchanged under their own extension.
// Refused before any decoding: more than kMaxImageFileBytes, a header that
// announces more than kMaxImagePixels, and undecodable bytes whose extension
// is not a safe one. Any thread.
ImportResult import_image(const App& app, const std::vector<uint8_t>& bytes, std::string_view ext);

// The text the user is shown when a picture was refused or not stored.
std::string import_failure_notice(ImportFailure failure);

// Reads a JSON array of integers 0..255 ("[137,80,78]") straight into bytes,
// with no JSON value per element; none when the text is not such an array.
std::optional<std::vector<uint8_t>> bytes_from_json_array(std::string_view text);

// pick_image and save_image. Calling it again changes nothing.
void register_image_commands();

}  // namespace pelbo
