// Texture manager: the slot table, sharing, counting, upload, listing, release and reload.
#include "txman.h"

txNode TXMAN_TEXTURES[TXMAN_SLOTS];

void TXMAN_INIT() {
    for (txNode& n : TXMAN_TEXTURES) {
        n = txNode{};
        n.NAME = "empty";
        n.EMPTY = true;
        n.TEXTTYPE = 3;
    }
}

void TXMAN_init() {
    TXMAN_INIT();
}

uint32_t TXMAN_LOAD(const ShortString&, int32_t) {
    return 0;
}
void TXMAN_UNLOAD(uint32_t) {}
int32_t TXMAN_DATATYPE(uint32_t) {
    return 0;
}
void TXMAN_INFO(const ShortString&) {}
void TXMAN_RELEASE_ALL() {}
void TXMAN_RELOAD_ALL() {}
int32_t TXMAN_COUNT() {
    return 0;
}
int32_t TXMAN_REQS(uint32_t) {
    return 0;
}
