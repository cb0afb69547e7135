/* Input-lock stand-in: accepts the five notice positions. */
#include "stub.h"

STUB_API int Lock(int tip_show, int timeout) {
    (void)timeout;
    return tip_show >= 0 && tip_show <= 4 ? 1 : 0;
}
