// Makes minisign key pairs and signatures for the update tests.
//   minisign_tool keygen DIR          writes DIR/public.b64 and DIR/secret.bin
//   minisign_tool sign DIR FILE COMMENT [plain]
//                                     prints the base64 of FILE's signature
//                                     file ("ED", or "Ed" with plain)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "minisign_signing.h"

namespace {

using namespace minisign_testing;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int keygen(const std::string& dir) {
    const Key key = make_key();
    if (key.id.empty()) return 1;
    std::ofstream(dir + "/public.b64") << public_key_file(key);
    std::ofstream(dir + "/secret.bin", std::ios::binary) << key.id << key.public_key << key.secret_key;
    return 0;
}

int sign_file(const std::string& dir, const std::string& file, const std::string& comment, bool prehash) {
    const std::string stored = read_all(dir + "/secret.bin");
    if (stored.size() != 8 + 32 + 64 || sodium_init() < 0) return 1;
    const Key key{stored.substr(0, 8), stored.substr(8, 32), stored.substr(40)};
    std::cout << signature_file(key, read_all(file), comment, prehash);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (argc == 3 && verb == "keygen") return keygen(argv[2]);
    if ((argc == 5 || argc == 6) && verb == "sign")
        return sign_file(argv[2], argv[3], argv[4], !(argc == 6 && std::string(argv[5]) == "plain"));
    std::fprintf(stderr, "usage: minisign_tool keygen DIR | sign DIR FILE COMMENT [plain]\n");
    return 2;
}
