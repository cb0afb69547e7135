// A small strict JSON reader (RFC 8259): objects, arrays, strings with all
// escapes (\uXXXX with surrogate pairs), numbers, true, false, null.
#pragma once

#include <string>
#include <vector>

namespace overlay {

struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;               // String, UTF-8
    std::vector<Json> items;        // Array items, Object values
    std::vector<std::string> keys;  // Object keys, parallel to items

    // The last member of that name, or nullptr.
    const Json* member(const std::string& key) const;
};

// Parses a whole UTF-8 document; false for anything that is not JSON.
bool parse_json(const std::string& input, Json* out);

}  // namespace overlay
