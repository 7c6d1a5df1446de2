/*
 * Counts flush steps in a global atomic, because the hook is a plain function with no object to
 * count in.
 */
#include "tests/testkit/DiskSyncs.h"

#include <atomic>

#include "platform/win32/Files.h"

namespace testkit {

namespace {
std::atomic<uint64_t> g_flushes{0};
void CountFlush(win32::FileStep step) {
  if (step == win32::FileStep::Flush) g_flushes.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

DiskSyncs::DiskSyncs() {
  // Reset before the hook goes in, so that no flush counted by it is wiped.
  g_flushes = 0;
  win32::SetFileStepHook(CountFlush);
}

DiskSyncs::~DiskSyncs() { win32::SetFileStepHook(nullptr); }

uint64_t DiskSyncs::Count() const { return g_flushes.load(std::memory_order_relaxed); }

}  // namespace testkit
