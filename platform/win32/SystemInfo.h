#pragma once
// What the system report asks of the machine: the processor (CPUID and the
// time-stamp counter), the processor counts, the operating system, the
// user's language, the memory and the drives. Drives are the file systems
// the program uses, lettered like Windows drives: C: is the root file
// system, then D:, E:, … for the distinct file systems of the temporary,
// home and program folders, in that order.

#include <cstdint>
#include <string>
#include <string_view>

namespace win32 {

/// Processor architecture codes of the system information.
inline constexpr uint32_t PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr uint32_t PROCESSOR_ARCHITECTURE_ARM = 5;
inline constexpr uint32_t PROCESSOR_ARCHITECTURE_IA64 = 6;
inline constexpr uint32_t PROCESSOR_ARCHITECTURE_AMD64 = 9;
inline constexpr uint32_t PROCESSOR_ARCHITECTURE_ARM64 = 12;
inline constexpr uint32_t PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

/// Drive types of GetDriveType.
inline constexpr uint32_t DRIVE_UNKNOWN = 0;
inline constexpr uint32_t DRIVE_NO_ROOT_DIR = 1;
inline constexpr uint32_t DRIVE_REMOVABLE = 2;
inline constexpr uint32_t DRIVE_FIXED = 3;
inline constexpr uint32_t DRIVE_REMOTE = 4;
inline constexpr uint32_t DRIVE_CDROM = 5;
inline constexpr uint32_t DRIVE_RAMDISK = 6;

/// Whether the processor has the CPUID instruction.
bool HasCpuid();
/// Runs CPUID for a leaf and sub-leaf: regs gets EAX, EBX, ECX, EDX (zeros
/// without CPUID).
void Cpuid(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4]);
/// Measures the time-stamp counter's rate over at least 500 microseconds,
/// bound to the lowest processor the process may use; in units of 10 kHz,
/// 0 when there is no counter.
uint32_t MeasureTimeStampFrequency();

/// The processors the process may run on and those of the system, one bit each.
bool GetProcessAffinityMask(uint64_t* processMask, uint64_t* systemMask);
/// The number of physical processor cores, 0 when unknown.
uint32_t GetPhysicalCoreCount();
/// The native system information the report uses.
struct SystemInfo {
  uint32_t processorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
  uint32_t numberOfProcessors = 1;
};
SystemInfo GetNativeSystemInfo();

/// The operating system's description, in the parts the report joins.
struct OsDescription {
  std::string caption;       ///< the system's name ("Debian GNU/Linux 12 (bookworm)")
  std::string architecture;  ///< the machine ("x86_64")
  std::string version;       ///< the kernel release
  std::string servicePack;   ///< always empty here
};
OsDescription GetOsDescription();
/// The user's language as the report names it ("ja_JP"; "Language Neutral" for none).
std::string GetUserLanguageName();
/// The total physical memory in bytes, 0 when unknown.
uint64_t GetTotalPhysicalMemory();

/// The lettered drives, bit 0 for A:.
uint32_t GetLogicalDrives();
/// A drive's type by its letter (either case).
uint32_t GetDriveType(char letter);
/// A drive's free and total bytes; false when it cannot be asked.
bool GetDiskFreeSpaceEx(char letter, uint64_t* freeBytes, uint64_t* totalBytes);
/// The upper-case letter of the drive that holds a path, 0 when none does.
char GetDriveLetter(std::string_view path);
/// The folder the operating system lives in (its drive is marked "OS").
std::string GetSystemFolder();

}  // namespace win32
