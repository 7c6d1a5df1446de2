// `_stand`, `_face` and `_playvoice`: the story's characters, their faces
// and their voices, on the adventure's services.
#include "adv/AdventureServices.h"
#include "script_api/GameScriptApi.h"

void GameScriptApi::stand(const char* name, int32_t slot, double time, int32_t curve) {
  if (AdventureServices* s = AdvServices()) s->Stand(name ? name : "", slot, time, curve);
}

void GameScriptApi::face(const char* name) {
  if (AdventureServices* s = AdvServices()) s->ShowFace(name ? name : "");
}

bool GameScriptApi::playvoice(const char* name) {
  AdventureServices* s = AdvServices();
  return s && s->PlayVoice(name ? name : "");
}
