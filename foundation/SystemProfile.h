#pragma once
// The system report: at start the program describes the machine it runs on
// in the log's "[Information]" section and keeps the description for the
// other parts of the program (the system flags) and the settings dialog.

#include <cstdint>
#include <string>

/// Flags of `SystemProfile::windowsFlags`. This system always counts as a
/// current one, so every flag is set.
inline constexpr uint32_t kWindowsVistaOrLater = 1u << 0;
inline constexpr uint32_t kWindows7OrLater = 1u << 1;
inline constexpr uint32_t kWindows8OrLater = 1u << 2;
inline constexpr uint32_t kWindows81OrLater = 1u << 3;
inline constexpr uint32_t kWindows10OrLater = 1u << 4;

/// One lettered drive of the report.
struct DriveRecord {
  uint32_t present = 0;
  uint32_t type = 0;       ///< the drive type code
  uint64_t freeBytes = 0;  ///< fixed drives only
  uint64_t totalBytes = 0; ///< fixed drives only
};

/// What the report learnt; texts are code page 932.
struct SystemProfile {
  uint32_t size = sizeof(SystemProfile);
  uint32_t featureEdx = 0;          ///< CPUID leaf 1 EDX
  uint32_t featureEcx = 0;          ///< CPUID leaf 1 ECX
  uint32_t featureExtendedEbx = 0;  ///< CPUID leaf 7 EBX
  uint32_t amdFeatureEdx = 0;       ///< CPUID leaf 0x80000001 EDX
  uint32_t amdFeatureEcx = 0;       ///< CPUID leaf 0x80000001 ECX
  uint32_t frequency = 0;           ///< in units of 10 kHz, 0 when not measured
  uint32_t brandIndex = 0;
  char vendor[16] = {};
  char processorName[64] = {};
  uint32_t logicalProcessors = 1;
  uint32_t physicalCores = 1;
  uint32_t logicalThreads = 1;
  uint32_t windowsFlags = 0;
  char windowsName[256] = {};
  char languageName[32] = {};
  uint64_t totalPhysicalMemory = 0;
  DriveRecord drives[26];
};

/// Builds the profile and writes the "[Information]" section on the first
/// call; later calls return the same record at once.
const SystemProfile& GetSystemProfile();

/// A byte count with a binary unit, in a text of the calling thread valid until its next call.
const char* FormatByteSize(uint64_t bytes);
/// The total physical memory in bytes.
uint64_t GetTotalPhysicalMemory();

/// The vendor number of a CPUID vendor identification (11 when unknown).
int FindCpuVendor(const char* identification);
/// The processor's name when it has no brand string, from its vendor,
/// signature parts and brand index.
std::string NameProcessorWithoutBrand(int vendor, uint32_t type, uint32_t family, uint32_t model,
                                      uint32_t brandIndex);
/// The brand string without leading and trailing white space, every run of
/// white space reduced to its last character.
std::string CleanProcessorName(const std::string& brand);
/// The words of the "CPU Feature:" line.
std::string MakeFeatureWords(const SystemProfile& profile, int vendor);
