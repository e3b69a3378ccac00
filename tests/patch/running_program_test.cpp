// The program that runs the patch is no file of the patch, whatever it is
// called: a zip viewer or a renamed Setup.exe puts it among the patch's files.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "patch/deployment.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace halvint::test {
namespace {

std::set<std::string> Walked(const std::string& source, const std::string& destination) {
  std::set<std::string> names;
  WalkPatchTree(source.c_str(), destination.c_str(), NativeFiles(),
                [&](const DeploymentEntry& entry) { names.insert(NameOf(entry.from)); });
  return names;
}

TEST(RunningProgram, ItsOwnFileIsPassedOverAndAnotherOfTheSameNameIsNot) {
  const std::string program = RunningProgramPath();
  ASSERT_FALSE(program.empty());
  const std::string folder = program.substr(0, FolderLength(program.c_str()));
  const std::string name = NameOf(program);
  TempDir temp;
  // A companion beside the program, which the walk does take.
  const std::string companion = "companion-" + std::to_string(ProcessId()) + ".txt";
  {
    std::FILE* f = std::fopen((folder + companion).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  std::set<std::string> beside = Walked(folder, temp.path() + "\\");
  std::remove((folder + companion).c_str());
  EXPECT_EQ(beside.count(companion), 1u);
  EXPECT_EQ(beside.count(name), 0u);

  // A file of the same name elsewhere is the patch's own.
  ASSERT_TRUE(temp.MakeDir("patch"));
  ASSERT_TRUE(temp.Write("patch/" + name, "not the program"));
  EXPECT_EQ(Walked(temp.Join("patch") + "\\", temp.path() + "\\"), std::set<std::string>{name});
}

}  // namespace
}  // namespace halvint::test
