/* The headers for the loader compile as strict C99 (the C++ side is covered by runtime_test.cpp),
 * and the list in zrcurl_entries.h has ZRCURL_ENTRY_COUNT names. */
#include "zrcurl/zrcurl.h"
#include "zrcurl/zrcurl_entries.h"
#include "zrssl/zrsslinit.h"

#define ZRCURL_ENTRY(name) #name,
static const char* const names[] = {ZRCURL_ENTRIES};
#undef ZRCURL_ENTRY

static const zrcurl_easy_setopt_fn setopt = 0;
static const zrsslinit_init_fn ssl_init = 0;

int main(void) {
    (void)setopt, (void)ssl_init;
    return sizeof names / sizeof names[0] == ZRCURL_ENTRY_COUNT && names[0][0] == 'c' ? 0 : 1;
}
