#include "session/handlers.h"

#include "session/map_transfer.h"

void session_handlers_install(NetHandler table[256]) {
    for (int i = 0; i < 256; i++) table[i] = nullptr;
    table[18] = read_PacketMapStart;
    table[19] = read_PacketMapChunk;
}
