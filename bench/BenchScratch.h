#pragma once
// A folder of the benchmark run's own for what the program writes (the
// loader's warnings go to a log there), made once and removed at exit.

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "foundation/FileKind.h"
#include "platform/win32/Folders.h"

namespace bench {

inline void UseScratchFolder() {
  struct Folder {
    std::filesystem::path path;
    Folder() {
      char tmpl[] = "/tmp/velmo-bench-XXXXXX";
      path = mkdtemp(tmpl);
      setenv("XDG_DOCUMENTS_DIR", path.c_str(), 1);
      win32::SetModuleFileNameOverride((path / "program" / "velmo").string());
      SetupFilePaths("Feldspire\\Velmo");
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static Folder folder;
}

}  // namespace bench
