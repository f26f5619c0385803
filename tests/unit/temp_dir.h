// A temporary folder for one test, removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <glib.h>

class TempDir {
public:
    TempDir() {
        char* made = g_dir_make_tmp("pelbo-test-XXXXXX", nullptr);
        // On failure the fallback path is a fixed name that is not created here.
        path_ = made ? made : std::filesystem::temp_directory_path() / "pelbo-test";
        g_free(made);
    }
    ~TempDir() {
        std::error_code ec;
        // Owner permissions are added first so remove_all can clear folders a test made read-only.
        // The error_code overloads keep the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

    static void write(const std::filesystem::path& file, const std::string& bytes) {
        // Missing parent folders are created, so a test can write deep paths directly.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
};
