// One call of an application command from a page, and its one answer.
#pragma once

#include <memory>
#include <string>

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
};

}  // namespace pelbo
