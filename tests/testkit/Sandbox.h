#pragma once
// Every test binary runs inside a sandbox folder of its own: HOME, the
// documents, config and temporary folders point into it, and the program
// folder is a folder inside it, so no test touches the real user's files.

#include <filesystem>
#include <string>
#include <vector>

namespace testkit {

/// The sandbox root of this test binary.
const std::filesystem::path& SandboxRoot();
/// The program folder the file kinds resolve against.
std::filesystem::path ProgramFolder();
/// The documents folder.
std::filesystem::path DocumentsFolder();
/// The write folder: documents + Feldspire/Velmo.
std::filesystem::path WriteFolder();

/// A fresh empty folder inside the sandbox.
std::filesystem::path MakeTempFolder(const std::string& hint = "t");

/// Writes bytes to a file, creating its folders.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
/// Reads a whole file ("" when missing).
std::string ReadBytes(const std::filesystem::path& path);

/// The project's source folder (for tests/data and shared test data).
std::filesystem::path SourceDir();

/// The sample's pack as the build made it.
std::filesystem::path SamplePak();

/// Files made by other tools (X files, SpriteStudio projects): tests/data.
std::filesystem::path ExternalTestData();

/// Empties the program folder (packs and loose files of earlier tests).
void ClearProgramFolder();

/// Copies the sample's loose pictures and scripts into the program folder, with the data the story reaches
/// without a battle: the staff roll and the title's tables (a title without them cannot be shown).
void CopySampleStoryFiles();

}  // namespace testkit
