/* Subtitle plugin stand-in: takes a JSON object text. */
#include "stub.h"

STUB_API int sendSubtitleJson(const wchar_t* json) {
    return json != NULL && json[0] == L'{' ? 1 : 0;
}
