/*
 * Gathers a description of the machine on the first GetSystemProfile call and logs it as the
 * "[Information]" section; later calls return the stored result and log nothing. The processor
 * count from the affinity mask comes first, as the processor part prints it, followed by the
 * system name, language, memory and drives. Each part fills its fields of the one shared profile
 * and writes its own log lines. That profile and its flag are plain statics without a lock, so the
 * first call should finish before other threads ask for it.
 */
#include "foundation/SystemProfile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <regex>
#include <string_view>
#include <vector>

#include "foundation/Log.h"
#include "foundation/StringCast.h"
#include "foundation/TextEncoding.h"
#include "platform/win32/Folders.h"
#include "platform/win32/SystemInfo.h"

namespace {

// ---- processor tables ----

struct VendorRow {
  // The 12 characters that CPUID reports, padding spaces included.
  const char* identification;
  // Ends with a space, so that a model name can follow directly.
  const char* displayName;
};
// A row's position is the vendor number used by kModels, kIntel and kAmd, so a new row belongs at
// the end.
constexpr VendorRow kVendors[] = {
    {"GenuineIntel", "Intel "},       {"AuthenticAMD", "AMD "},
    {"CyrixInstead", "Cyrix "},       {"CentaurHauls", "IDT/Centaur "},
    {"RiseRiseRise", "Rise "},        {"NexGenDriven", "NexGen "},
    {"GenuineTMx86", "Transmeta "},   {"UMC UMC UMC ", "UMC "},
    {"SiS SiS SiS ", "SiS "},         {"Geode by NSC", "National Semiconductor "},
    {"VIA VIA VIA ", "VIA Technologies "},
};
// One past the last row of kVendors (0-10). Adding a vendor means raising this number and the
// vendor of the last row in kModels.
constexpr int kUnknownVendor = 11;
constexpr char kUnknownVendorName[] = "Unknown ";
constexpr int kIntel = 0;
constexpr int kAmd = 1;

struct ModelRow {
  int vendor;
  uint32_t family;
  // The row covers every model up to this one that an earlier row of the same vendor and family
  // has not taken.
  uint32_t highestModel;
  const char* nameUtf8;
};
// Within a vendor and family the rows must rise by model, since the first match wins: Intel family
// 6 model 9 passes the rows for 1 to 8 and takes the one for 10.
constexpr ModelRow kModels[] = {
    {0, 4, 1, "Intel486(tm) DX"},
    {0, 4, 2, "Intel486 SX"},
    {0, 4, 3, "IntelDX2"},
    {0, 4, 4, "Intel486SL"},
    {0, 4, 5, "IntelSX2"},
    {0, 4, 7, "Write-Back Enhanced IntelDX2"},
    {0, 4, 8, "IntelDX4"},
    {0, 5, 3, "Pentium"},
    {0, 5, 4, "Pentium with MMX technology"},
    {0, 6, 1, "Pentium Pro"},
    {0, 6, 3, "PentiumⅡ"},
    {0, 6, 5, "PentiumⅡ or Celeron or Xeon"},
    {0, 6, 6, "Celeron w/128KB L2"},
    {0, 6, 7, "PentiumⅢ or Xeon"},
    {0, 6, 8, "PentiumⅢ or Xeon or Celeron"},
    {0, 6, 10, "PentiumⅢ Xeon"},
    {0, 6, 11, "PentiumⅢ"},
    {0, 15, 2, "Pentium4"},
    {1, 4, 0, "Am486 or Am5x86"},
    {1, 5, 3, "K5"},
    {1, 5, 7, "K6"},
    {1, 5, 8, "K6-2"},
    {1, 5, 9, "K6-III"},
    {1, 6, 0, "K7 ES"},
    {1, 6, 2, "Athlon"},
    {1, 6, 3, "Dulon"},
    {1, 6, 6, "Athlon"},
    {1, 6, 7, "Dulon"},
    {2, 4, 4, "MediaGX"},
    {2, 5, 2, "6x86"},
    {2, 5, 4, "GXm"},
    {2, 6, 0, "6x86MX or MII"},
    {2, 6, 6, "Ⅲ"},
    {3, 5, 4, "WinChip C6"},
    {3, 5, 8, "WinChip 2"},
    {3, 5, 9, "WinChip 3"},
    {4, 5, 2, "mP6"},
    {4, 5, 9, "mP6-II"},
    {5, 5, 0, "Nx586"},
    {6, 5, 4, "Crusoe"},
    {6, 15, 2, "Efficeon"},
    {6, 15, 3, "Efficeon"},
    {11, 0, 0, "Unknown"},
};

// Brand index 1-15; null where the index has no name.
constexpr const char* kBrandNames[16] = {
    nullptr,           "Celeron",         "PentiumⅢ",      "PentiumⅢ Xeon or Celeron",
    "PentiumⅢ",       nullptr,           "PentiumⅢ mobile", "Celeron mobile",
    "Pentium4",        "Pentium4",        "Pentium4",        "Pentium4 Xeon",
    nullptr,           nullptr,           "Pentium4 Xeon",   nullptr,
};

// Indexed by the two type bits of the processor signature.
constexpr const char* kProcessorTypes[4] = {"", " OverDrive", " Dual", " ???"};

// The 14 spaces that align continued lines under their label.
constexpr char kIndent[] = "              ";

// The bit must be 0-31; shifting a 32-bit word further is undefined.
bool Bit(uint32_t word, int bit) { return (word >> bit) & 1u; }

// Cuts the text to fit and always ends it with a zero. The size must be at least 1, because size -
// 1 would wrap round at 0. The cut counts bytes, not characters.
void CopyText(char* out, size_t size, const std::string& text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Results longer than 511 characters are cut to fit the buffer.
std::string Format(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// ---- the section's parts ----

void ProbeProcessor(SystemProfile& p) {
  // Without the CPUID instruction no processor line is logged and the processor fields keep their
  // initial values.
  if (!win32::HasCpuid()) return;
  uint32_t r[4];
  win32::Cpuid(0, 0, r);
  uint32_t highestBasic = r[0];
  char vendor[13] = {};
  // The vendor text lies in EBX, EDX, ECX, in that order, hence r[1], r[3], r[2]: "Genu", "ineI",
  // "ntel".
  std::memcpy(vendor, &r[1], 4);
  std::memcpy(vendor + 4, &r[3], 4);
  std::memcpy(vendor + 8, &r[2], 4);
  CopyText(p.vendor, sizeof p.vendor, vendor);
  win32::Cpuid(1, 0, r);
  uint32_t signature = r[0];
  p.brandIndex = r[1] & 0xFF;
  p.featureEcx = r[2];
  p.featureEdx = r[3];
  // A leaf above the highest supported one can return data of another leaf, which would show up as
  // false features. The extended leaves below are checked against their own maximum for the same
  // reason.
  if (highestBasic >= 7) {
    win32::Cpuid(7, 0, r);
    p.featureExtendedEbx = r[1];
  }
  win32::Cpuid(0x80000000, 0, r);
  uint32_t highestExtended = r[0];
  std::string brand;
  if (highestExtended >= 0x80000001) {
    win32::Cpuid(0x80000001, 0, r);
    p.amdFeatureEcx = r[2];
    p.amdFeatureEdx = r[3];
  }
  if (highestExtended >= 0x80000004) {
    // The brand text is 48 bytes, 16 from each of three leaves; the 49th byte keeps it terminated.
    char text[49] = {};
    for (uint32_t leaf = 0; leaf < 3; ++leaf) {
      win32::Cpuid(0x80000002 + leaf, 0, r);
      std::memcpy(text + leaf * 16, r, 16);
    }
    brand = text;
  }
  CopyText(p.processorName, sizeof p.processorName, CleanProcessorName(brand));

  int vendorNumber = FindCpuVendor(p.vendor);
  LogPrintf("CPU Vendor:    %s", p.vendor);
  LogPrintf("%s", ("CPU Feature:   " + MakeFeatureWords(p, vendorNumber)).c_str());
  // Only the base fields are taken: signature 0x306C3 gives type 0, family 6, model 12 and
  // stepping 3, and the extended model bits above them are ignored.
  uint32_t type = (signature >> 12) & 3, family = (signature >> 8) & 15, model = (signature >> 4) & 15;
  LogPrintf("CPU ID:        Type:%02x Family:%02x Model:%02x Stepping:%02x", type, family, model, signature & 15);
  if (!p.processorName[0])
    CopyText(p.processorName, sizeof p.processorName,
             NameProcessorWithoutBrand(vendorNumber, type, family, model, p.brandIndex));
  LogPrintf("CPU Detected:  %s", p.processorName);

  // A count of 0 becomes 1, as there is at least one core.
  uint32_t cores = win32::GetPhysicalCoreCount();
  p.physicalCores = cores ? cores : 1;
  p.logicalThreads = win32::GetNativeSystemInfo().numberOfProcessors;

  if (Bit(p.featureEdx, 4)) {
    // The time stamp counter must exist (EDX bit 4) before it can be measured. The log treats the
    // value as units of 10 kHz: 345000 prints as 3.45GHz, 99950 as 999.50MHz.
    uint32_t value = win32::MeasureTimeStampFrequency();
    if (value >= 100000)
      LogPrintf("CPU Frequency: %d.%02dGHz", static_cast<int>(value / 100000), static_cast<int>(value / 1000 % 100));
    else
      LogPrintf("CPU Frequency: %d.%02dMHz", static_cast<int>(value / 100), static_cast<int>(value % 100));
    p.frequency = value;
  }

  if (p.physicalCores >= 2 || p.logicalThreads >= 2 || p.logicalProcessors >= 2) {
    LogWrite("CPU Number of ");
    // The first count continues the text just written; later ones start with kIndent, which is as
    // wide as "CPU Number of ". Counts below 2 are left out.
    const char* lead = "";
    struct Count {
      const char* format;
      uint32_t value;
    };
    const Count counts[] = {{"%s Physical cores:     %d", p.physicalCores},
                            {"%s Logical threads:    %d", p.logicalThreads},
                            {"%s Logical processors: %d", p.logicalProcessors}};
    for (const auto& c : counts) {
      if (c.value < 2) continue;
      LogPrintf(c.format, lead, static_cast<int>(c.value));
      lead = kIndent;
    }
  }
}

void NameSystem(SystemProfile& p) {
  // This system counts as a current one: every version flag is set.
  p.windowsFlags = kWindowsVistaOrLater | kWindows7OrLater | kWindows8OrLater | kWindows81OrLater | kWindows10OrLater;
  win32::OsDescription os = win32::GetOsDescription();
  // Goes through UTF-16 so that trimming works on characters instead of the single bytes of a
  // multi-byte code page.
  auto trim = [](const std::string& s) {
    const std::u16string wide = MultiByteToWide(0, s.data(), static_cast<int>(s.size()));
    const std::u16string trimmed = TrimWide(wide.data(), static_cast<int>(wide.size()));
    return WideToMultiByte(trimmed.data(), static_cast<int>(trimmed.size()));
  };
  std::string name;
  // The order here is the order in the name, and a part that is blank after trimming adds neither
  // a space nor brackets. "Windows", "64-bit", "10.0" and an empty service pack give "Windows
  // (64-bit) 10.0".
  const std::pair<std::string, bool> parts[] = {
      {os.caption, false}, {os.architecture, true}, {os.version, false}, {os.servicePack, false}};
  for (const auto& [text, parenthesised] : parts) {
    std::string t = trim(text);
    if (t.empty()) continue;
    if (!name.empty()) name += ' ';
    name += parenthesised ? "(" + t + ")" : t;
  }
  if (name.empty()) name = Format("Unknown OS Version %d.%d.%d %s", 0, 0, 0, "");
  CopyText(p.windowsName, sizeof p.windowsName, name);
  LogPrintf("OS:            %s", p.windowsName);
}

void ListDrives(SystemProfile& p) {
  char osDrive = win32::GetDriveLetter(win32::GetSystemFolder());
  char tempDrive = win32::GetDriveLetter(win32::GetTempPath());
  LogWrite("Drive List:   ");
  // Bit 0 stands for drive A, bit 2 for C; the same index selects the record in the profile.
  uint32_t present = win32::GetLogicalDrives();
  const char* lead = "";
  for (int i = 0; i < 26; ++i) {
    if (!Bit(present, i)) continue;
    char letter = static_cast<char>('A' + i);
    DriveRecord& d = p.drives[i];
    d.present = 1;
    std::string note;
    if (letter == osDrive) note += ", OS";
    if (letter == tempDrive) note += ", Temporary";
    d.type = win32::GetDriveType(static_cast<char>('a' + i));
    switch (d.type) {
      case win32::DRIVE_REMOVABLE:
        LogPrintf("%s %c: %s%s", lead, letter, letter <= 'C' ? "FDD" : "Removable", note.c_str());
        break;
      case win32::DRIVE_FIXED: {
        // Sizes are asked for fixed drives only; the records of other drives keep the sizes they
        // started with.
        win32::GetDiskFreeSpaceEx(letter, &d.freeBytes, &d.totalBytes);
        // Both results must be copied into strings: FormatByteSize reuses one buffer per thread,
        // so keeping its pointers would show the free size twice.
        std::string total = FormatByteSize(d.totalBytes);
        std::string free = FormatByteSize(d.freeBytes);
        LogPrintf("%s %c: HDD %s(free: %s)%s", lead, letter, total.c_str(), free.c_str(), note.c_str());
        break;
      }
      case win32::DRIVE_REMOTE:
        LogPrintf("%s %c: Remote Drive%s", lead, letter, note.c_str());
        break;
      case win32::DRIVE_CDROM:
        LogPrintf("%s %c: ODD%s", lead, letter, note.c_str());
        break;
      case win32::DRIVE_RAMDISK:
        LogPrintf("%s %c: RAM Drive%s", lead, letter, note.c_str());
        break;
      default:
        LogPrintf("%s %c: Unknown Drive%s", lead, letter, note.c_str());
        break;
    }
    lead = kIndent;
  }
  // The lead is still empty only when no drive was listed; the empty print then follows the label
  // that no drive continued.
  if (!*lead) LogPrintf("%s", "");
}

SystemProfile g_profile;
bool g_profileBuilt = false;

}  // namespace

// The comparison is exact, padding included. Null or an unlisted text gives kUnknownVendor, which
// lies outside the table, so callers must check it before using it as an index.
int FindCpuVendor(const char* identification) {
  for (int i = 0; i < static_cast<int>(std::size(kVendors)); ++i)
    if (identification && std::strcmp(identification, kVendors[i].identification) == 0) return i;
  return kUnknownVendor;
}

std::string NameProcessorWithoutBrand(int vendor, uint32_t type, uint32_t family, uint32_t model,
                                      uint32_t brandIndex) {
  const char* display = vendor >= 0 && vendor < static_cast<int>(std::size(kVendors)) ? kVendors[vendor].displayName
                                                                                       : kUnknownVendorName;
  const char* name = nullptr;
  for (const auto& row : kModels) {
    if (row.vendor == vendor && row.family == family && row.highestModel >= model) {
      name = row.nameUtf8;
      break;
    }
  }
  // A brand index of 1-15 replaces the model found above, even by null: index 5 has no name and
  // ends in the "Unknown Processor" text. With index 0, Intel family 6 model 8 gives "Intel
  // PentiumⅢ or Xeon or Celeron Processor".
  if (brandIndex >= 1 && brandIndex <= 15) name = kBrandNames[brandIndex];
  // The tables are UTF-8, so the finished name is converted to program text; the text below is
  // plain ASCII and needs no conversion.
  if (name) return sjis(Format("%s%s%s Processor", display, name, kProcessorTypes[type & 3]));
  return Format("%s Unknown Processor (Type:%02d Family:%d, Model:%d)", display, static_cast<int>(type),
                static_cast<int>(family), static_cast<int>(model));
}

std::string CleanProcessorName(const std::string& brand) {
  try {
    // Removes leading and trailing white space, and all but the last character of each run inside:
    // three spaces lose two, leaving one. If the pattern fails, the fallback strips only the
    // start.
    static const std::regex space(R"((^\s+)|(\s+$)|(\s+(?=\s)))");
    return std::regex_replace(brand, space, "");
  } catch (const std::regex_error&) {
    size_t start = brand.find_first_not_of(" \t\r\n\f\v");
    return start == std::string::npos ? std::string() : brand.substr(start);
  }
}

std::string MakeFeatureWords(const SystemProfile& p, int vendor) {
  const uint32_t edx = p.featureEdx, ecx = p.featureEcx, ebx7 = p.featureExtendedEbx;
  const uint32_t xedx = p.amdFeatureEdx, xecx = p.amdFeatureEcx;
  std::string words;
  // Every word ends with a space, so the list can grow without separators.
  if (Bit(edx, 0)) words += "FPU ";
  if (Bit(edx, 4)) words += "TimeStamp ";
  if (vendor == kAmd && Bit(xedx, 22)) words += "MMX(AMD) ";
  else if (Bit(edx, 23)) words += "MMX ";
  // Only the first match of this chain is named: a processor with SSE4.2 is not listed with SSSE3
  // or SSE2 as well. AVX2 hides AVX in the same way below.
  if (Bit(ecx, 20)) words += "SSE4.2 ";
  else if (Bit(ecx, 19)) words += "SSE4.1 ";
  else if (vendor == kAmd && Bit(xecx, 6)) words += "SSE4A ";
  else if (Bit(ecx, 9)) words += "SSSE3 ";
  else if (Bit(ecx, 0)) words += "SSE3 ";
  else if (Bit(edx, 26)) words += "SSE2 ";
  else if (Bit(edx, 25)) words += "SSE ";
  if (Bit(ebx7, 5)) words += "AVX2 ";
  else if (Bit(ecx, 28)) words += "AVX ";
  if (Bit(ecx, 12)) words += "FMA ";
  if (vendor == kAmd && Bit(xecx, 16)) words += "FMA4 ";
  // The same 64-bit flag, bit 29, gets its name from the vendor: "Intel64" here, "AMD64" or
  // "x86-64" further down.
  if (vendor == kIntel && Bit(xedx, 29)) words += "Intel64 ";
  if (vendor == kAmd) {
    if (Bit(xedx, 30)) words += "3DNow!(Ex) ";
    else if (Bit(xedx, 31)) words += "3DNow! ";
  }
  if (vendor == kAmd && Bit(xecx, 8)) words += "3DNowPrefetch ";
  if (vendor == kAmd && Bit(xedx, 29)) words += "AMD64 ";
  else if (vendor != kAmd && vendor != kIntel && Bit(xedx, 29)) words += "x86-64 ";
  return words;
}

// The returned text lives in a per-thread buffer and lasts until the next call on that thread.
// Digits are cut, not rounded, and KB shows none: 1536 bytes give "1KB", while 1610612736 bytes
// reach 1536 MB, then 1 GB with 512 * 100 / 1024 = 50, so "1.50GB". The largest 64-bit size ends
// at 15.99EB, so the value fits an int.
const char* FormatByteSize(uint64_t bytes) {
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  static thread_local char text[64];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%d%s", static_cast<int>(bytes), "byte");
    return text;
  }
  uint64_t value = bytes;
  uint64_t hundredths = 0;
  int unit = -1;
  while (value >= 1024 && unit + 1 < static_cast<int>(std::size(kUnits))) {
    hundredths = (value % 1024) * 100 / 1024;
    value /= 1024;
    ++unit;
  }
  if (unit == 0)
    std::snprintf(text, sizeof text, "%d%s", static_cast<int>(value), kUnits[unit]);
  else
    std::snprintf(text, sizeof text, "%d.%02d%s", static_cast<int>(value), static_cast<int>(hundredths), kUnits[unit]);
  return text;
}

uint64_t GetTotalPhysicalMemory() { return win32::GetTotalPhysicalMemory(); }

const SystemProfile& GetSystemProfile() {
  if (g_profileBuilt) return g_profile;
  // Set before the work starts, so a call made while the profile is being built returns the partly
  // filled one instead of starting again.
  g_profileBuilt = true;
  SystemProfile& p = g_profile;
  p = SystemProfile{};
  uint64_t processMask = 0, systemMask = 0;
  if (win32::GetProcessAffinityMask(&processMask, &systemMask)) {
    uint32_t count = 1;
    // Counts the unbroken run of set bits from bit 0, up to 32: mask 0xFF gives 8. Bit 0 is taken
    // as set, so the count is at least 1.
    for (int bit = 1; bit < 32 && Bit(static_cast<uint32_t>(systemMask), bit); ++bit) ++count;
    p.logicalProcessors = count;
  }
  LogPrintf("\r\n[Information]");
  ProbeProcessor(p);
  NameSystem(p);
  CopyText(p.languageName, sizeof p.languageName, win32::GetUserLanguageName());
  LogPrintf("Language:      %s", p.languageName);
  p.totalPhysicalMemory = GetTotalPhysicalMemory();
  LogPrintf("Memory:        %s", FormatByteSize(p.totalPhysicalMemory));
  ListDrives(p);
  // No DirectX setup library exists here, so the "DirectX:" line is left out.
  return p;
}
