// Subtitle plugin: reads the JSON message and puts the subtitle on the
// desktop's board.  Members: captext, dtime, isclear, font, fontsize,
// fontcolor, position, type; numbers may also come as numeric strings.
// "isclear" of "1", 1 or true empties the board first; an empty captext
// posts nothing.  Returns 0 for text that is not a JSON object or a member
// of a type that cannot be read.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "json.h"
#include "simdesk.h"
#include "wtext.h"

#define PLUGIN_API extern "C" __attribute__((visibility("default")))

using overlay::Json;

namespace {

void put(char* dst, size_t cap, const std::string& s) {
    size_t n = s.size() < cap ? s.size() : cap - 1;
    while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

bool read_text(const Json& doc, const char* key, char* dst, size_t cap) {
    const Json* v = doc.member(key);
    if (!v) return true;
    if (v->kind != Json::String) return false;
    put(dst, cap, v->text);
    return true;
}

bool read_number(const Json& doc, const char* key, double* out) {
    const Json* v = doc.member(key);
    if (!v) return true;
    if (v->kind == Json::Number) {
        *out = v->number;
        return true;
    }
    if (v->kind != Json::String || v->text.empty()) return false;
    char* end = nullptr;
    double d = strtod(v->text.c_str(), &end);
    if (*end) return false;
    *out = d;
    return true;
}

bool read_int(const Json& doc, const char* key, int32_t* out) {
    double d = *out;
    if (!read_number(doc, key, &d)) return false;
    if (!(d >= -2147483648.0 && d <= 2147483647.0) || d != static_cast<int32_t>(d)) return false;
    *out = static_cast<int32_t>(d);
    return true;
}

bool wants_clear(const Json& doc) {
    const Json* v = doc.member("isclear");
    if (!v) return false;
    switch (v->kind) {
        case Json::String: return v->text == "1";
        case Json::Number: return v->number == 1;
        case Json::Bool: return v->boolean;
        default: return false;
    }
}

int post(sd_desk* d, const std::string& message) {
    Json doc;
    if (!overlay::parse_json(message, &doc) || doc.kind != Json::Object) return 0;
    sd_subtitle sub;
    memset(&sub, 0, sizeof(sub));
    sub.fontsize = 30;
    put(sub.fontcolor, sizeof(sub.fontcolor), "000000");
    bool ok = read_text(doc, "captext", sub.captext, sizeof(sub.captext)) &&
              read_text(doc, "dtime", sub.dtime, sizeof(sub.dtime)) &&
              read_text(doc, "font", sub.font, sizeof(sub.font)) &&
              read_text(doc, "fontcolor", sub.fontcolor, sizeof(sub.fontcolor)) &&
              read_number(doc, "fontsize", &sub.fontsize) && read_int(doc, "position", &sub.position) &&
              read_int(doc, "type", &sub.type);
    if (!ok) return 0;
    bool clear = wants_clear(doc);
    if (!sub.captext[0]) return clear ? sd_subtitle_post(d, nullptr, 1) : 1;
    return sd_subtitle_post(d, &sub, clear ? 1 : 0);
}

}  // namespace

PLUGIN_API int sendSubtitleJson(const wchar_t* json) {
    sd_desk* d = sd_default();
    if (!d) return 0;
    int rc = 0;
    try {
        rc = post(d, simdesk::to_utf8(json));
    } catch (...) {
        rc = 0;  // out of memory on a huge message
    }
    sd_journalf(d, "sendSubtitleJson -> %d", rc);
    return rc;
}
