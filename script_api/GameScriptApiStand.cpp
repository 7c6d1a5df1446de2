// `_stand`, `_face` and `_playvoice`: the story's characters, their faces
// and their voices, on the adventure's services.
#include "adv/AdventureServices.h"
#include "adv/AdventureState.h"
#include "adv/Backlog.h"
#include "script_api/GameScriptApi.h"

void GameScriptApi::stand(const char* name, int32_t slot, double time, int32_t curve) {
  if (AdventureServices* s = AdvServices()) s->Stand(name ? name : "", slot, time, curve);
}

void GameScriptApi::face(const char* name) {
  if (AdventureServices* s = AdvServices()) s->ShowFace(name ? name : "");
}

bool GameScriptApi::playvoice(const char* name) {
  AdventureServices* s = AdvServices();
  const bool played = s && s->PlayVoice(name ? name : "");
  // The page's voice goes with its entry in the backlog, which marks the row and replays it from there.
  if (!::GetSystemFlag(kBacklogRecordingOffFlag)) BacklogAddVoice(name ? name : "");
  return played;
}
