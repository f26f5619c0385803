#include "core/json_text.h"

#include <cstdio>
#include <cstring>

#include <glib.h>
#include <simdjson.h>

namespace pelbo {
namespace {

// What simdjson does not take (integers beyond 64 bits, out-of-range
// exponents, a byte-order mark, broken text) the JSON library decides.
std::optional<json> parse_with_library(std::string_view text) {
    if (json_nesting_exceeds(text)) return std::nullopt;
    json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// Copies simdjson's tree into a library value, the types as the library's
// parser would choose them. False when a container lies deeper than the limit.
bool copy_element(simdjson::dom::element element, json& out, size_t depth) {
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
        case Type::ARRAY: {
            if (depth + 1 > kMaxJsonDepth) return false;
            simdjson::dom::array items;
            if (element.get_array().get(items) != simdjson::SUCCESS) return false;
            out = json::array();
            auto& array = out.get_ref<json::array_t&>();
            array.reserve(items.size());
            for (simdjson::dom::element item : items) {
                if (!copy_element(item, array.emplace_back(), depth + 1)) return false;
            }
            return true;
        }
        case Type::OBJECT: {
            if (depth + 1 > kMaxJsonDepth) return false;
            out = json::object();
            auto& object = out.get_ref<json::object_t&>();
            simdjson::dom::object fields;
            if (element.get_object().get(fields) != simdjson::SUCCESS) return false;
            for (simdjson::dom::key_value_pair field : fields) {
                json& slot = object[std::string(field.key)];
                slot = nullptr;  // a repeated key: the last one holds, as with the library
                if (!copy_element(field.value, slot, depth + 1)) return false;
            }
            return true;
        }
        case Type::STRING:
            out = std::string(element.get_string().value_unsafe());
            return true;
        case Type::INT64: {
            // The library keeps every integer without a minus sign unsigned.
            const int64_t number = element.get_int64().value_unsafe();
            if (number >= 0) out = static_cast<uint64_t>(number);
            else out = number;
            return true;
        }
        case Type::UINT64:
            out = element.get_uint64().value_unsafe();
            return true;
        case Type::DOUBLE:
            out = element.get_double().value_unsafe();
            return true;
        case Type::BOOL:
            out = element.get_bool().value_unsafe();
            return true;
        case Type::NULL_VALUE:
            out = nullptr;
            return true;
    }
    return false;
}

// Bytes that the library's dump escapes; it copies all others, UTF-8 included.
inline unsigned char needs_escape(unsigned char c) { return (c < 0x20) | (c == '"') | (c == '\\'); }

// The length of the run of bytes before the first one that needs escaping.
// Whole blocks are tested without branches, so the compiler vectorises them.
size_t plain_run(const char* text, size_t size) {
    constexpr size_t kBlock = 32;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    for (; i + kBlock <= size; i += kBlock) {
        unsigned char hit = 0;
        for (size_t k = 0; k < kBlock; ++k) hit |= needs_escape(bytes[i + k]);
        if (hit) break;
    }
    while (i < size && !needs_escape(bytes[i])) ++i;
    return i;
}

// The library's dump(2) layout, handed to a sink in pieces of about
// kPieceSize bytes. A piece always ends between two values, so each one is
// UTF-8 by itself exactly when its texts are.
class PrettyWriter {
public:
    static constexpr size_t kPieceSize = 1 << 20;

    PrettyWriter(const JsonTextSink& sink, size_t reserve) : sink_(sink) { piece_.reserve(reserve); }

    bool write(const json& value) {
        append(value, 0);
        return ok_ && flush();
    }

private:
    bool flush() {
        // Texts were copied unchecked; the library refuses what is not UTF-8.
        if (ok_ && !simdjson::validate_utf8(piece_.data(), piece_.size())) ok_ = false;
        if (ok_ && !piece_.empty() && !sink_(piece_)) ok_ = false;
        piece_.clear();
        return ok_;
    }

    void flush_if_full() {
        if (piece_.size() >= kPieceSize) flush();
    }

    // A JSON string as the library's dump writes it with ASCII escaping off.
    void append_string(std::string_view text) {
        std::string& out = piece_;
        out += '"';
        for (;;) {
            const size_t run = plain_run(text.data(), text.size());
            out.append(text.data(), run);
            if (run == text.size()) break;
            const char c = text[run];
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default: {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += escape;
                }
            }
            text.remove_prefix(run + 1);
        }
        out += '"';
    }

    // The members of an object or the items of an array, one a line, indented
    // one step deeper than the brackets; `item` writes one after its indent.
    template <typename Items, typename WriteItem>
    void append_container(const Items& items, char open, char close, size_t indent, WriteItem item) {
        std::string& out = piece_;
        out += open;
        if (items.empty()) {
            out += close;
            return;
        }
        out += '\n';
        bool first = true;
        for (const auto& entry : items) {
            if (!first) out += ",\n";
            first = false;
            out.append(indent + 2, ' ');
            item(entry);
            flush_if_full();
        }
        out += '\n';
        out.append(indent, ' ');
        out += close;
    }

    void append(const json& value, size_t indent) {
        if (!ok_) return;  // the sink stopped: nothing more is wanted
        switch (value.type()) {
            case json::value_t::object:
                // A std::map: the keys come in byte order.
                append_container(value.get_ref<const json::object_t&>(), '{', '}', indent, [&](const auto& member) {
                    append_string(member.first);
                    piece_ += ": ";
                    append(member.second, indent + 2);
                });
                return;
            case json::value_t::array:
                append_container(value.get_ref<const json::array_t&>(), '[', ']', indent,
                                 [&](const json& item) { append(item, indent + 2); });
                return;
            case json::value_t::string:
                append_string(value.get_ref<const std::string&>());
                return;
            default:
                // Nulls, booleans and numbers in the library's own number forms.
                piece_ += value.dump();
                return;
        }
    }

    const JsonTextSink& sink_;
    std::string piece_;
    bool ok_ = true;
};

// About the size of the pretty form, so the buffer is allocated once.
size_t pretty_size_estimate(const json& value, size_t indent) {
    size_t size = 4;
    switch (value.type()) {
        case json::value_t::object:
            for (const auto& [key, item] : value.get_ref<const json::object_t&>())
                size += indent + key.size() + 8 + pretty_size_estimate(item, indent + 2);
            break;
        case json::value_t::array:
            for (const json& item : value.get_ref<const json::array_t&>())
                size += indent + 4 + pretty_size_estimate(item, indent + 2);
            break;
        case json::value_t::string: {
            const size_t length = value.get_ref<const std::string&>().size();
            size += length + length / 16;
            break;
        }
        default:
            size += 24;
            break;
    }
    return size;
}

}  // namespace

bool json_nesting_exceeds(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > limit) return true;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return false;
}

std::optional<json> parse_json_text(std::string_view text) {
    // simdjson reads a memo file many times faster than the library's parser.
    // Each thread keeps its parser, whose buffers grow to the largest text it
    // read: fresh memory for a large file costs more in page faults than the
    // parse itself.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) return parse_with_library(text);
    json value;
    if (!copy_element(root, value, 0)) return std::nullopt;
    return value;
}

bool write_json_file_text(const json& value, const JsonTextSink& sink) {
    return PrettyWriter(sink, PrettyWriter::kPieceSize + PrettyWriter::kPieceSize / 8).write(value);
}

std::optional<std::string> json_file_text(const json& value) {
    std::string text;
    text.reserve(pretty_size_estimate(value, 0));
    const bool ok = write_json_file_text(value, [&](std::string_view piece) {
        text.append(piece);
        return true;
    });
    if (!ok) return std::nullopt;
    return text;
}

std::string repair_json_text(std::string_view text) {
    // First make the bytes valid UTF-8, then mend lone surrogate escapes.
    std::string made_valid;
    std::string_view in = text;
    if (!simdjson::validate_utf8(text.data(), text.size())) {
        gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        made_valid = valid;
        g_free(valid);
        in = made_valid;
    }

    auto hex_at = [&](size_t pos, unsigned& out) {
        if (pos + 6 > in.size() || in[pos] != '\\' || (in[pos + 1] != 'u')) return false;
        unsigned v = 0;
        for (size_t i = pos + 2; i < pos + 6; ++i) {
            char c = in[i];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else return false;
        }
        out = v;
        return true;
    };

    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        // Everything up to the next backslash is copied as it is.
        const void* found = std::memchr(in.data() + i, '\\', in.size() - i);
        const size_t next = found ? static_cast<size_t>(static_cast<const char*>(found) - in.data()) : in.size();
        out.append(in, i, next - i);
        i = next;
        if (i == in.size()) break;
        unsigned unit = 0;
        if (!hex_at(i, unit)) {
            // Any other escape: copy the backslash and the escaped character.
            out += in[i];
            if (i + 1 < in.size()) out += in[i + 1];
            i += 2;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            unsigned low = 0;
            if (hex_at(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
                out.append(in, i, 12);
                i += 12;
                continue;
            }
            out += "\\ufffd";
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\ufffd";
        } else {
            out.append(in, i, 6);
        }
        i += 6;
    }
    return out;
}

}  // namespace pelbo
