/*
 * Checks the text and numbers with which the program describes the machine and itself. Helpers for
 * byte sizes, processor names and feature words are tested with fixed inputs and so give the same
 * results on any machine. The full system profile depends on the real hardware, so its log section
 * is matched line by line against patterns. The last test compares the version functions with the
 * constants they are built from.
 */
#include "foundation/SystemProfile.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "foundation/ProgramVersion.h"
#include "foundation/StringCast.h"
#include "foundation/VersionInfo.h"
#include "tests/testkit/LogCapture.h"

namespace {

TEST(SystemProfile, FormatByteSize) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  const uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024, EiB = TiB * 1024 * 1024;
  // Fractions are cut off, not rounded. One byte below a gigabyte stays 1023.99MB, and the tenth
  // of an exabyte in the 15.09EB case, itself cut to whole bytes, falls just short of 0.10 and
  // shows as 09.
  const Case cases[] = {
      {0, "0byte"},
      {1023, "1023byte"},
      {1024, "1KB"},
      {1536, "1KB"},  // kilobytes carry no hundredths
      {1023 * KiB + 1023, "1023KB"},
      {MiB, "1.00MB"},
      {MiB + MiB / 4, "1.25MB"},
      {3 * GiB + GiB / 2, "3.50GB"},
      {GiB - 1, "1023.99MB"},
      {2 * TiB + 1, "2.00TB"},
      {15 * EiB + EiB / 10, "15.09EB"},
      {UINT64_MAX, "15.99EB"},
  };
  for (const auto& c : cases) EXPECT_STREQ(FormatByteSize(c.bytes), c.text) << c.bytes;
}

TEST(SystemProfile, ProcessorsWithoutBrandStringAreNamedFromTheTables) {
  struct Case {
    const char* vendorId;
    uint32_t type, family, model, brandIndex;
    std::string name;
  };
  // With brand index 0 the family and model choose the name. Any other index is used instead of
  // them, even if it is unknown: family 6, model 9 is a Xeon with index 0, a Pentium4 with 8 and
  // an unknown processor with 5.
  const Case cases[] = {
      {"GenuineIntel", 0, 6, 9, 0, sjis("Intel PentiumⅢ Xeon Processor")},
      {"GenuineIntel", 1, 5, 2, 0, "Intel Pentium OverDrive Processor"},
      {"GenuineIntel", 0, 6, 9, 8, "Intel Pentium4 Processor"},  // the brand index wins
      {"GenuineIntel", 0, 6, 9, 5, "Intel  Unknown Processor (Type:00 Family:6, Model:9)"},
      {"AuthenticAMD", 2, 6, 4, 0, "AMD Athlon Dual Processor"},
      {"GenuineIntel", 0, 7, 1, 0, "Intel  Unknown Processor (Type:00 Family:7, Model:1)"},
      {"SomeNewMaker", 3, 0, 0, 0, "Unknown Unknown ??? Processor"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NameProcessorWithoutBrand(FindCpuVendor(c.vendorId), c.type, c.family, c.model, c.brandIndex), c.name)
        << c.vendorId << " " << c.family << "/" << c.model;
  // The vendor is found by its exact 12 characters, trailing space and case included. 11 is the
  // answer for an id that matches no entry.
  EXPECT_EQ(FindCpuVendor("VIA VIA VIA "), 10);
  EXPECT_EQ(FindCpuVendor("genuineintel"), 11);
}

TEST(SystemProfile, BrandStringWhiteSpaceIsCleaned) {
  EXPECT_EQ(CleanProcessorName("       Intel(R) Core(TM)  i7-8700 CPU @ 3.20GHz  "),
            "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
  EXPECT_EQ(CleanProcessorName(" \t "), "");
  EXPECT_EQ(CleanProcessorName("a \tb"), "a\tb");  // a run keeps its last character
}

// Words come out in a fixed order, each followed by a space, the last one too. Of the SSE levels
// only the highest is named: the first case also sets the SSE2 bit, yet shows just SSE4.1. The
// vendor picks the word for 64-bit support (Intel64, AMD64 or x86-64) and whether 3DNow! is named,
// which vendor 10 does not get although its bit is set.
TEST(SystemProfile, FeatureWords) {
  struct Case {
    uint32_t edx, ecx, ebx7, xedx, xecx;
    int vendor;
    std::string words;
  };
  const Case cases[] = {
      {1u << 0 | 1u << 4 | 1u << 23 | 1u << 26, 1u << 19 | 1u << 28 | 1u << 12, 0, 1u << 29, 0, 0,
       "FPU TimeStamp MMX SSE4.1 AVX FMA Intel64 "},
      {1u << 23, 1u << 20, 1u << 5, 1u << 22 | 1u << 30 | 1u << 29, 1u << 6 | 1u << 16 | 1u << 8, 1,
       "MMX(AMD) SSE4.2 AVX2 FMA4 3DNow!(Ex) 3DNowPrefetch AMD64 "},
      {1u << 25, 0, 0, 1u << 31, 1u << 6, 1, "SSE4A 3DNow! "},
      {1u << 25, 0, 0, 1u << 31 | 1u << 29, 0, 10, "SSE x86-64 "},
      {0, 0, 0, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SystemProfile p;
    p.featureEdx = c.edx;
    p.featureEcx = c.ecx;
    p.featureExtendedEbx = c.ebx7;
    p.amdFeatureEdx = c.xedx;
    p.amdFeatureEcx = c.xecx;
    EXPECT_EQ(MakeFeatureWords(p, c.vendor), c.words);
  }
}

TEST(SystemProfile, TheInformationSectionKeepsItsLabelsAndOrder) {
  testkit::ResetLog();
  // This must be the first call in the process, because the section is logged only once; an
  // earlier call would leave the log empty here.
  const SystemProfile& p = GetSystemProfile();
  std::string log = testkit::LogText();
  ASSERT_EQ(log.rfind("\r\n[Information]\r\n", 0), 0u) << log;
  std::vector<std::string> lines;
  // Starts at 2 to skip the line break in front of the heading, which makes the heading lines[0].
  for (size_t pos = 2; pos < log.size();) {
    size_t end = log.find("\r\n", pos);
    lines.push_back(log.substr(pos, end - pos));
    pos = end + 2;
  }
  // Each line starts with the next expected label; optional lines may be missing.
  struct Label {
    const char* pattern;
    bool optional;
  };
  const Label labels[] = {
      {R"(CPU Vendor:    .+)", true},
      {R"(CPU Feature:   ([A-Za-z0-9.!()\-]+ )*)", true},
      {R"(CPU ID:        Type:[0-9a-f]{2} Family:[0-9a-f]{2} Model:[0-9a-f]{2} Stepping:[0-9a-f]{2})", true},
      {R"(CPU Detected:  .+)", true},
      {R"(CPU Frequency: \d+\.\d\d[GM]Hz)", true},
      {R"(CPU Number of  Physical cores:     \d+)", true},
      {R"((CPU Number of |              ) Logical threads:    \d+)", true},
      {R"((CPU Number of |              ) Logical processors: \d+)", true},
      {R"(OS:            .+)", false},
      {R"(Language:      .+)", false},
      {R"(Memory:        \d+(\.\d\d)?(byte|KB|MB|GB|TB|PB|EB))", false},
      {R"(Drive List:    C: (HDD \S+\(free: \S+\)|RAM Drive|Remote Drive|ODD|Unknown Drive), OS(, Temporary)?)", false},
  };
  size_t at = 1;  // lines[0] is "[Information]"
  // Labels and lines are walked side by side. A match moves on to the next line; a label that does
  // not match must be optional and leaves the line for the next label. A line out of order
  // therefore stays unmatched and fails here or in the loop below.
  for (const auto& label : labels) {
    if (at < lines.size() && std::regex_match(lines[at], std::regex(label.pattern))) {
      ++at;
      continue;
    }
    EXPECT_TRUE(label.optional) << label.pattern << " missing at line " << at << ":\n" << log;
  }
  // What is left can only be further drives, indented by 15 spaces to stand under the entry for C.
  for (; at < lines.size(); ++at)
    EXPECT_TRUE(std::regex_match(lines[at], std::regex(R"(               [D-Z]: .+)"))) << lines[at];
  EXPECT_EQ(p.size, sizeof(SystemProfile));
  EXPECT_EQ(p.windowsFlags, 0x1Fu);
  // Drives are indexed by letter from A, so 2 is C.
  EXPECT_TRUE(p.drives[2].present);
  EXPECT_GT(p.totalPhysicalMemory, 0u);
#if defined(__x86_64__)
  // The patterns treat the vendor line as optional, but on x86-64 it has to be there.
  EXPECT_NE(log.find("CPU Vendor:    "), std::string::npos);
  EXPECT_NE(p.processorName[0], '\0');
#endif

  // A second call writes nothing and returns the same record.
  testkit::ResetLog();
  EXPECT_EQ(&GetSystemProfile(), &p);
  EXPECT_EQ(testkit::LogText(), "");
}

TEST(ProgramVersion, NumbersCaptionAndAboutText) {
  const ProgramVersion* v = GetProgramVersion();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->major(), velmo::kVersionMajor);
  EXPECT_EQ(v->minor(), velmo::kVersionMinor);
  EXPECT_EQ(v->revision(), velmo::kVersionRevision);
  // The minor version and revision share the low byte, capped at 255 so that they cannot spill
  // into the major version: 2.3 with revision 4 gives 2 * 256 + 34 = 0x0222. The version word has
  // more room and gives 0x02030004.
  EXPECT_EQ(GetPackedVersion(), std::min<uint32_t>(velmo::kVersionMajor, 255) << 8 |
                                    std::min<uint32_t>(velmo::kVersionMinor * 10 + velmo::kVersionRevision, 255));
  EXPECT_EQ(GetVersionWord(), static_cast<uint32_t>(velmo::kVersionMajor) << 24 |
                                  static_cast<uint32_t>(velmo::kVersionMinor) << 16 | velmo::kVersionRevision);
  EXPECT_STREQ(GetProductCaption(), velmo::kFileDescription);
  char head[64];
  std::snprintf(head, sizeof head, "%s Ver.%d.%02d", velmo::kFileDescription, velmo::kVersionMajor,
                velmo::kVersionMinor);
  // The revision follows the two-digit minor version as a letter, so 2.3 with revision 1 reads
  // "Ver.2.03a"; revision 0 adds nothing.
  std::string about = std::string(head) + RevisionLetter(velmo::kVersionRevision) + "\r\nCopyright " +
                      velmo::kLegalCopyright;
  // Each char is widened to one UTF-16 unit, which is a correct conversion for ASCII text only.
  EXPECT_EQ(GetAboutText(), std::u16string(about.begin(), about.end()));
  EXPECT_EQ(RevisionLetter(0), "");
  EXPECT_EQ(RevisionLetter(1), "a");
  EXPECT_EQ(RevisionLetter(3), "c");
}

}  // namespace
