// Values of the current user's "Control Panel\Desktop\WindowMetrics" key, in
// the order they were first written.  Value names ignore case, as in Windows.
#include <string.h>

#include "state.h"
#include "wtext.h"

using namespace simdesk;

namespace {

int find_value(State* s, const char* name) {
    std::wstring want = fold_case(from_utf8(name));
    for (int i = 0; i < s->reg_count; ++i)
        if (fold_case(from_utf8(s->reg[i].name)) == want) return i;
    return -1;
}

bool is_string_type(int type) { return type == SD_REG_SZ || type == SD_REG_EXPAND_SZ; }

}  // namespace

extern "C" {

SD_API int sd_reg_set(sd_desk* d, const char* name, int type, const char* string, int64_t number) {
    if (!d || !name) return 0;
    if (!is_string_type(type) && type != SD_REG_DWORD && type != SD_REG_QWORD) {
        set_error("unsupported registry type " + std::to_string(type));
        return 0;
    }
    Guard g(d);
    State* s = d->state;
    int i = find_value(s, name);
    if (i < 0) {
        if (s->reg_count >= SD_MAX_REG) {
            set_error("registry key is full");
            return 0;
        }
        i = s->reg_count++;
    }
    sd_reg_value& v = s->reg[i];
    memset(&v, 0, sizeof(v));
    v.type = type;
    copy_text(v.name, sizeof(v.name), name);
    if (is_string_type(type))
        copy_text(v.string, sizeof(v.string), string);
    else
        v.number = type == SD_REG_DWORD ? static_cast<int64_t>(static_cast<uint32_t>(number)) : number;
    return 1;
}

SD_API int sd_reg_delete(sd_desk* d, const char* name) {
    if (!d || !name) return 0;
    Guard g(d);
    State* s = d->state;
    int i = find_value(s, name);
    if (i < 0) return 0;
    memmove(&s->reg[i], &s->reg[i + 1], sizeof(sd_reg_value) * (s->reg_count - i - 1));
    --s->reg_count;
    return 1;
}

SD_API int sd_reg_count(sd_desk* d) {
    if (!d) return 0;
    Guard g(d);
    return d->state->reg_count;
}

SD_API int sd_reg_get(sd_desk* d, int index, sd_reg_value* out) {
    if (!d) return 0;
    Guard g(d);
    if (index < 0 || index >= d->state->reg_count) return 0;
    if (out) *out = d->state->reg[index];
    return 1;
}

}  // extern "C"
