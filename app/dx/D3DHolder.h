#pragma once
// Holders of device objects that may outlive the device (one kept in a
// static): each registers for its whole life, and the device's end asks every
// holder to give its objects back while they still exist, before the
// resource lists are emptied, so that no holder later frees what the device
// already did.

/// A registered holder of device objects.
class D3DHolder {
 public:
  D3DHolder();
  virtual ~D3DHolder();
  D3DHolder(const D3DHolder&) = delete;
  D3DHolder& operator=(const D3DHolder&) = delete;
  /// Drops every device object held, and whatever marks them made, so that the next device makes them anew.
  virtual void DropDeviceObjects() = 0;
};

/// Every registered holder gives its device objects back (the device's end, before its lists empty).
void DropHeldDeviceObjects();
