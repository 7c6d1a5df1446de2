/*
 * Gives a test process its own folder tree and points the environment at it. InitSandbox sets
 * g_root, which the folder functions build their paths from, so it must run before them;
 * RemoveSandbox deletes the tree and puts TMPDIR back. A child process that finds
 * VELMO_TEST_SANDBOX set joins its parent's tree instead of making one.
 */
#include "tests/testkit/Sandbox.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "foundation/FileKind.h"
#include "platform/win32/Folders.h"

namespace testkit {

namespace fs = std::filesystem;

namespace {
fs::path g_root;
// A child of a test (see ChildProcess.h) works in its parent's sandbox, which the parent removes.
bool g_borrowed = false;

// TMPDIR as the process found it: the sandbox points TMPDIR inside itself,
// so a second sandbox (a benchmark's next repetition) must not be made in
// the removed first one.
const std::optional<std::string>& OuterTmpDir() {
  // Captured once, on the first call. InitSandbox makes that call before it changes TMPDIR; a
  // later first call would record the sandbox's own folder.
  static const std::optional<std::string> outer = [] {
    const char* v = std::getenv("TMPDIR");
    return v ? std::optional<std::string>(v) : std::nullopt;
  }();
  return outer;
}

void RestoreOuterTmpDir() {
  if (OuterTmpDir())
    ::setenv("TMPDIR", OuterTmpDir()->c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}
}  // namespace

void InitSandbox() {
  RestoreOuterTmpDir();
  if (const char* parent = std::getenv("VELMO_TEST_SANDBOX")) {
    g_root = parent;
    g_borrowed = true;
  } else {
    auto base = fs::temp_directory_path();
    std::string tmpl = (base / "velmo-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy. If it fails,
    // a fixed folder name is used.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    char* made = ::mkdtemp(buf.data());
    g_root = made ? fs::path(made) : base / "velmo-test";
  }
  fs::create_directories(g_root / "home/Documents");
  fs::create_directories(g_root / "config");
  fs::create_directories(g_root / "tmp");
  fs::create_directories(g_root / "program");
  ::setenv("HOME", (g_root / "home").c_str(), 1);
  ::setenv("XDG_DOCUMENTS_DIR", (g_root / "home/Documents").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
  ::setenv("TMPDIR", (g_root / "tmp").c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  // The program folder counts as the place of the running executable. The path given to
  // SetupFilePaths has the same two levels as WriteFolder, so change them together.
  win32::SetModuleFileNameOverride((g_root / "program" / "velmo").string());
  SetupFilePaths("Feldspire\\Velmo");
}

void RemoveSandbox() {
  std::error_code ec;
  // A borrowed root is left to the parent, and VELMO_KEEP_SANDBOX keeps the tree whatever its
  // value. The error code stops a failed removal from throwing.
  if (!g_root.empty() && !g_borrowed && !std::getenv("VELMO_KEEP_SANDBOX")) fs::remove_all(g_root, ec);
  RestoreOuterTmpDir();
}

const fs::path& SandboxRoot() { return g_root; }
fs::path ProgramFolder() { return g_root / "program"; }
fs::path DocumentsFolder() { return g_root / "home/Documents"; }
fs::path WriteFolder() { return DocumentsFolder() / "Feldspire" / "Velmo"; }

fs::path MakeTempFolder(const std::string& hint) {
  // One counter serves all hints, so "a" and then "b" give "a1" and "b2". The child part is fixed
  // on the first call, which must therefore come after InitSandbox.
  static int counter = 0;
  // A child's folders are named apart from its parent's, which it must not empty.
  static const std::string child = g_borrowed ? "-child" + std::to_string(::getpid()) + "-" : "";
  fs::path p = g_root / "tmp" / (hint + child + std::to_string(++counter));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file and an empty one give the same result.
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path SourceDir() { return fs::path(VELMO_SOURCE_DIR); }

fs::path SamplePak() { return fs::path(VELMO_SAMPLE_PAK); }

fs::path ExternalTestData() { return SourceDir() / "tests" / "data"; }

void ClearProgramFolder() {
  // With the error code, a missing program folder gives an empty loop instead of an exception.
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(ProgramFolder(), ec)) fs::remove_all(entry.path(), ec);
}

void CopySampleStoryFiles() {
  const fs::path sample = SourceDir() / "sample";
  for (const char* folder : {"bmp", "script"})
    fs::copy(sample / folder, ProgramFolder() / folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::create_directories(ProgramFolder() / "data");
  for (const auto& entry : fs::directory_iterator(sample / "data")) {
    const std::string file = entry.path().filename().string();
    // rfind with position 0 matches only at the start, so this is a prefix test.
    if (file == "staffroll.dat" || file.rfind("Title", 0) == 0)
      fs::copy_file(entry.path(), ProgramFolder() / "data" / file, fs::copy_options::overwrite_existing);
  }
}

}  // namespace testkit
