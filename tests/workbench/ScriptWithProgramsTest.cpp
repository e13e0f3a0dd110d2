// marlune of the build tree with the real forge and comrun beside it: the single
// steps as a user types them, and what they leave behind (the program, the hand-off record).
#include "Process.h"
#include "Tools.h"

#include <gtest/gtest.h>

namespace marlune::workbench {
namespace {

namespace fs = std::filesystem;

class ScriptWithPrograms : public ::testing::Test {
protected:
    ProcessResult marlune(const std::vector<std::string>& arguments, const std::string& input = "") {
        std::vector<std::string> command{builtScript.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ProcessOptions options;
        options.workingDirectory = folder_.path();
        options.input = input;
        // Only the system's folders on PATH: marlune must find its siblings by itself.
        options.environment = {{"XDG_RUNTIME_DIR", folder_.path().string()},
                               {"PATH", "/usr/bin:/bin"}};
        return runProcess(command, options);
    }

    std::string handoff() const { return readFile(folder_.path() / "marlune" / "handoff"); }
    const fs::path& folder() const { return folder_.path(); }

private:
    TemporaryFolder folder_;
};

TEST_F(ScriptWithPrograms, RunCompilesAndRunsAnExample) {
    fs::create_directories(folder() / "my examples");
    fs::copy_file(sourceTree / "examples" / "hello.pas", folder() / "my examples" / "hello.pas");

    const ProcessResult result = marlune({"run", "my examples/hello.pas"});

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, "Hello from Marlune Pascal!\r\n");
    EXPECT_EQ(result.errors, "") << "a compile that succeeds is silent under run";
    EXPECT_TRUE(fs::exists(folder() / "my examples" / "hello.pas.COM"));
}

TEST_F(ScriptWithPrograms, BuildReportsACompileErrorWhereTheEditorWouldShowIt) {
    // x is not declared: error 9, found on line 4 with the scanner just behind the x.
    writeFile(folder() / "broken.pas", "PROGRAM Broken;\r\nBEGIN\r\n  WRITELN('fine');\r\n"
                                       "    x := 1\r\nEND.\r\n");

    const ProcessResult result = marlune({"build", "broken.pas"});

    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.errors.find("  error(s) in program."), std::string::npos) << result.errors;
    // The editor's cursor: the line's 4 leading blanks plus the recorded column 1, less 1, is
    // text column 4, shown as column 5: the x itself.
    EXPECT_NE(result.errors.find("broken.pas:4:5: error 9"), std::string::npos) << result.errors;
    EXPECT_FALSE(fs::exists(folder() / "broken.pas.COM"));
    ASSERT_EQ(handoff().size(), 16u);
    EXPECT_EQ(handoff().substr(0, 7), std::string("\xAC\xDC\x04\x00\x01\x00\x1D", 7));
}

TEST_F(ScriptWithPrograms, RunTimeErrorLeavesItsLineForTheEditor) {
    writeFile(folder() / "divide.pas", "PROGRAM Divide;\r\nVAR\r\n  n: INTEGER;\r\nBEGIN\r\n"
                                       "  n := 0;\r\n  WRITELN(10 / n)\r\nEND.\r\n");

    const ProcessResult result = marlune({"run", "divide.pas"});

    EXPECT_EQ(result.exitCode, 5);
    EXPECT_NE(result.output.find("11:div by 0"), std::string::npos) << result.output;
    EXPECT_NE(result.errors.find("divide.pas:6: run-time error 11"), std::string::npos)
        << result.errors;
    EXPECT_EQ(handoff().substr(0, 8), std::string("\xAC\xDC\x06\x00\x00\x00\x0B\x00", 8));
}

TEST_F(ScriptWithPrograms, RunPassesArgumentsAndRunsInTheSourcesFolder) {
    fs::create_directories(folder() / "work");
    writeFile(folder() / "work" / "note.pas",
              "PROGRAM Note;\r\nVAR\r\n  f: TEXT;\r\nBEGIN\r\n  ASSIGN(f, 'NOTE.TXT');\r\n"
              "  REWRITE(f);\r\n  WRITELN(f, 'written');\r\n  CLOSE(f)\r\nEND.\r\n");

    const ProcessResult result = marlune({"run", "work/note.pas"});

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(readFile(folder() / "work" / "NOTE.TXT"), "written\r\n")
        << "the program's files are beside its source";
    EXPECT_FALSE(fs::exists(folder() / "NOTE.TXT"));
}

} // namespace
} // namespace marlune::workbench

namespace marlune::workbench {
namespace {

// marlune profile: the program runs as under run (its output, its exit code), the profile is
// kept beside the source, and the listing shows the counts beside the lines, plain when
// redirected; a run-time error still gives its listing.
TEST_F(ScriptWithPrograms, ProfileRunsTheProgramAndListsTheCountsBesideTheSource) {
    writeFile(folder() / "loop.pas", "PROGRAM Loop;\r\nVAR i, s: INTEGER;\r\nBEGIN\r\n  s := 0;\r\n"
                                     "  FOR i := 1 TO 10 DO\r\n    s := s + i;\r\n  IF s = 0 THEN\r\n"
                                     "    WRITELN('never');\r\n  WRITELN(s / (s - 55))\r\nEND.\r\n");
    const ProcessResult result = marlune({"profile", "loop.pas"});
    EXPECT_EQ(result.exitCode, 5) << result.errors;
    EXPECT_NE(result.errors.find("loop.pas:9: run-time error 11"), std::string::npos) << result.errors;
    EXPECT_TRUE(fs::exists(folder() / "loop.pas.profile.csv"));
    const std::string& listing = result.output;
    EXPECT_EQ(listing.find('\x1B'), std::string::npos) << "plain when redirected";
    auto lineOf = [&listing](const std::string& text) {
        const std::size_t at = listing.find(text);
        if (at == std::string::npos) {
            return std::string("(missing)");
        }
        const std::size_t start = listing.rfind('\n', at) + 1;
        return listing.substr(start, listing.find('\n', at) - start);
    };
    EXPECT_EQ(lineOf("s := s + i;").substr(0, 5), "   10") << listing;
    EXPECT_EQ(lineOf("WRITELN('never');").substr(0, 5), "#####") << listing;
    EXPECT_EQ(lineOf("WRITELN(s / (s - 55))").substr(0, 5), "    1") << listing;
}

} // namespace
} // namespace marlune::workbench
