#pragma once
// Reading helpers for the dictionary (JSON) form of filter nodes. Only the sources that read or
// write that form include the full JSON header, through this one.

#include <nlohmann/json.hpp>

#include <string>

namespace driftwell::model {

// The text member key of a dictionary, or null when it is missing, is not text, or dict is no
// object. Members of the wrong kind read as missing.
inline const std::string* dictionaryText(const nlohmann::json& dict, const char* key) {
    if (!dict.is_object()) {
        return nullptr;
    }
    const auto it = dict.find(key);
    return it != dict.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

} // namespace driftwell::model
