/*
 * Checks how the memo page's links are handled: which strings openable_uri turns into an address
 * for the system opener, how file_link_text repairs paths that are not valid UTF-8, and how the
 * pick_file_link and open_url commands answer through the router. The command tests run on
 * TestApp's fake shell, which records dialogs and opened addresses, so each expectation reads back
 * what reached the shell. The fixture registers the memo commands in SetUp, before any dispatch.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/router.h"
#include "fake_shell.h"
#include "memos/memo_commands.h"
#include "temp_dir.h"

namespace pelbo {
namespace {

using testkit::make_call;
using testkit::TestApp;

// One row of the table: the input text and what openable_uri must return, where std::nullopt means
// the link is refused.
struct LinkCase {
    std::string link;
    std::optional<std::string> opened;
};

TEST(OpenableUri, AcceptsWebAndMailAddressesOnly) {
    // Web and mail links that are accepted come back unchanged, the scheme's case included. A
    // scheme with nothing after it, a missing '//', any other scheme, embedded whitespace or
    // control characters, option-like text, a bare host and empty text are all refused.
    const std::vector<LinkCase> cases = {
        {"https://example.com/a?b=1#c", "https://example.com/a?b=1#c"},
        {"http://example.com", "http://example.com"},
        {"HTTPS://Example.com/", "HTTPS://Example.com/"},
        {"https://xn--3e0b707e.kr/%ED%95%9C", "https://xn--3e0b707e.kr/%ED%95%9C"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"mailto:", std::nullopt},
        {"https://", std::nullopt},
        {"https:example.com", std::nullopt},
        {"http:/example.com", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"ftp://example.com/x", std::nullopt},
        {"smb://server/share", std::nullopt},
        {"https://example.com/a b", std::nullopt},
        {"https://example.com/\n", std::nullopt},
        {"https://exa\tmple.com", std::nullopt},
        {"--help", std::nullopt},
        {"example.com", std::nullopt},
        {"", std::nullopt},
    };
    // The link is streamed after the check so a failure names its row.
    for (const auto& c : cases) EXPECT_EQ(openable_uri(c.link), c.opened) << c.link;
}

TEST(OpenableUri, OpensExistingAbsolutePathsAsFileAddresses) {
    TempDir dir;
    const auto hangul = dir.path() / "회의 메모.txt";
    TempDir::write(hangul, "x");
    // The base is the folder path as it stands, so only the file name's encoding is checked; these
    // expectations hold only while the temporary folder's own path needs no escaping.
    const std::string base = "file://" + dir.path().string();

    // The space becomes %20 and each byte of the UTF-8 file name is percent-encoded.
    EXPECT_EQ(openable_uri(hangul.string()),
              base + "/%ED%9A%8C%EC%9D%98%20%EB%A9%94%EB%AA%A8.txt");
    EXPECT_EQ(openable_uri(dir.path().string()), base);  // a folder opens in the file manager

    // The NUL case is built with std::string(1, '\0') because a string literal would end at the
    // NUL.
    const std::vector<std::string> refused = {
        (dir.path() / "없는 파일.txt").string(),          // missing
        "회의 메모.txt",                                  // relative
        "~/회의 메모.txt",                                // no home expansion
        hangul.string() + std::string(1, '\0') + "x",     // a NUL inside
    };
    for (const auto& path : refused) EXPECT_EQ(openable_uri(path), std::nullopt) << path;
}

TEST(FileLinkText, KeepsValidPathsAndReplacesBrokenBytes) {
    EXPECT_EQ(file_link_text("/home/me/문서/보고서 1.hwp"), "/home/me/문서/보고서 1.hwp");
    // The literal is split after \xff so the hex escape does not swallow the 'b'. The invalid byte
    // comes back as EF BF BD, the UTF-8 form of U+FFFD, and the bytes around it are kept.
    EXPECT_EQ(file_link_text("/tmp/a\xff" "b"), "/tmp/a\xEF\xBF\xBD" "b");
}

class MemoCommands : public ::testing::Test {
protected:
    void SetUp() override { register_memo_commands(); }
    TestApp t;
};

TEST_F(MemoCommands, PickFileLinkAnswersWhenTheDialogCloses) {
    t.shell.add_window("main");
    t.shell.set_run_posted_at_once(false);  // the dialog stays open until run_posted
    t.shell.set_file_choice(std::string("/home/me/사진/여름 휴가.png"));
    auto call = make_call("pick_file_link");
    // Dispatch only reports that the command was found. With posted work held back, the dialog has
    // not closed, so the reply is still open.
    ASSERT_TRUE(dispatch_command(t.app, call.call));
    EXPECT_FALSE(call.reply->answered());

    // Running the posted work closes the dialog, and the reply must then be answered exactly once,
    // with the chosen path.
    t.shell.run_posted();
    ASSERT_EQ(call.reply->answer_count(), 1);
    EXPECT_EQ(call.reply->value(), json("/home/me/사진/여름 휴가.png"));
    const auto dialogs = t.shell.file_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    // The test expects a single open dialog, not a save dialog, with no type filters.
    EXPECT_FALSE(dialogs[0].save);
    EXPECT_TRUE(dialogs[0].filters.empty());
}

TEST_F(MemoCommands, PickFileLinkCancelledAnswersNull) {
    // With the default posting left in place, a cancelled dialog's null answer arrives within the
    // dispatch itself, without a call to run_posted.
    t.shell.set_file_choice(std::nullopt);
    auto call = make_call("pick_file_link");
    ASSERT_TRUE(dispatch_command(t.app, call.call));
    ASSERT_EQ(call.reply->answer_count(), 1);
    EXPECT_EQ(call.reply->value(), json(nullptr));
}

TEST_F(MemoCommands, OpenUrlHandsOnOnlyWhatIsAllowedAndAlwaysAnswersNull) {
    TempDir dir;
    const auto file = dir.path() / "목록.txt";
    TempDir::write(file, "x");
    // Two of these links may be opened. The other three are refused: a script address, a relative
    // path and a file address given directly.
    const std::vector<std::string> links = {"https://example.com/", "javascript:alert(1)", file.string(),
                                            "relative/목록.txt", "file:///etc/passwd"};
    for (const auto& link : links) {
        auto call = make_call("open_url", {{"url", link}});
        ASSERT_TRUE(dispatch_command(t.app, call.call));
        // The reply is null whether or not the link was opened, so the page learns nothing of the
        // outcome.
        EXPECT_EQ(call.reply->value(), json(nullptr)) << link;
    }
    EXPECT_EQ(t.shell.opened(),
              (std::vector<std::string>{"https://example.com/", "file://" + dir.path().string() + "/%EB%AA%A9%EB%A1%9D.txt"}));

    // A call that passes "patchnotes" as its third argument is served the same way.
    auto from_patchnotes = make_call("open_url", {{"url", "https://example.com/notes"}}, "patchnotes");
    ASSERT_TRUE(dispatch_command(t.app, from_patchnotes.call));
    EXPECT_EQ(t.shell.opened().back(), "https://example.com/notes");
}

}  // namespace
}  // namespace pelbo
