// The example programs, compiled by forge and run by comrun as a user runs them, against their
// expected output (examples/NAME.out, with the input examples/NAME.in where there is one).
#include "Process.h"
#include "Tools.h"

#include <gtest/gtest.h>

namespace marlune::workbench {
namespace {

namespace fs = std::filesystem;

const fs::path examples = sourceTree / "examples";

// Compiles examples/NAME.pas into FOLDER/NAME.pas.COM and runs it there; returns the run.
ProcessResult compileAndRun(const std::string& name, const fs::path& folder) {
    const fs::path source = folder / (name + ".pas");
    fs::copy_file(examples / (name + ".pas"), source);
    ProcessOptions compile;
    compile.workingDirectory = folder;
    // The source goes to forge on standard input and the compiled program comes back on standard
    // output, so the .COM file is written here.
    compile.input = readFile(source);
    compile.environment = {{"XDG_RUNTIME_DIR", folder.string()}};
    const ProcessResult compiled = runProcess({forgeProgram.string()}, compile);
    // ASSERT_EQ needs a function returning void, so a failed compile is recorded here and the run
    // still goes ahead.
    EXPECT_EQ(compiled.exitCode, 0) << name << ":\n" << compiled.errors;
    writeFile(folder / (name + ".pas.COM"), compiled.output);

    ProcessOptions run;
    run.workingDirectory = folder;
    run.environment = {{"XDG_RUNTIME_DIR", folder.string()}};
    if (fs::exists(examples / (name + ".in"))) {
        run.input = readFile(examples / (name + ".in"));
    }
    // The path is relative to the working directory, which is also where the file copy test looks
    // for the files its program leaves.
    return runProcess({comrunProgram.string(), "./" + name + ".pas.COM"}, run);
}

// The parameter is the bare example name, from which the .pas, .in and .out paths are built.
class ExampleTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ExampleTest, WritesItsExpectedOutput) {
    const std::string name = GetParam();
    TemporaryFolder folder;

    const ProcessResult result = compileAndRun(name, folder.path());

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_FALSE(result.timedOut);
    // Compared as read, with no line end conversion, so the .out file must hold the exact line
    // ends the program writes.
    EXPECT_EQ(result.output, readFile(examples / (name + ".out")));
}

// Each name is also used as the test's name, so it may hold only letters, digits and underscores.
// An example added here needs its .out file.
INSTANTIATE_TEST_SUITE_P(Examples, ExampleTest,
                         ::testing::Values("hello", "sieve", "strings", "menu", "filecopy", "tune"),
                         [](const auto& info) { return info.param; });

TEST(Examples, FileCopyLeavesTheFileAndAnExactCopy) {
    TemporaryFolder folder;

    const ProcessResult result = compileAndRun("filecopy", folder.path());

    // The files are worth reading only after a clean exit, so a failure stops the test here.
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    // The comparison covers whole files: padding or an end-of-file byte after the last CR LF would
    // fail it.
    const std::string poem = "Some say the world will end in fire,\r\n"
                             "Some say in ice.\r\n"
                             "\r\n"
                             "From what I've tasted of desire\r\n";
    EXPECT_EQ(readFile(folder.path() / "POEM.TXT"), poem);
    EXPECT_EQ(readFile(folder.path() / "COPY.TXT"), poem);
}

} // namespace
} // namespace marlune::workbench
