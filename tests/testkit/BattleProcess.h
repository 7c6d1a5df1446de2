#pragma once
// A battle host standing where the program looks for the running battle: an
// engine root (a process named "battle" on the process stack and in the root
// list), for as long as it lives.

#include "app/dx/D3DApplication.h"
#include "engine/SystemRoot.h"
#include "tests/testkit/AppDevice.h"

namespace testkit {

/// A device for the root when the test has none yet, let go after the root.
class RootDevice {
 protected:
  RootDevice() : owned_(!D3dapp && StartApplication(64, 64)) {}
  ~RootDevice() {
    if (owned_) DestroyD3DApplication();
  }

 private:
  bool owned_;
};

template <class Host>
class BattleProcess : private RootDevice, public kestrin::system::system_t, public Host {};

}  // namespace testkit
