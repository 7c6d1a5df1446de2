/*
 * Answers questions about the processor, the operating system, the memory and the drives by asking
 * the kernel, the C library and the CPU itself. The drive functions share one table, built on
 * first use and then unchanged, so a letter keeps its meaning for the whole run. Letters lead
 * through that table to a folder, which is handed to the kernel; paths go the other way, matched
 * by device number. Missing facts come back as zero, false or an "unknown" value.
 */
#include "platform/win32/SystemInfo.h"

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define VELMO_HAS_CPUID 1
#else
#define VELMO_HAS_CPUID 0
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/Files.h"
#include "platform/win32/Folders.h"

namespace win32 {

namespace {

// File-system magic numbers that decide a drive's type.
constexpr long kTmpfsMagic = 0x01021994;
// As a 32-bit hexadecimal literal this is unsigned; the cast gives it the type GetDriveType
// switches on. The same goes for the CIFS and SMB2 values.
constexpr long kRamfsMagic = static_cast<long>(0x858458f6);
constexpr long kNfsMagic = 0x6969;
constexpr long kSmbMagic = 0x517B;
constexpr long kCifsMagic = static_cast<long>(0xFF534D42);
constexpr long kSmb2Magic = static_cast<long>(0xFE534D42);
constexpr long kIso9660Magic = 0x9660;
constexpr long kUdfMagic = 0x15013346;

// The time the frequency measurement waits at least.
constexpr auto kMeasureTime = std::chrono::microseconds(500);

// The device number is the drive's identity. The folder need not be the mount point, since statfs
// and statvfs accept any path on the file system.
struct Drive {
  char letter;
  std::string mount;  // a folder on that file system (UTF-8)
  dev_t device;
};

// Gives one letter to each distinct device among the candidate folders, in list order. If the
// temporary and home folders share the root's device and the program lies on another, the table is
// C: for "/" and D: for the program's folder.
std::vector<Drive> MakeDrives() {
  std::vector<std::string> folders = {"/"};
  folders.push_back(AnsiToUtf8(GetTempPath()));
  if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(home);
  std::string module = AnsiToUtf8(GetModuleFileName());
  size_t slash = module.rfind('/');
  // A program directly under "/" has its slash at position 0 and adds nothing, as the root is
  // already listed.
  if (slash != std::string::npos && slash > 0) folders.push_back(module.substr(0, slash));
  std::vector<Drive> drives;
  char next = 'C';
  for (const auto& folder : folders) {
    struct stat st {};
    // A folder that cannot be examined is passed over without using up a letter.
    if (::stat(folder.c_str(), &st) != 0) continue;
    bool known = false;
    for (const auto& d : drives) known = known || d.device == st.st_dev;
    if (known || next > 'Z') continue;
    drives.push_back({next++, folder, st.st_dev});
  }
  return drives;
}

// The table is built once and never altered, so the pointers FindDrive hands out stay valid.
const std::vector<Drive>& Drives() {
  static const std::vector<Drive> drives = MakeDrives();
  return drives;
}

const Drive* FindDrive(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  for (const auto& d : Drives())
    if (d.letter == letter) return &d;
  return nullptr;
}

std::string Trim(std::string s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  size_t e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

// The highest basic leaf is reported as 0 when the instruction is not supported.
bool HasCpuid() {
#if VELMO_HAS_CPUID
  return __get_cpuid_max(0, nullptr) != 0;
#else
  return false;
#endif
}

// The leaf is passed on unchecked. A processor may answer a leaf above its maximum with something
// other than zeros, so compare it first with the maximum that leaf 0 puts in regs[0].
void Cpuid(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4]) {
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
#if VELMO_HAS_CPUID
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(leaf, subLeaf, a, b, c, d);
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
#else
  (void)leaf;
  (void)subLeaf;
#endif
}

uint32_t MeasureTimeStampFrequency() {
#if VELMO_HAS_CPUID
  // One processor's counter is read throughout; raising the priority as
  // well would need privileges the game does not have.
  cpu_set_t saved;
  CPU_ZERO(&saved);
  bool bound = false;
  // The thread's mask is saved so that it can be put back at the end. If it cannot be read or
  // narrowed, the measurement still runs, only unbound.
  if (::pthread_getaffinity_np(::pthread_self(), sizeof saved, &saved) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &saved)) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      bound = ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) == 0;
      break;
    }
  }
  ::sched_yield();
  unsigned a, b, c, d;
  auto start = std::chrono::steady_clock::now();
  // CPUID serializes: earlier instructions finish before the counter is read, so out-of-order
  // execution does not blur the reading.
  __cpuid(0, a, b, c, d);
  uint64_t tsc0 = __rdtsc();
  std::chrono::steady_clock::duration elapsed;
  uint64_t tsc1;
  // Each pass reads the clock first and the counter second, the same order as at the start, so the
  // delay between the two readings largely cancels out.
  do {
    elapsed = std::chrono::steady_clock::now() - start;
    __cpuid(0, a, b, c, d);
    tsc1 = __rdtsc();
  } while (elapsed < kMeasureTime);
  if (bound) ::pthread_setaffinity_np(::pthread_self(), sizeof saved, &saved);
  // For example, 1,500,000 ticks in 500 microseconds give 1,500,000 * 100 / 500 = 300,000, which
  // is 3 GHz in units of 10 kHz.
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  if (micros <= 0) return 0;
  // Counter ticks per second / 10,000, over the time actually measured.
  return static_cast<uint32_t>((tsc1 - tsc0) * 100 / static_cast<uint64_t>(micros));
#else
  return 0;
#endif
}

// Process id 0 stands for the calling thread, so a thread with a narrowed mask sees that narrowed
// mask here. Processors from number 64 on do not fit and are left out. On failure neither output
// is written.
bool GetProcessAffinityMask(uint64_t* processMask, uint64_t* systemMask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return false;
  uint64_t process = 0;
  for (int cpu = 0; cpu < 64; ++cpu)
    if (CPU_ISSET(cpu, &set)) process |= uint64_t{1} << cpu;
  long configured = ::sysconf(_SC_NPROCESSORS_CONF);
  if (configured < 1) configured = 1;
  // Eight configured processors give (1 << 8) - 1 = 0xFF. From 64 on the mask is filled directly,
  // because shifting a 64-bit value by 64 is undefined.
  uint64_t system = configured >= 64 ? ~uint64_t{0} : (uint64_t{1} << configured) - 1;
  if (processMask) *processMask = process;
  if (systemMask) *systemMask = system;
  return true;
}

// Counts distinct pairs of package and core number, so two hardware threads of one core, both
// listed as ("0", "1"), count once. The package is remembered from its own line until the core
// line follows. Without "core id" lines the set stays empty and the answer is 0.
uint32_t GetPhysicalCoreCount() {
  std::ifstream in("/proc/cpuinfo");
  std::set<std::pair<std::string, std::string>> cores;
  std::string line, physical;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = Trim(line.substr(0, colon));
    std::string value = Trim(line.substr(colon + 1));
    if (key == "physical id") physical = value;
    else if (key == "core id") cores.emplace(physical, value);
  }
  return static_cast<uint32_t>(cores.size());
}

SystemInfo GetNativeSystemInfo() {
  SystemInfo info;
  struct utsname u {};
  if (::uname(&u) == 0) {
    std::string m = u.machine;
    // The second test matches i386 to i686. "arm64" is compared before the "arm" prefix, which
    // would otherwise claim it; "armv7l" reaches the prefix test. A machine name that matches
    // nothing keeps PROCESSOR_ARCHITECTURE_UNKNOWN.
    if (m == "x86_64") info.processorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    else if (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86") info.processorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    else if (m == "aarch64" || m == "arm64") info.processorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
    else if (m.compare(0, 3, "arm") == 0) info.processorArchitecture = PROCESSOR_ARCHITECTURE_ARM;
    else if (m == "ia64") info.processorArchitecture = PROCESSOR_ARCHITECTURE_IA64;
  }
  // Counts processors online now, whereas GetProcessAffinityMask builds its system mask from those
  // configured.
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  info.numberOfProcessors = online > 0 ? static_cast<uint32_t>(online) : 1;
  return info;
}

// The kernel's name serves as the caption until a non-empty PRETTY_NAME replaces it.
OsDescription GetOsDescription() {
  OsDescription os;
  struct utsname u {};
  if (::uname(&u) == 0) {
    os.caption = u.sysname;
    os.architecture = u.machine;
    os.version = u.release;
  }
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 12, "PRETTY_NAME=") != 0) continue;
    std::string value = Trim(line.substr(12));
    // Only a matching pair of quotes is removed; the length test keeps a lone quote from counting
    // as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (!value.empty()) os.caption = value;
    break;
  }
  os.caption = Utf8ToAnsi(os.caption);
  return os;
}

std::string GetUserLanguageName() {
  std::string locale;
  // This is the order of precedence of the locale variables; an empty one counts as unset.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      locale = v;
      break;
    }
  }
  // Cuts the encoding and modifier: "ja_JP.UTF-8" becomes "ja_JP", and "C.UTF-8" becomes "C",
  // which then counts as neutral.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return "Language Neutral";
  return Utf8ToAnsi(locale);
}

uint64_t GetTotalPhysicalMemory() {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 9, "MemTotal:") != 0) continue;
    // The figure is in units of 1024 bytes; strtoull skips the blanks before it and stops at the
    // unit. A zero falls through to the page count below.
    uint64_t kb = std::strtoull(line.c_str() + 9, nullptr, 10);
    if (kb) return kb * 1024;
  }
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long size = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
}

uint32_t GetLogicalDrives() {
  uint32_t mask = 0;
  // C: is bit 2 and D: bit 3, so those two drives give 0x0C.
  for (const auto& d : Drives()) mask |= 1u << (d.letter - 'A');
  return mask;
}

uint32_t GetDriveType(char letter) {
  const Drive* d = FindDrive(letter);
  if (!d) return DRIVE_NO_ROOT_DIR;
  struct statfs fs {};
  if (::statfs(d->mount.c_str(), &fs) != 0) return DRIVE_UNKNOWN;
  // File systems not listed count as fixed, so DRIVE_REMOVABLE is never answered.
  switch (static_cast<long>(fs.f_type)) {
    case kTmpfsMagic:
    case kRamfsMagic:
      return DRIVE_RAMDISK;
    case kNfsMagic:
    case kSmbMagic:
    case kCifsMagic:
    case kSmb2Magic:
      return DRIVE_REMOTE;
    case kIso9660Magic:
    case kUdfMagic:
      return DRIVE_CDROM;
    default:
      return DRIVE_FIXED;
  }
}

// Either output may be null, and neither is written on failure. Block counts are in units of
// f_frsize; widening them first keeps the product from overflowing 32 bits.
bool GetDiskFreeSpaceEx(char letter, uint64_t* freeBytes, uint64_t* totalBytes) {
  const Drive* d = FindDrive(letter);
  struct statvfs vfs {};
  if (!d || ::statvfs(d->mount.c_str(), &vfs) != 0) return false;
  // All free blocks, not only those an ordinary user may fill.
  if (freeBytes) *freeBytes = static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  if (totalBytes) *totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  return true;
}

char GetDriveLetter(std::string_view path) {
  std::string native = ToNativePath(path);
  // A path that does not exist yet lies on the drive of its nearest folder.
  struct stat st {};
  // "/missing/a" is shortened to "/missing" and then to "/". A relative name with no slash left,
  // or a root that cannot be examined, ends the search with 0.
  while (::stat(native.c_str(), &st) != 0) {
    if (native == "/") return 0;
    size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) return 0;
    native = slash == 0 ? "/" : native.substr(0, slash);
  }
  for (const auto& d : Drives())
    if (d.device == st.st_dev) return d.letter;
  return 0;
}

std::string GetSystemFolder() { return "/"; }

}  // namespace win32
