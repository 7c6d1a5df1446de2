/*
 * Exercises the registry functions against a text file in a temporary folder, checking results
 * both through the API and in the bytes of the file. The store is state shared by the whole
 * process, so a test chooses its file with `RegSetStoreFile` before it opens a key. Choosing the
 * same file again makes the store read it anew, which is how the tests tell what was saved from
 * what was only in memory. Two tests pass their own writer function instead, to count the saves or
 * make them fail.
 */
#include "platform/win32/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/CodePage.h"
#include "tests/testkit/Sandbox.h"

namespace fs = std::filesystem;
using namespace win32;

namespace {

// A fresh store file in its own folder for every test.
fs::path UseFreshStore() {
  // Only the outer folder is made here. The `store` folder inside it is left for the store to
  // create when it first saves.
  fs::path file = testkit::MakeTempFolder("reg") / "store" / "registry.txt";
  RegSetStoreFile(file.string());
  return file;
}

// Setting the same path again discards what is in memory and parses the file, so later queries
// show what was really saved.
void ReloadStore(const fs::path& file) { RegSetStoreFile(file.string()); }

// Opens the key if it exists and creates it otherwise. The handle is for writing, so tests that
// also query reopen the key with `OpenRead` or ask for `KEY_ALL_ACCESS`.
HKEY Create(const std::string& path) {
  HKEY key = 0;
  uint32_t disposition = 0;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, REG_OPTION_NON_VOLATILE, KEY_WRITE, &key, &disposition),
            ERROR_SUCCESS);
  return key;
}

// Unlike `Create`, this never makes the key, so a missing one fails the test.
HKEY OpenRead(const std::string& path) {
  HKEY key = 0;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key), ERROR_SUCCESS) << path;
  return key;
}

// Asks twice: first without a buffer to learn the size, then with a buffer of just that size. Any
// failure of the first call gives "<absent>", not only a missing value. The data come back raw, so
// a text value keeps its closing zero.
std::string Query(HKEY key, const char* name, uint32_t* type = nullptr) {
  uint32_t size = 0;
  if (RegQueryValueEx(key, name, type, nullptr, &size) != ERROR_SUCCESS) return "<absent>";
  std::string data(size, '\0');
  EXPECT_EQ(RegQueryValueEx(key, name, type, data.data(), &size), ERROR_SUCCESS);
  return data;
}

// The registry functions take names as code page 932 bytes, while this source is UTF-8, so the
// name has to be converted first.
std::string sjis_name() { return win32::Utf8ToAnsi("源ノ角ゴシック Bold"); }

struct TypedValue {
  std::string name;  // code page 932
  uint32_t type;
  std::string data;
};

TEST(Win32Registry, TypedValuesRoundTripThroughTheStoreFile) {
  fs::path file = UseFreshStore();
  // Lengths are given explicitly where the data hold zero bytes, since a string built from a bare
  // literal would stop at the first one. The odd entries matter most: a DWORD of two bytes, text
  // with a zero inside and a value with no name must all come back byte for byte.
  const std::vector<TypedValue> values = {
      {"ScreenWidth", REG_DWORD, std::string("\x00\x04\x00\x00", 4)},
      {"WndColorHSV", REG_BINARY, std::string("\x00\x00\x00\x00\x00\x00\x00\x00\xff\x00\x00\x00\xc8\x00\x00\x00", 16)},
      {"Empty", REG_BINARY, ""},
      {"Name", REG_SZ, std::string("a \"quoted\" \\ text\r\n", 20) + '\0'},
      {sjis_name(), REG_SZ, win32::Utf8ToAnsi("源ノ角ゴシック") + '\0'},
      {"BadBytes", REG_SZ, std::string("\x82\xff\x81", 3) + '\0'},  // not valid code page 932
      {"Short", REG_DWORD, std::string("\x01\x02", 2)},               // a DWORD of the wrong size
      {"Multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
      {"Text with zero", REG_SZ, std::string("ab\0cd\0", 6)},
      {"", REG_SZ, std::string("default\0", 8)},
  };
  HKEY key = Create("Software\\Feldspire\\Velmo\\main");
  for (const auto& v : values)
    ASSERT_EQ(RegSetValueEx(key, v.name.c_str(), v.type, v.data.data(), static_cast<uint32_t>(v.data.size())),
              ERROR_SUCCESS)
        << v.name;
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // The file is text a person can read.
  std::string text = testkit::ReadBytes(file);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Feldspire\\Velmo\\main]\n"), std::string::npos) << text;
  // A DWORD is kept low byte first, so the bytes 00 04 00 00 are written as the number 00000400,
  // which is 1024.
  EXPECT_NE(text.find("\"ScreenWidth\"=dword:00000400\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"WndColorHSV\"=hex:00,00,00,00,00,00,00,00,ff,00,00,00,c8,00,00,00\n"), std::string::npos);
  // The file holds UTF-8, so both the name and the text are converted from code page 932 on the
  // way out.
  EXPECT_NE(text.find("\"源ノ角ゴシック Bold\"=\"源ノ角ゴシック\"\n"), std::string::npos) << text;
  // Bytes that have no meaning in the code page can't be written as UTF-8, so each becomes an
  // escape that reading turns back into the same byte.
  EXPECT_NE(text.find("\"BadBytes\"=\"\\x82\\xff\\x81\"\n"), std::string::npos) << text;
  // The value with the empty name is written as @, without quotes.
  EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos) << text;

  ReloadStore(file);
  EXPECT_EQ(RegStoreProblems().unreadableLines, 0);
  key = OpenRead("software\\FELDSPIRE\\velmo\\Main");  // keys and names ignore letter case
  for (const auto& v : values) {
    // The type is compared as well as the data, because the two-byte DWORD must come back as a
    // DWORD and not as plain binary.
    uint32_t type = 0;
    EXPECT_EQ(Query(key, v.name.c_str(), &type), v.data) << v.name;
    EXPECT_EQ(type, v.type) << v.name;
  }
  EXPECT_EQ(Query(key, "screenwidth"), std::string("\x00\x04\x00\x00", 4));
  RegCloseKey(key);
}

TEST(Win32Registry, QueryFollowsTheWin32Rules) {
  UseFreshStore();
  HKEY key = Create("Software\\Feldspire\\Velmo\\custom");
  const char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(RegSetValueEx(key, "KeyCustom", REG_BINARY, data, 8), ERROR_SUCCESS);
  RegCloseKey(key);

  key = OpenRead("Software\\Feldspire\\Velmo\\custom");
  char small[4] = {};
  uint32_t size = sizeof small;
  // Eight bytes don't fit into four, so the call fails but sets the size to 8, which tells the
  // caller how large a buffer to bring.
  EXPECT_EQ(RegQueryValueEx(key, "KeyCustom", nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A key opened for reading refuses writes.
  EXPECT_EQ(RegSetValueEx(key, "X", REG_DWORD, data, 4), ERROR_ACCESS_DENIED);
  // The value exists, so the refusal comes from the rights the handle was opened with.
  EXPECT_EQ(RegDeleteValue(key, "KeyCustom"), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  // The first close ended the handle, so a second close of the same one is an error.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

  // A key above a stored one exists; a missing one does not.
  HKEY parent = 0;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Feldspire", 0, KEY_READ, &parent), ERROR_SUCCESS);
  RegCloseKey(parent);
  HKEY missing = 0;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Feldspire\\Velmo\\voice", 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);
  // "Velm" is only the beginning of the stored name "Velmo". Looking up a parent key must compare
  // whole path parts, or this would be found.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Feldspire\\Velm", 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);

  // A created key with no values stays in the store.
  uint32_t disposition = 0;
  HKEY voice = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Feldspire\\Velmo\\voice", 0, KEY_ALL_ACCESS, &voice,
                           &disposition),
            ERROR_SUCCESS);
  // The failed open above showed that the key was absent, so creating it must report a new key.
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(RegDeleteValue(voice, "nothing"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(voice);
  // The key has no values, so it survives the reload only if its own line is written to the file.
  ReloadStore(RegGetStoreFile());
  voice = OpenRead("Software\\Feldspire\\Velmo\\voice");
  EXPECT_NE(voice, 0);
  RegCloseKey(voice);
}

TEST(Win32Registry, DeletedValuesAreGoneFromTheFile) {
  fs::path file = UseFreshStore();
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\M\\P\\main", 0, KEY_ALL_ACCESS, &key, nullptr),
            ERROR_SUCCESS);
  uint32_t one = 1;
  RegSetValueEx(key, "A", REG_DWORD, &one, 4);
  RegSetValueEx(key, "B", REG_DWORD, &one, 4);
  // The value was stored as "A" and is deleted as "a", since letter case doesn't count in names.
  EXPECT_EQ(RegDeleteValue(key, "a"), ERROR_SUCCESS);
  RegCloseKey(key);
  std::string text = testkit::ReadBytes(file);
  EXPECT_EQ(text.find("\"A\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"B\"=dword:00000001"), std::string::npos) << text;
}

TEST(Win32Registry, DamagedLinesCountAsAbsentAndAreKeptAsComments) {
  fs::path file = testkit::MakeTempFolder("regbad") / "registry.txt";
  // The lines mix both kinds of line ending and start with a byte order mark, and neither may stop
  // the good lines from being read. A number takes at most eight hex digits, so the nine of
  // "TooLong" are refused. The type in `hex(4)` makes "Good2" a DWORD given as bytes.
  testkit::WriteBytes(file,
                      "\xEF\xBB\xBF"
                      "\"Orphan\"=dword:1\n"                                   // 1: before any key
                      "[HKEY_CURRENT_USER\\Software\\M\\P\\main]\r\n"          // 2
                      "\"Good\"=dword:0000002a\r\n"                            // 3
                      "\"BadNumber\"=dword:xyz\n"                              // 4
                      "\"TooLong\"=dword:123456789\n"                          // 5
                      "\"OddHex\"=hex:0,1\n"                                   // 6
                      "\"Unclosed=\"text\n"                                    // 7
                      "garbage\n"                                              // 8
                      "\"Text\"=\"ok\"\n"                                      // 9
                      "[HKEY_LOCAL_MACHINE\\Software]\n"                       // 10: another root
                      "\"Under\"=dword:00000001\n"                             // 11: under that root
                      "[HKEY_CURRENT_USER\\Software\\M\\P\\main]\n"            // 12
                      "\"Good2\"=hex(4):01,00,00,00\n");                       // 13
  RegSetStoreFile(file.string());
  RegistryProblems problems = RegStoreProblems();
  EXPECT_FALSE(problems.unreadableFile);
  EXPECT_EQ(problems.unreadableLines, 8);
  EXPECT_EQ(problems.firstLine, 1);

  HKEY key = OpenRead("Software\\M\\P\\main");
  EXPECT_EQ(Query(key, "Good"), std::string("\x2a\0\0\0", 4));
  EXPECT_EQ(Query(key, "Good2"), std::string("\x01\0\0\0", 4));
  // The file shows two letters, but reading adds the closing zero, so the value has three bytes.
  EXPECT_EQ(Query(key, "Text"), std::string("ok\0", 3));
  for (const char* name : {"Orphan", "BadNumber", "TooLong", "OddHex", "Under"})
    EXPECT_EQ(Query(key, name), "<absent>") << name;
  RegCloseKey(key);

  // Writing keeps what could not be read as comments, so a hand edit is not lost.
  key = Create("Software\\M\\P\\main");
  uint32_t v = 7;
  ASSERT_EQ(RegSetValueEx(key, "New", REG_DWORD, &v, 4), ERROR_SUCCESS);
  RegCloseKey(key);
  std::string text = testkit::ReadBytes(file);
  EXPECT_NE(text.find("; unreadable: \"BadNumber\"=dword:xyz\n"), std::string::npos) << text;
  EXPECT_NE(text.find("; unreadable: garbage\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"New\"=dword:00000007\n"), std::string::npos) << text;
  ReloadStore(file);
  // The kept lines are comments now, so reading the file again doesn't count them as damaged.
  EXPECT_EQ(RegStoreProblems().unreadableLines, 0);
}

TEST(Win32Registry, AFolderInPlaceOfTheFileIsReportedAndNothingIsRead) {
  fs::path dir = testkit::MakeTempFolder("regdir") / "registry.txt";
  fs::create_directories(dir);
  RegSetStoreFile(dir.string());
  EXPECT_TRUE(RegStoreProblems().unreadableFile);
  HKEY key = 0;
  // With nothing readable the store acts as empty, so even the top key is not found.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // Writes fail instead of pretending to be kept.
  HKEY created = 0;
  EXPECT_NE(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\M", 0, KEY_WRITE, &created, nullptr), ERROR_SUCCESS);
}

TEST(Win32Registry, AGivenWriterReceivesTheWholeFile) {
  fs::path file = testkit::MakeTempFolder("regw") / "registry.txt";
  std::vector<std::string> writes;
  // The writer takes the place of the store's own saving and returns whether the bytes were kept.
  // They arrive as a view, so they are copied into `writes` to outlast the call.
  RegSetStoreFile(file.string(), [&](const std::string& path, std::string_view bytes) {
    EXPECT_EQ(path, file.string());
    writes.emplace_back(bytes);
    return true;
  });
  HKEY key = Create("Software\\M\\P");
  uint32_t v = 1;
  RegSetValueEx(key, "V", REG_DWORD, &v, 4);
  RegCloseKey(key);
  // Creating the key and setting the value save once each, and closing the key saves nothing more.
  ASSERT_EQ(writes.size(), 2u);  // the new key, then the value
  EXPECT_NE(writes[1].find("[HKEY_CURRENT_USER\\Software\\M\\P]\n\"V\"=dword:00000001\n"), std::string::npos)
      << writes[1];
  // The writer refers to this test's local variables, so the store is replaced before they go out
  // of scope.
  RegSetStoreFile("");
}

TEST(Win32Registry, AWriteThatCannotBeSavedLeavesTheStoreAsItWas) {
  fs::path file = testkit::MakeTempFolder("regfail") / "registry.txt";
  bool diskFull = false;
  // Flipping `diskFull` makes the saves fail or succeed while the same keys stay open.
  RegSetStoreFile(file.string(), [&](const std::string&, std::string_view) { return !diskFull; });
  auto open = [](const char* path) {
    HKEY key = 0;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS) << path;
    return key;
  };
  HKEY key = open("Software\\M\\P\\main");
  HKEY parent = open("Software\\M");  // exists only as a folder of "main"
  const uint32_t one = 1, two = 2;
  ASSERT_EQ(RegSetValueEx(key, "Kept", REG_DWORD, &one, 4), ERROR_SUCCESS);
  // Covers an overwritten value, an added one and one added to the parent key, each of which has
  // to be undone in memory in its own way.
  auto expectUnchanged = [&] {
    EXPECT_EQ(Query(key, "Kept"), std::string("\x01\0\0\0", 4));
    EXPECT_EQ(Query(key, "New"), "<absent>");
    EXPECT_EQ(Query(parent, "Top"), "<absent>");
  };

  diskFull = true;
  // Every call must report the failed save and take back its change: "Kept" stays 1 instead of
  // becoming 2, and deleting it leaves it in place.
  EXPECT_EQ(RegSetValueEx(key, "Kept", REG_DWORD, &two, 4), ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(RegSetValueEx(key, "New", REG_DWORD, &two, 4), ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(RegDeleteValue(key, "Kept"), ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(RegSetValueEx(parent, "Top", REG_DWORD, &two, 4), ERROR_REGISTRY_IO_FAILED);
  expectUnchanged();

  // The next write that succeeds carries nothing of the failed ones.
  diskFull = false;
  // A save writes the whole store, so a change left over from a failed call would go out with this
  // one.
  ASSERT_EQ(RegSetValueEx(key, "Other", REG_DWORD, &one, 4), ERROR_SUCCESS);
  expectUnchanged();
  RegCloseKey(key);
  RegCloseKey(parent);
  // As the writer reads `diskFull` by reference, it must not stay in use after the test returns.
  RegSetStoreFile("");
}

TEST(Win32Registry, ConfigFolderFollowsXdgConfigHome) {
  // The test sets nothing up itself, so it relies on the sandbox having made its `config` folder
  // the configuration home beforehand.
  EXPECT_EQ(GetConfigFolder(), (testkit::SandboxRoot() / "config").string());
}

}  // namespace
