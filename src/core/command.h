// One call of an application command from a page, and its one answer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelbo {

using json = nlohmann::json;

// Answers a call exactly once: the first resolve or reject wins, later ones
// are dropped. Safe to call from any thread.
class Reply {
public:
    virtual ~Reply() = default;
    virtual void resolve(json value) = 0;
    virtual void reject(std::string error) = 0;
};

struct CommandCall {
    std::string name;
    json args = json::object();
    std::string caller;  // the calling window's label
    std::shared_ptr<Reply> reply;
    // Byte arguments the channel read straight from the message text, by
    // key, so that they never exist as one JSON value per byte; none inside
    // when the array there was not one of integers 0..255.
    std::map<std::string, std::optional<std::vector<uint8_t>>> taken_bytes;
};

}  // namespace pelbo
