#pragma once
// A battle host standing where the program looks for the running battle: a
// process named "battle" on the process stack, for as long as it lives.

#include "app/Process.h"

namespace testkit {

template <class Host>
class BattleProcess : public CProcess, public Host {
 public:
  BattleProcess() : CProcess("battle") {}
};

}  // namespace testkit
