/* Preloaded into the program while it is timed: when the web view is handed
 * the reply of the page's first get_db_info call (the only reply that holds
 * "connection_string"), prints CLOCK_MONOTONIC in seconds. The reply goes on
 * to the page unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

void webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
    static void (*forward)(WebKitScriptMessageReply*, JSCValue*);
    static int reported;
    if (!forward)
        forward = (void (*)(WebKitScriptMessageReply*, JSCValue*))dlsym(RTLD_NEXT, __func__);
    if (!reported && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        if (strstr(text, "\"connection_string\"")) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            printf("ready %.6f\n", (double)now.tv_sec + (double)now.tv_nsec / 1e9);
            fflush(stdout);
            reported = 1;
        }
        g_free(text);
    }
    forward(reply, value);
}
