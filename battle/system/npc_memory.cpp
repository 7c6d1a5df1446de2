/*
 * Holds one memory object shared by reference; a reset assigns over it, so references to the
 * object stay valid.
 */
#include "battle/system/npc_memory.h"

namespace kestrin::battle {

namespace {
npc_ai_memory_t g_npc_ai_memory;
}  // namespace

npc_ai_memory_t& npc_ai_memory() { return g_npc_ai_memory; }

void reset_npc_ai_memory() { g_npc_ai_memory = npc_ai_memory_t{}; }

}  // namespace kestrin::battle
