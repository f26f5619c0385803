// Picture storage rules: extensions, fitting, the byte array reader, and the
// concurrency of names.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "fake_shell.h"
#include "core/router.h"
#include "memos/images.h"

namespace pelbo {
namespace {

// Leading dots are dropped and ASCII letters are lowered. Up to ten letters or digits pass
// ('abcdefghij' does, eleven do not). An empty result, inner dots, slashes, backslashes, '+',
// control characters and full-width letters give no extension.
TEST(ImageExtension, OnlyShortLowerCaseLettersAndDigitsStay) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {".PNG", "png"},          {"..png", "png"},       {"jpg", "jpg"},          {".abcdefghij", "abcdefghij"},
        {".abcdefghijk", {}},     {"", {}},               {"...", {}},             {".p/ng", {}},
        {"../x", {}},             {".a.b", {}},           {".ｐｎｇ", {}},         {".pn\ng", {}},
        {".svg+xml", {}},         {".p\\ng", {}},
    };
    for (const auto& [given, want] : cases) EXPECT_EQ(safe_image_extension(given), want) << given;
}

// Case is kept here ("JPG"). "png" is the fallback when the name has no extension, when its only
// dot starts a hidden name, or when the extension is not ASCII; a dot in a folder name does not
// count.
TEST(ImageExtension, ChosenFileNames) {
    EXPECT_EQ(chosen_file_extension("/a/b/사진.JPG"), "JPG");
    EXPECT_EQ(chosen_file_extension("/a/b.d/noext"), "png");
    EXPECT_EQ(chosen_file_extension("/a/.hidden"), "png");
    EXPECT_EQ(chosen_file_extension("/a/x.\xff\xfe"), "png");
}

// Sizes are scaled into a 1400 box keeping the ratio: 3000 x 1500 gives 1400 x 700, and 4000 x
// 3000 gives 1400 x 3000 x 1400 / 4000 = 1050. Images already inside the box are unchanged.
TEST(ImageFit, FitsTheBoxKeepingTheRatio) {
    EXPECT_EQ(fitted_image_size(3000, 1500), std::make_pair(1400, 700));
    EXPECT_EQ(fitted_image_size(1400, 1400), std::make_pair(1400, 1400));
    EXPECT_EQ(fitted_image_size(4000, 3000), std::make_pair(1400, 1050));
    // 10 x 1400 / 100000 = 0.14, yet the height comes out as 1: it never drops to 0.
    EXPECT_EQ(fitted_image_size(100000, 10), std::make_pair(1400, 1));
    EXPECT_EQ(fitted_image_size(1401, 3), std::make_pair(1400, 3));  // 2.997 rounds to 3
    EXPECT_EQ(fitted_image_size(200, 100), std::make_pair(200, 100));
}

// Only one flat array of whole numbers 0..255 is read, with any spacing. Fractions, exponents,
// strings, nesting, null, booleans, objects, truncated text, trailing text and empty text give
// nullopt.
TEST(ImageBytes, ReadsAnArrayOfBytesAndRefusesAnythingElse) {
    EXPECT_EQ(bytes_from_json_array("[0, 255,7 ]"), (std::vector<uint8_t>{0, 255, 7}));
    EXPECT_EQ(bytes_from_json_array("[]"), std::vector<uint8_t>{});
    for (const char* bad : {"[256]", "[-1]", "[1.5]", "[\"1\"]", "[[1]]", "[null]", "[true]", "{}", "1", "[1,",
                            "[1] [2]", "[1e2]", ""})
        EXPECT_EQ(bytes_from_json_array(bad), std::nullopt) << bad;
}

TEST(ImageImport, UndecodableBytesKeepASafeExtensionOnly) {
    testkit::TestApp t;
    const std::vector<uint8_t> odd = {'n', 'o', 'p', 'e'};
    auto kept = import_image(t.app, odd, ".XYZ");
    ASSERT_TRUE(kept.path);
    // Bytes that are not a picture are still stored, under the images folder, with the extension
    // lowered.
    EXPECT_EQ(kept.path->extension(), ".xyz");
    EXPECT_EQ(kept.path->parent_path(), t.data() / "images");
    // Unsafe or empty extensions store nothing.
    EXPECT_FALSE(import_image(t.app, odd, "../../evil").path);
    EXPECT_FALSE(import_image(t.app, odd, "").path);
}

TEST(ImageImport, TooManyBytesAreRefusedBeforeDecoding) {
    testkit::TestApp t;
    std::vector<uint8_t> big(kMaxImageFileBytes + 1, 0);
    auto r = import_image(t.app, big, ".gif");
    EXPECT_FALSE(r.path);
    EXPECT_EQ(r.failure, ImportFailure::TooLarge);
    // The images folder is either missing or empty, so nothing was written for the refused
    // picture.
    EXPECT_FALSE(std::filesystem::exists(t.data() / "images") && !std::filesystem::is_empty(t.data() / "images"));
}

TEST(ImageImport, PicturesStoredAtOnceGetDifferentNames) {
    testkit::TestApp t;
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    std::vector<std::string> names(16);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < names.size(); ++i)
        threads.emplace_back([&, i] { names[i] = import_image(t.app, gif, ".gif").path.value().filename(); });
    for (auto& th : threads) th.join();
    // Sixteen threads store the same bytes at once, and the set of names must keep all sixteen.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(ImageImport, ARefusedPictureIsToldToTheMainPage) {
    testkit::TestApp t;
    t.shell.add_window("main");
    register_image_commands();
    auto call = testkit::make_call("save_image", json{{"bytes", json::array()}, {"ext", "../x"}});
    ASSERT_TRUE(dispatch_command(t.app, call.call));
    ASSERT_TRUE(call.reply->wait());
    EXPECT_EQ(call.reply->value(), json(""));
    // An empty byte array with a bad extension replies with an empty string and sends exactly one
    // "ui:toast" event.
    EXPECT_EQ(t.shell.event_names(), std::vector<std::string>{"ui:toast"});
}

}  // namespace
}  // namespace pelbo
