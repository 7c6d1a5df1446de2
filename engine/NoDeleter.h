#pragma once
// A deleter that leaves the object alone: shared pointers to statics and to
// objects owned elsewhere hand out references without owning anything.

namespace smart_ptr {

/// Does nothing with the pointer it is given.
struct no_deleter_t {
  template <typename T>
  void operator()(T*) const noexcept {}
};

}  // namespace smart_ptr
