// marlune with stand-in programs: which program follows which exit code, the names and folders
// each program is given, the single steps, the notes it keeps beside the hand-off record, and how
// it finds its sibling programs. The real programs are exercised by the example and cycle tests.
#include "Process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace marlune::workbench {
namespace {

namespace fs = std::filesystem;

const fs::path scriptSource = MARLUNE_SCRIPT;

// A workspace: a bin/ folder with a copy of marlune and stand-ins for the programs, a work/
// folder for the sources, and a private runtime folder for the hand-off record. Each stand-in
// appends a line "NAME [ARG]... in [FOLDER]" to the log and takes its exit code from the next
// line "NAME CODE" of the plan; a call the plan does not expect exits with 99.
class Workspace {
public:
    // The folder "my programs" under decoy/ has the same name as the one a later test creates
    // under work/. With CDPATH pointing at decoy/, a plain cd to the relative name would enter the
    // decoy, and the logged folder would no longer be the expected one.
    Workspace() {
        fs::create_directories(bin());
        fs::create_directories(work());
        fs::create_directories(runtime());
        fs::create_directories(root_.path() / "decoy" / "my programs");
        fs::copy_file(scriptSource, bin() / "marlune");
        // The mode is set outright, so the copy can be started whatever permissions the source
        // file carries.
        fs::permissions(bin() / "marlune", fs::perms::owner_all);
        writeFile(plan(), "");
        writeFile(log(), "");
    }

    fs::path bin() const { return root_.path() / "bin"; }
    fs::path work() const { return root_.path() / "work"; }
    fs::path runtime() const { return root_.path() / "runtime"; }
    fs::path plan() const { return root_.path() / "plan"; }
    fs::path log() const { return root_.path() / "log"; }

    // Writes a stand-in for NAME into FOLDER; BODY runs after the plan step, with $code set.
    void addStandIn(const std::string& name, const std::string& body = "",
                    const fs::path& folder = {}) const {
        // An empty folder means bin/, beside the script. Tests of the search on PATH pass another
        // folder, to keep bin/ without that program.
        const fs::path target = (folder.empty() ? bin() : folder) / name;
        std::ostringstream script;
        // The call is logged before the plan is looked at, so an unexpected call shows up too,
        // followed by its "unplanned" line. The step "forge 3" splits at its blank into name
        // "forge" and code "3". The step is removed before the names are compared, so a wrong call
        // uses it up as well. The closing exit passes on the planned code whatever the body's
        // commands returned.
        script << "#!/bin/sh\n"
               << "log='" << log().string() << "'\n"
               << "plan='" << plan().string() << "'\n"
               << "{ printf '%s' '" << name << "'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done;"
               << " printf ' in [%s]\\n' \"$(pwd)\"; } >> \"$log\"\n"
               << "step=$(head -n 1 \"$plan\"); sed -i 1d \"$plan\"\n"
               << "name=${step%% *}; code=${step#* }\n"
               << "if [ \"$name\" != '" << name << "' ]; then echo \"unplanned " << name
               << " (plan: $step)\" >> \"$log\"; exit 99; fi\n"
               << body << "\n"
               << "exit \"$code\"\n";
        // The target has to be executable, since marlune starts it like a real program and the
        // #!/bin/sh line picks its interpreter.
        writeExecutable(target, script.str());
    }

    // The stand-ins store the record as the programs do: forge at a compile error, a program at
    // a run-time error, the debugger after E.
    void addAllStandIns() const {
        // The plan alone decides how quill ends; it stores no record, so a record found after it
        // comes from another step.
        addStandIn("quill");
        addStandIn("forge", "cat; [ \"$code\" != 3 ] || { " + recordBody(3, 4, 35) + "; }");
        addStandIn("comrun", "echo 'the program ran'; [ \"$code\" != 5 ] || { " +
                                 recordBody(7, 0, 11) + "; }");
        addStandIn("lantern", "[ \"$code\" != 1 ] || { " + recordBody(2, 0, 0) + "; }");
    }

    // Each step is "NAME CODE", in the order the calls are expected. A new plan replaces what was
    // left of the last one, while the log keeps growing, so a test with several runs compares the
    // calls of all of them at the end.
    void setPlan(const std::vector<std::string>& steps) const {
        std::string text;
        for (const auto& step : steps) {
            text += step + "\n";
        }
        writeFile(plan(), text);
    }

    // The script argument replaces the program that is started: a link to marlune, or /bin/sh with
    // "-c" and a command line as arguments. Empty input leaves nothing to read, so a question from
    // marlune meets the end of input instead of an answer.
    ProcessResult run(const std::vector<std::string>& arguments, const std::string& input = "",
                      const fs::path& script = {}) const {
        std::vector<std::string> command{(script.empty() ? bin() / "marlune" : script).string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ProcessOptions options;
        options.workingDirectory = work();
        options.input = input;
        // A CDPATH that names a folder "work" of its own must not lead the script astray.
        options.environment = {{"XDG_RUNTIME_DIR", runtime().string()},
                               {"PATH", pathVariable_},
                               {"CDPATH", (root_.path() / "decoy").string()}};
        // A script that hangs is ended after 30 seconds, half the default limit, and the result
        // then has timedOut set.
        options.timeLimit = std::chrono::seconds(30);
        return runProcess(command, options);
    }

    // The log with the workspace's folder written as $W.
    std::vector<std::string> calls() const {
        // The temporary folder's name is not known when the expected calls are written, so it is
        // replaced before comparing. A folder ROOT/work/my programs becomes $W/work/my programs.
        // The inner loop searches again from the start of the line until no occurrence is left,
        // and it ends because "$W" does not contain the root.
        std::vector<std::string> lines;
        std::istringstream stream(readFile(log()));
        const std::string root = root_.path().string();
        for (std::string line; std::getline(stream, line);) {
            for (auto at = line.find(root); at != std::string::npos; at = line.find(root)) {
                line.replace(at, root.size(), "$W");
            }
            lines.push_back(line);
        }
        return lines;
    }

    std::string remainingPlan() const { return readFile(plan()); }

    void setPathVariable(const std::string& value) { pathVariable_ = value; }

    // Stores a hand-off record as forge leaves it after a compile error.
    void writeCompileErrorRecord(std::uint16_t line, std::uint16_t column, std::uint8_t code) const {
        // The constructor creates only the runtime folder itself, so the marlune folder inside it
        // may still be missing here.
        fs::create_directories(runtime() / "marlune");
        std::string bytes(16, '\0');
        bytes[0] = static_cast<char>(0xAC);
        bytes[1] = static_cast<char>(0xDC);
        bytes[2] = static_cast<char>(line & 0xFF);
        bytes[3] = static_cast<char>(line >> 8);
        bytes[4] = static_cast<char>(column & 0xFF);
        bytes[5] = static_cast<char>(column >> 8);
        bytes[6] = static_cast<char>(code + 20);
        writeFile(runtime() / "marlune" / "handoff", bytes);
    }

    // A stand-in body that stores a record (line, column and error number below 256) as the
    // programs do: a new file put in place of the old one.
    std::string recordBody(int line, int column, int number) const {
        char bytes[96];
        std::snprintf(bytes, sizeof bytes, "\\254\\334\\%03o\\000\\%03o\\000\\%03o", line, column,
                      number);
        const std::string record = (runtime() / "marlune" / "handoff").string();
        // The nine closing zeros bring the record to 16 bytes. Writing to a .new name and moving
        // it over the old one makes a new file even if the bytes are the same as before. The
        // commands carry no final semicolon, so callers add their own before a closing brace or
        // another command.
        return "mkdir -p '" + (runtime() / "marlune").string() + "'; printf '" + bytes +
               "\\000\\000\\000\\000\\000\\000\\000\\000\\000' > '" + record + ".new'; mv '" +
               record + ".new' '" + record + "'";
    }

    // A stand-in body that stores a run-time error record (line, error number) as a program does.
    std::string runTimeErrorBody(int line, int number) const { return recordBody(line, 0, number); }

    // ERR.TXT in the work folder with `text` as record `number`.
    void writeErrorText(int number, const std::string& text) const {
        // Records are 80 bytes, counted from 0 and filled with blanks. Number 13 gives a file of
        // 1120 bytes with the text at offset 1040. The text replaces as many blanks as it is long,
        // so the record keeps its size for texts of up to 80 bytes.
        std::string records(static_cast<std::size_t>(80 * (number + 1)), ' ');
        records.replace(static_cast<std::size_t>(80 * number), text.size(), text);
        writeFile(work() / "ERR.TXT", records);
    }

    // The note's first line holds the first eight bytes of the record in hexadecimal and its
    // second line the full path of the source the record belongs to.
    std::string recordSourceNote() const { return readFile(runtime() / "marlune" / "handoff.source"); }

private:
    // Declared as a member, the folder goes away with the workspace, along with the sources,
    // images, log and records of the test.
    TemporaryFolder root_;
    std::string pathVariable_ = "/usr/bin:/bin";
};

// ---- the cycle ---------------------------------------------------------------------------------

struct CycleCase {
    // The name also becomes part of the test's name through the generator at the end of the
    // instantiation, so it must be unique there and made of characters GoogleTest accepts, without
    // blanks or dashes.
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> plan;
    std::string input; // answers to the "edit again?" question
    std::vector<std::string> expectedCalls;
    int expectedExit;
};

// GoogleTest finds this overload by the type's namespace and shows the case by its name instead of
// a dump of the structure's bytes.
void PrintTo(const CycleCase& test, std::ostream* stream) { *stream << test.name; }

class CycleTest : public ::testing::TestWithParam<CycleCase> {};

// The source exists before the run because marlune compiles only a file that is there; the case
// with new.pas relies on that file being absent. The log shows calls that were wrong or out of
// order, and the plan left over shows calls that never came.
TEST_P(CycleTest, ChainsTheProgramsByTheirExitCodes) {
    const CycleCase& test = GetParam();
    Workspace workspace;
    workspace.addAllStandIns();
    writeFile(workspace.work() / "hello.pas", "PROGRAM Hello;\r\nBEGIN\r\nEND.\r\n");
    workspace.setPlan(test.plan);

    const ProcessResult result = workspace.run(test.arguments, test.input);

    EXPECT_EQ(workspace.calls(), test.expectedCalls) << result.errors;
    EXPECT_EQ(result.exitCode, test.expectedExit) << result.errors;
    EXPECT_EQ(workspace.remainingPlan(), "") << "programs the script should have started";
}

const std::string quillFirst = "quill [hello.pas] [/R] in [$W/work]";
// /E is expected only after a step that stored a record: a compile error, a run-time error or the
// debugger's request to edit.
const std::string quillAtError = "quill [hello.pas] [/E] in [$W/work]";
// forge is given no arguments. It gets the source on standard input and gives the image on
// standard output, so file names appear only in the calls of the other programs.
const std::string forge = "forge in [$W/work]";
const std::string comrun = "comrun [./hello.pas.COM] in [$W/work]";
const std::string lantern = "lantern [hello.pas] in [$W/work]";

// After a compile error the editor opens at once with /E: in CompileErrorEditsAtTheError the only
// answer, "q", is still unread when the second run ends. A program that has run is followed by the
// question first, whether it ended with 0, 5 or 101. The debugger's codes 0 and 1 go back to the
// editor without a question, which is why DebuggerEditCommand needs no input. Codes that are not
// part of the cycle, such as quill 7 or forge 130, stop it and become the exit code.
INSTANTIATE_TEST_SUITE_P(
    Script, CycleTest,
    ::testing::Values(
        CycleCase{"QuitAtOnce", {"hello.pas"}, {"quill 0"}, "", {quillFirst}, 0},
        CycleCase{"RunThenQuit",
                  {"hello.pas"},
                  {"quill 1", "forge 0", "comrun 0"},
                  "q\n",
                  {quillFirst, forge, comrun},
                  0},
        CycleCase{"EnterAfterTheRunEditsAgain",
                  {"hello.pas"},
                  {"quill 1", "forge 0", "comrun 0", "quill 0"},
                  "\n",
                  {quillFirst, forge, comrun, quillFirst},
                  0},
        CycleCase{"EndOfInputAfterTheRunStops",
                  {"hello.pas"},
                  {"quill 1", "forge 0", "comrun 0"},
                  "",
                  {quillFirst, forge, comrun},
                  0},
        CycleCase{"CompileErrorEditsAtTheError",
                  {"hello.pas"},
                  {"quill 1", "forge 3", "quill 1", "forge 0", "comrun 0"},
                  "q\n",
                  {quillFirst, forge, quillAtError, forge, comrun},
                  0},
        CycleCase{"RunTimeErrorEditsAtTheErrorAfterEnter",
                  {"hello.pas"},
                  {"quill 1", "forge 0", "comrun 5", "quill 0"},
                  "\n",
                  {quillFirst, forge, comrun, quillAtError},
                  0},
        CycleCase{"RunTimeErrorThenQStops",
                  {"hello.pas"},
                  {"quill 1", "forge 0", "comrun 5"},
                  "q\n",
                  {quillFirst, forge, comrun},
                  0},
        CycleCase{"OtherProgramEndAsksToEditAgain",
                  {"hello.pas"},
                  {"quill 1", "forge 0", "comrun 101", "quill 0"},
                  "\n",
                  {quillFirst, forge, comrun, quillFirst},
                  0},
        CycleCase{"ImageNotWrittenStops",
                  {"hello.pas"},
                  {"quill 1", "forge 5"},
                  "",
                  {quillFirst, forge},
                  5},
        CycleCase{"UnexpectedEditorCodeStops", {"hello.pas"}, {"quill 7"}, "", {quillFirst}, 7},
        CycleCase{"CompilerStoppedStops",
                  {"hello.pas"},
                  {"quill 1", "forge 130"},
                  "",
                  {quillFirst, forge},
                  130},
        // R on a new file with nothing typed saves nothing: there is no source to compile.
        CycleCase{"NewFileNeverSavedAsksToEditAgain",
                  {"new.pas"},
                  {"quill 1", "quill 0"},
                  "\n",
                  {"quill [new.pas] [/R] in [$W/work]", "quill [new.pas] [/R] in [$W/work]"},
                  0},
        CycleCase{"DebuggerEditCommand",
                  {"--debug", "hello.pas"},
                  {"quill 1", "forge 0", "lantern 1", "quill 1", "forge 0", "lantern 0",
                   "quill 0"},
                  "",
                  {quillFirst, forge, lantern, quillAtError, forge, lantern, quillFirst},
                  0},
        CycleCase{"DebuggerThatCannotStartStops",
                  {"--debug", "hello.pas"},
                  {"quill 1", "forge 0", "lantern 2"},
                  "",
                  {quillFirst, forge, lantern},
                  2},
        CycleCase{"FileNamedLikeAStep",
                  {"--", "build"},
                  {"quill 0"},
                  "",
                  {"quill [build] [/R] in [$W/work]"},
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Script, NamesWithBlanksAndFoldersReachEveryProgramIntact) {
    Workspace workspace;
    workspace.addAllStandIns();
    // The folder has the same name as the one in the decoy that CDPATH points to, so this test
    // also shows that the script enters the folder beside the source and not the decoy.
    fs::create_directories(workspace.work() / "my programs");
    writeFile(workspace.work() / "my programs" / "first try.pas", "PROGRAM A;\r\nBEGIN\r\nEND.\r\n");
    workspace.setPlan({"quill 1", "forge 0", "comrun 0"});

    const ProcessResult result = workspace.run({"my programs/first try.pas"}, "q\n");

    // Each program runs in the source's own folder and sees the bare file name. The blanks stay
    // inside one pair of brackets, which proves the name arrived as a single argument.
    const std::vector<std::string> expected{
        "quill [first try.pas] [/R] in [$W/work/my programs]",
        "forge in [$W/work/my programs]",
        "comrun [./first try.pas.COM] in [$W/work/my programs]"};
    EXPECT_EQ(workspace.calls(), expected) << result.errors;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readFile(workspace.work() / "my programs" / "first try.pas.COM"),
              "PROGRAM A;\r\nBEGIN\r\nEND.\r\n");
}

TEST(Script, DebugWithoutTheDebuggerSaysSoBeforeEditing) {
    // lantern is left out and no plan is set. The empty log then shows that the check comes before
    // the editor, so nobody edits a file only to learn afterwards that it cannot be debugged.
    Workspace workspace;
    workspace.addStandIn("quill");
    workspace.addStandIn("forge", "cat");
    workspace.addStandIn("comrun");

    const ProcessResult result = workspace.run({"--debug", "hello.pas"});

    EXPECT_EQ(result.exitCode, 127);
    EXPECT_NE(result.errors.find("lantern is not installed"), std::string::npos) << result.errors;
    EXPECT_TRUE(workspace.calls().empty());
}

TEST(Script, MissingProgramIsNamed) {
    // Only forge is missing, and build needs it. The exit code 127 is the one a shell gives for a
    // command it cannot find.
    Workspace workspace;
    workspace.addStandIn("quill");
    workspace.addStandIn("comrun");
    writeFile(workspace.work() / "hello.pas", "x");

    const ProcessResult result = workspace.run({"build", "hello.pas"});

    EXPECT_EQ(result.exitCode, 127);
    EXPECT_NE(result.errors.find("cannot find the program forge"), std::string::npos)
        << result.errors;
}

TEST(Script, LeadingDashesReachTheProgramsButTheEditorsHelpNameIsRefused) {
    Workspace workspace;
    workspace.addAllStandIns();
    // One plan serves two runs: the first uses up the quill step and the second the forge step.
    workspace.setPlan({"quill 0", "forge 0"});
    writeFile(workspace.work() / "-x.pas", "source");

    EXPECT_EQ(workspace.run({"--", "-x.pas"}).exitCode, 0);
    // build takes the word after it as the file name even with a leading dash, while the cycle
    // needs "--" before such a name.
    EXPECT_EQ(workspace.run({"build", "-x.pas"}).exitCode, 0);
    EXPECT_EQ(readFile(workspace.work() / "-x.pas.COM"), "source");
    // The first element spells out its type so that the type of the whole list can be deduced; the
    // others are plain braces. These names are refused even after "--", because the editor would
    // take them as its own options.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--", "--help"}, {"edit", "--", "-h"}, {"--", "--version"}}) {
        const ProcessResult result = workspace.run(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments.back();
        EXPECT_NE(result.errors.find("would take the name"), std::string::npos) << result.errors;
    }
    // The log holds only the two runs before the loop, so the refused names never reached quill.
    EXPECT_EQ(workspace.calls(),
              (std::vector<std::string>{"quill [-x.pas] [/R] in [$W/work]", forge}));
}

// ---- the single steps --------------------------------------------------------------------------

TEST(Script, EditStartsTheEditorWithoutASwitch) {
    Workspace workspace;
    workspace.addAllStandIns();
    // In the cycle code 1 would lead on to the compiler. Here it has to end the command, and a
    // call of forge would appear in the log as unplanned.
    workspace.setPlan({"quill 1"});

    const ProcessResult result = workspace.run({"edit", "new.pas"});

    EXPECT_EQ(result.exitCode, 1) << "edit gives the editor's code";
    EXPECT_EQ(workspace.calls(), std::vector<std::string>{"quill [new.pas] in [$W/work]"});
}

TEST(Script, BuildWritesTheImageBesideTheSource) {
    Workspace workspace;
    workspace.addAllStandIns();
    writeFile(workspace.work() / "hello.pas", "source text");
    workspace.setPlan({"forge 0"});

    const ProcessResult result = workspace.run({"build", "hello.pas"});

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(readFile(workspace.work() / "hello.pas.COM"), "source text")
        << "forge reads the source on standard input and writes the image on standard output";
    // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the image should have 0666 & ~022, that is 0644. An image moved into place from a
    // private temporary file without widening its permissions would fail this check.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(workspace.work() / "hello.pas.COM").permissions(),
              static_cast<fs::perms>(0666 & ~mask))
        << "the image gets the permissions of any new file";
}

TEST(Script, BuildToAnotherName) {
    Workspace workspace;
    workspace.addAllStandIns();
    writeFile(workspace.work() / "hello.pas", "source text");
    workspace.setPlan({"forge 0"});

    const ProcessResult result = workspace.run({"build", "hello.pas", "-o", "HELLO.COM"});

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(readFile(workspace.work() / "HELLO.COM"), "source text");
    // With -o the image goes only to the given name; the usual name beside the source must stay
    // unused.
    EXPECT_FALSE(fs::exists(workspace.work() / "hello.pas.COM"));
}

TEST(Script, BuildNeverWritesTheImageOverItsSource) {
    Workspace workspace;
    workspace.addAllStandIns();
    fs::create_directories(workspace.work() / "sub");
    writeFile(workspace.work() / "sub" / "hello.pas", "source text");
    // The link's target is read relative to the folder the link is in, so alias.pas in work/ leads
    // to sub/hello.pas.
    fs::create_symlink("sub/hello.pas", workspace.work() / "alias.pas");
    fs::create_hard_link(workspace.work() / "sub" / "hello.pas", workspace.work() / "twin.pas");

    // The four targets reach one file in different ways: the same name, a detour through "..", a
    // symbolic link and a hard link. Comparing names is not enough, and resolving links does not
    // help with twin.pas, which is a second name of equal standing.
    for (const char* target :
         {"sub/hello.pas", "./sub/../sub/hello.pas", "alias.pas", "twin.pas"}) {
        const ProcessResult result = workspace.run({"build", "sub/hello.pas", "-o", target});
        EXPECT_EQ(result.exitCode, 2) << target;
        EXPECT_NE(result.errors.find("-o names the source file itself"), std::string::npos)
            << result.errors;
    }
    EXPECT_EQ(readFile(workspace.work() / "sub" / "hello.pas"), "source text");
    // The refusal has to come before forge starts, because redirecting its output to the target
    // would empty the source while it is being read.
    EXPECT_TRUE(workspace.calls().empty());
}

TEST(Script, FailedBuildKeepsTheLastImageAndReportsThePosition) {
    Workspace workspace;
    workspace.addAllStandIns();
    writeFile(workspace.work() / "hello.pas",
              "PROGRAM Hello;\r\nBEGIN\r\n   x := 1\r\nEND.\r\n");
    writeFile(workspace.work() / "hello.pas.COM", "the last good image");
    // Forty blank records cover the numbers 0 to 39. Error 15 has its text in record 35, since
    // compile errors are stored and looked up with 20 added.
    std::string errorTexts(80 * 40, ' ');
    const std::string text = "\";\" expected";
    errorTexts.replace(80 * 35, text.size(), text);
    writeFile(workspace.work() / "ERR.TXT", errorTexts);
    // Error 15 on line 3, recorded column 4: the editor's cursor goes to the 3 leading blanks
    // plus 4, less 1, that is text column 6, shown as column 7.
    workspace.writeCompileErrorRecord(3, 4, 15);
    workspace.setPlan({"forge 3"});

    const ProcessResult result = workspace.run({"build", "hello.pas"});

    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.errors.find("hello.pas:3:7: error 15: \";\" expected\n"), std::string::npos)
        << result.errors;
    EXPECT_EQ(readFile(workspace.work() / "hello.pas.COM"), "the last good image");
    // The line feeds on both sides make the path match a whole line, so a longer path that merely
    // contains it would not pass.
    EXPECT_NE(workspace.recordSourceNote().find("\n" + (workspace.work() / "hello.pas").string() + "\n"),
              std::string::npos)
        << "the record is noted as belonging to hello.pas: " << workspace.recordSourceNote();
    for (const auto& entry : fs::directory_iterator(workspace.work())) {
        EXPECT_EQ(entry.path().filename().string().find(".marlune-image"), std::string::npos)
            << "temporary image left behind";
    }
}

TEST(Script, StoppedDuringACompileItLeavesNoTemporaryImage) {
    Workspace workspace;
    workspace.addStandIn("quill");
    workspace.addStandIn("comrun");
    // The marker file tells the shell below that the compile is under way. The pause of a second
    // leaves time for the signal to arrive before cat delivers the image.
    workspace.addStandIn("forge", "touch '" + (workspace.work() / "forge-started").string() +
                                      "'; sleep 1; cat");
    writeFile(workspace.work() / "hello.pas", "source");
    workspace.setPlan({"forge 0"});

    // The script in the background, stopped with SIGTERM once forge has started.
    const std::string marlune = (workspace.bin() / "marlune").string();
    // run starts /bin/sh instead of marlune, and the shell starts the script in the background so
    // that it knows its process id. Waiting for the marker keeps the signal from coming too early,
    // when there would be no compile to interrupt. The last command is wait, so the shell ends
    // with marlune's exit code.
    const ProcessResult result = workspace.run(
        {"-c", "'" + marlune + "' build hello.pas & pid=$!; "
               "while [ ! -e forge-started ]; do sleep 0.05; done; kill -TERM $pid; wait $pid"},
        "", "/bin/sh");

    // 143 is 128 plus 15, the number of SIGTERM.
    EXPECT_EQ(result.exitCode, 143) << result.errors;
    EXPECT_FALSE(fs::exists(workspace.work() / "hello.pas.COM"));
    for (const auto& entry : fs::directory_iterator(workspace.work())) {
        EXPECT_EQ(entry.path().filename().string().find(".marlune-image"), std::string::npos)
            << "temporary image left behind";
    }
}

TEST(Script, StoppedAtItsQuestionItEndsTheQuestionsRow) {
    Workspace workspace;
    workspace.addAllStandIns();
    writeFile(workspace.work() / "hello.pas", "source");
    workspace.setPlan({"quill 1", "forge 0", "comrun 0"});

    // The question waits on a FIFO that the shell holds open; SIGTERM comes once it is asked.
    const std::string marlune = (workspace.bin() / "marlune").string();
    // Opening the FIFO for writing waits until marlune has it open for reading. Descriptor 3 then
    // stays open, so the question neither gets an answer nor meets the end of input and the script
    // is still waiting when the signal comes. The exit code is saved before the later commands can
    // replace it, and the collected messages are passed on to the test.
    const ProcessResult result = workspace.run(
        {"-c", "mkfifo answers; '" + marlune + "' hello.pas < answers 2> errors & pid=$!; "
               "exec 3> answers; "
               "until grep -q 'to stop: ' errors 2>/dev/null; do sleep 0.05; done; "
               "kill -TERM $pid; wait $pid; status=$?; exec 3>&-; cat errors >&2; exit $status"},
        "", "/bin/sh");

    EXPECT_EQ(result.exitCode, 143) << result.errors;
    // The whole text is compared: the question is left without a line end while it waits, and the
    // single line feed after it comes from the script as it stops.
    EXPECT_EQ(result.errors,
              "marlune: press Enter to edit hello.pas again, or Q and Enter to stop: \n");
}

TEST(Script, BuildOfAMissingSourceFails) {
    Workspace workspace;
    workspace.addAllStandIns();

    const ProcessResult result = workspace.run({"build", "absent.pas"});

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.errors.find("cannot read the source file absent.pas"), std::string::npos);
    // The missing source is noticed before forge is started, so no compile of empty input takes
    // place.
    EXPECT_TRUE(workspace.calls().empty());
}

TEST(Script, RunCompilesOnlyWhenTheImageIsMissingOrOlder) {
    Workspace workspace;
    workspace.addAllStandIns();
    const fs::path source = workspace.work() / "hello.pas";
    const fs::path image = workspace.work() / "hello.pas.COM";
    writeFile(source, "first");

    // No image exists yet, so the first run has to compile. The image then is at least as new as
    // the source, and the second run calls comrun alone.
    workspace.setPlan({"forge 0", "comrun 0"});
    ProcessResult result = workspace.run({"run", "hello.pas", "one", "two words"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // Standard output carries only what the program prints; the image that forge writes there goes
    // to the file.
    EXPECT_EQ(result.output, "the program ran\n");
    EXPECT_EQ(result.errors, "") << "a compile that succeeds says nothing";

    workspace.setPlan({"comrun 5"});
    result = workspace.run({"run", "hello.pas"});
    EXPECT_EQ(result.exitCode, 5) << "run gives the program's code";

    writeFile(source, "second");
    // Two writes in quick succession can get the same time stamp, so the image is set 10 seconds
    // before the source to make it clearly older.
    fs::last_write_time(image, fs::last_write_time(source) - std::chrono::seconds(10));
    workspace.setPlan({"forge 0", "comrun 0"});
    result = workspace.run({"run", "hello.pas"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(readFile(image), "second");

    // The calls of all three runs are compared together. Arguments after the source go to the
    // program, and only in the run that was given them.
    const std::vector<std::string> expected{
        forge, "comrun [./hello.pas.COM] [one] [two words] in [$W/work]", comrun, forge, comrun};
    EXPECT_EQ(workspace.calls(), expected);
}

TEST(Script, RunStopsAtACompileErrorWithItsMessages) {
    Workspace workspace;
    workspace.addStandIn("quill");
    workspace.addStandIn("forge", "echo '  error(s) in program.' >&2");
    workspace.addStandIn("comrun");
    writeFile(workspace.work() / "hello.pas", "source");
    workspace.setPlan({"forge 3"});

    const ProcessResult result = workspace.run({"run", "hello.pas"});

    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.errors.find("error(s) in program."), std::string::npos)
        << "forge's messages are shown when the compile fails";
    EXPECT_EQ(workspace.calls(), std::vector<std::string>{forge});
}

TEST(Script, DebugStepCompilesThenStartsTheDebugger) {
    Workspace workspace;
    workspace.addAllStandIns();
    writeFile(workspace.work() / "hello.pas", "source");
    workspace.setPlan({"forge 0", "lantern 1"});

    const ProcessResult result = workspace.run({"debug", "hello.pas"});

    // The debugger's code is passed on as it is. In the cycle the same code 1 would open the
    // editor, but the single step starts nothing further.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(workspace.calls(), (std::vector<std::string>{forge, lantern}));
}


// ---- the file the editor had open ---------------------------------------------------------------

// The editor leaves a note "PID, PATH" after F1 R; the workbench compiles and runs that file
// when the note comes from the editor it started, and its own file otherwise.
struct EditedNoteCase {
    // Part of the test's name, so it follows the same rule as the names of the cycle cases.
    const char* name;
    bool ownNote;         // the note carries the stand-in editor's own process id
    std::string compiled; // the source whose image is run
};

class EditedNoteTest : public ::testing::TestWithParam<EditedNoteCase> {};

TEST_P(EditedNoteTest, RunsTheFileTheEditorHadOpen) {
    const EditedNoteCase& test = GetParam();
    Workspace workspace;
    // The note lies in the same folder as the hand-off record, under a name of its own.
    const std::string note = (workspace.runtime() / "marlune" / "handoff.editing").string();
    workspace.addStandIn("quill", "mkdir -p '" + (workspace.runtime() / "marlune").string() +
                                      "'; [ \"$code\" = 1 ] && printf '%s\\n%s\\n' " +
                                      (test.ownNote ? "\"$$\"" : "1") + " \"$PWD/guess.pas\" > '" +
                                      note + "'");
    workspace.addStandIn("forge", "cat");
    workspace.addStandIn("comrun", "cat \"$1\"");
    writeFile(workspace.work() / "hello.pas", "hello source");
    writeFile(workspace.work() / "guess.pas", "guess source");
    workspace.setPlan({"quill 1", "forge 0", "comrun 0", "quill 0"});

    const ProcessResult result = workspace.run({"hello.pas"}, "\n");

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, test.compiled + " source");
    // The file from the note replaces the one on the command line for the rest of the cycle: it is
    // compiled, run, named in the question and opened again afterwards.
    const std::vector<std::string> expected{
        quillFirst, forge, "comrun [./" + test.compiled + ".pas.COM] in [$W/work]",
        "quill [" + test.compiled + ".pas] [/R] in [$W/work]"};
    EXPECT_EQ(workspace.calls(), expected);
    EXPECT_NE(result.errors.find("press Enter to edit " + test.compiled + ".pas again"),
              std::string::npos)
        << result.errors;
    // Only the note of its own editor has to be gone; what becomes of a note from another process
    // is not checked.
    if (test.ownNote) {
        EXPECT_FALSE(fs::exists(note)) << "the workbench takes its note away";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Script, EditedNoteTest,
    ::testing::Values(EditedNoteCase{"NoteOfItsEditor", true, "guess"},
                      EditedNoteCase{"NoteOfAnotherProcess", false, "hello"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- run-time errors ---------------------------------------------------------------------------

// "FILE:LINE: run-time error N: text" starts a line of its own after whatever the program wrote
// to standard error, and shows the bytes of ERR.TXT as visible text.
struct RunTimeReportCase {
    const char* name;
    std::string programErrors; // what the program writes to standard error
    std::string errorText;     // record 13 of ERR.TXT
    std::string expected;      // all of standard error
};

void PrintTo(const RunTimeReportCase& test, std::ostream* stream) { *stream << test.name; }
void PrintTo(const EditedNoteCase& test, std::ostream* stream) { *stream << test.name; }

class RunTimeReportTest : public ::testing::TestWithParam<RunTimeReportCase> {};

TEST_P(RunTimeReportTest, StartsOnItsOwnLine) {
    const RunTimeReportCase& test = GetParam();
    Workspace workspace;
    workspace.addStandIn("quill");
    workspace.addStandIn("forge", "cat");
    // The bytes go through a file, so line ends and blanks reach standard error unchanged without
    // any quoting in the shell script.
    writeFile(workspace.work() / "program output", test.programErrors);
    // The record is stored first, then the program's output is copied to standard error. The
    // report has to follow that output, so it depends on how the last line ended.
    workspace.addStandIn("comrun", workspace.runTimeErrorBody(11, 13) + "; cat '" +
                                       (workspace.work() / "program output").string() + "' >&2");
    writeFile(workspace.work() / "proc.pas", "source");
    // Run-time errors are looked up by their own number, here record 13, without the 20 that
    // compile errors add.
    workspace.writeErrorText(13, test.errorText);
    workspace.setPlan({"forge 0", "comrun 5"});

    const ProcessResult result = workspace.run({"run", "proc.pas"});

    EXPECT_EQ(result.exitCode, 5);
    EXPECT_EQ(result.errors, test.expected);
    EXPECT_NE(workspace.recordSourceNote().find((workspace.work() / "proc.pas").string()),
              std::string::npos)
        << "the record is noted as belonging to proc.pas";
}

// "    11" has no line end, so one is added before the report; "done" with CR LF needs none, and
// neither does an empty output. In the last case control bytes appear as a caret and the character
// 64 places higher: 1B becomes ^[ and 07 becomes ^G. The byte 9B becomes \x9B. Written as they
// are, these bytes could be obeyed by the terminal as commands.
INSTANTIATE_TEST_SUITE_P(
    Script, RunTimeReportTest,
    ::testing::Values(
        RunTimeReportCase{"AfterALineNumberWithoutLineEnd", "    11", "Heap full",
                          "    11\nproc.pas:11: run-time error 13: Heap full\n"},
        RunTimeReportCase{"AfterACompleteLine", "done\r\n", "Heap full",
                          "done\r\nproc.pas:11: run-time error 13: Heap full\n"},
        RunTimeReportCase{"ControlBytesOfErrTxtShownAsText", "",
                          "\x1b]2;title\x07\x1b[2J\x01\x9b",
                          "proc.pas:11: run-time error 13: ^[]2;title^G^[[2J^A\\x9B\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Script, ErrorTextsThatAreNoFileDoNotStopTheReport) {
    Workspace workspace;
    workspace.addStandIn("quill");
    workspace.addStandIn("forge", "cat");
    workspace.addStandIn("comrun", workspace.runTimeErrorBody(2, 5));
    writeFile(workspace.work() / "proc.pas", "source");
    // Opening a FIFO that has no writer blocks the reader, so the script has to check what ERR.TXT
    // is before reading it. Were the FIFO not created, the test would pass for the wrong reason,
    // hence the ASSERT.
    ASSERT_EQ(::mkfifo((workspace.work() / "ERR.TXT").c_str(), 0600), 0);
    workspace.setPlan({"forge 0", "comrun 5"});

    const ProcessResult result = workspace.run({"run", "proc.pas"});

    EXPECT_FALSE(result.timedOut) << "a FIFO in place of ERR.TXT must not be read";
    EXPECT_EQ(result.exitCode, 5);
    // Without a text the report ends after the number, with no colon or blank behind it.
    EXPECT_EQ(result.errors, "proc.pas:2: run-time error 5\n");
}

// ---- records a step did not store --------------------------------------------------------------

// When a step cannot store the record (its folder full or read-only), the record there is an
// older one, perhaps of another file: it is neither reported nor shown by the editor as this
// step's error, and the note of its source stays as it was.
struct UnrecordedCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> plan;
    std::string input;
    std::vector<std::string> expectedCalls;
    int expectedExit;
    std::string expectedMessage;
};

void PrintTo(const UnrecordedCase& test, std::ostream* stream) { *stream << test.name; }

class UnrecordedTest : public ::testing::TestWithParam<UnrecordedCase> {};

TEST_P(UnrecordedTest, AnOlderRecordIsNotTakenForTheStepsOwn) {
    const UnrecordedCase& test = GetParam();
    Workspace workspace;
    workspace.addStandIn("quill");
    workspace.addStandIn("forge", "cat");
    workspace.addStandIn("comrun");
    workspace.addStandIn("lantern");
    writeFile(workspace.work() / "hello.pas", "PROGRAM Hello;\r\nBEGIN\r\nEND.\r\n");
    // Error 9 on line 9 of other.pas, and the note that it belongs there.
    workspace.writeCompileErrorRecord(9, 2, 9);
    const std::string otherNote =
        "acdc090002001d00\n" + (workspace.work() / "other.pas").string() + "\n";
    // This has to come after writeCompileErrorRecord, which creates the folder the note goes into.
    writeFile(workspace.runtime() / "marlune" / "handoff.source", otherNote);
    workspace.setPlan(test.plan);

    const ProcessResult result = workspace.run(test.arguments, test.input);

    EXPECT_EQ(result.exitCode, test.expectedExit) << result.errors;
    EXPECT_EQ(workspace.calls(), test.expectedCalls) << result.errors;
    EXPECT_EQ(workspace.remainingPlan(), "");
    EXPECT_NE(result.errors.find(test.expectedMessage), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find("hello.pas:9"), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find("line 9"), std::string::npos) << result.errors;
    // Changing the note would tie the old record to hello.pas, and a later edit could then open
    // the wrong file at that position.
    EXPECT_EQ(workspace.recordSourceNote(), otherNote);
}

const std::string compileNotRecorded =
    "marlune: the position of the compile error was not recorded\n";
const std::string runTimeNotRecorded =
    "marlune: the position of the run-time error was not recorded\n";
// The cases join this to the message before it, so they also check that the question follows
// directly on the next line.
const std::string editAgain = "marlune: press Enter to edit hello.pas again";

// Without a record of its own the step leaves no position to go to, so the cycle asks first and
// then opens the editor with /R. That differs from a recorded compile error, which opens it with
// /E and no question, and it is why the compile error case needs an answer here. The single steps
// keep their exit codes, 3 from forge and 5 from the program.
INSTANTIATE_TEST_SUITE_P(
    Script, UnrecordedTest,
    ::testing::Values(
        UnrecordedCase{"Build", {"build", "hello.pas"}, {"forge 3"}, "", {forge}, 3,
                       compileNotRecorded},
        UnrecordedCase{"Run", {"run", "hello.pas"}, {"forge 0", "comrun 5"}, "", {forge, comrun}, 5,
                       runTimeNotRecorded},
        UnrecordedCase{"CycleAfterACompileError",
                       {"hello.pas"},
                       {"quill 1", "forge 3", "quill 0"},
                       "\n",
                       {quillFirst, forge, quillFirst},
                       0,
                       compileNotRecorded + editAgain},
        UnrecordedCase{"CycleAfterARunTimeError",
                       {"hello.pas"},
                       {"quill 1", "forge 0", "comrun 5", "quill 0"},
                       "\n",
                       {quillFirst, forge, comrun, quillFirst},
                       0,
                       runTimeNotRecorded + editAgain},
        UnrecordedCase{"CycleAfterTheDebuggersEdit",
                       {"--debug", "hello.pas"},
                       {"quill 1", "forge 0", "lantern 1", "quill 0"},
                       "\n",
                       {quillFirst, forge, lantern, quillFirst},
                       0,
                       "marlune: the line to edit was not recorded\n" + editAgain}),
    [](const auto& info) { return std::string(info.param.name); });

// In the cycle the program's output and the error stay until Enter; then the editor opens at
// the line.
TEST(Script, CycleShowsTheRunTimeErrorAndWaitsForEnter) {
    Workspace workspace;
    workspace.addStandIn("quill");
    workspace.addStandIn("forge", "cat");
    // The program's last output has no line end, so the report must first finish that row.
    workspace.addStandIn("comrun", workspace.runTimeErrorBody(7, 11) + "; printf '     7' >&2");
    writeFile(workspace.work() / "hello.pas", "source");
    workspace.writeErrorText(11, "Division by zero");
    workspace.setPlan({"quill 1", "forge 0", "comrun 5", "quill 0"});

    const ProcessResult result = workspace.run({"hello.pas"}, "\n");

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // The question names the line because a record exists; without one it offers to edit the file
    // again. It has no line end of its own, as the user's Enter supplies that on a terminal.
    EXPECT_EQ(result.errors, "     7\nhello.pas:7: run-time error 11: Division by zero\n"
                             "marlune: Enter: edit at line 7 (Q and Enter: stop) ");
    EXPECT_EQ(workspace.calls(), (std::vector<std::string>{quillFirst, forge, comrun, quillAtError}));
}

// ---- the command line --------------------------------------------------------------------------

TEST(Script, HelpVersionAndWrongUsage) {
    Workspace workspace;
    // No plan is set, so a program started by mistake would be logged and fail the last check of
    // this test.
    workspace.addAllStandIns();

    const ProcessResult help = workspace.run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("Usage: marlune"), std::string::npos);

    const ProcessResult version = workspace.run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // A search backwards from position 0 can match only at the very start, so this tests for a
    // prefix and leaves the version number open.
    EXPECT_EQ(version.output.rfind("marlune (Marlune Pascal) ", 0), 0u) << version.output;

    for (const char* command : {"edit", "build", "run", "debug"}) {
        const ProcessResult commandHelp = workspace.run({command, "--help"});
        EXPECT_EQ(commandHelp.exitCode, 0) << command;
        EXPECT_EQ(commandHelp.output.rfind("Usage: marlune " + std::string(command) + " FILE", 0), 0u)
            << commandHelp.output;
        EXPECT_NE(help.output.find("marlune " + std::string(command) + " FILE"), std::string::npos)
            << "the general help lists " << command;
    }
    // After "--" the word is a file name, here of a file that is not there.
    const ProcessResult fileNamedHelp = workspace.run({"run", "--", "--help"});
    EXPECT_EQ(fileNamedHelp.exitCode, 2);
    EXPECT_NE(fileNamedHelp.errors.find("cannot read the source file --help"), std::string::npos)
        << fileNamedHelp.errors;

    // The wrong command lines are, in order: nothing at all, an unknown option, two files, a step
    // without its file, an unknown option after the file, and a second file for edit. Each must
    // give code 2 and some message.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--frobnicate", "a.pas"}, {"a.pas", "b.pas"},
          {"build"}, {"build", "a.pas", "-x"}, {"edit", "a.pas", "b.pas"}}) {
        const ProcessResult result = workspace.run(arguments);
        EXPECT_EQ(result.exitCode, 2) << ::testing::PrintToString(arguments);
        EXPECT_FALSE(result.errors.empty());
    }
    EXPECT_TRUE(workspace.calls().empty());
}

// ---- finding the sibling programs --------------------------------------------------------------

TEST(Script, ProgramsBesideTheScriptComeBeforeThoseOnPath) {
    Workspace workspace;
    workspace.addAllStandIns();
    const fs::path elsewhere = workspace.work() / "elsewhere";
    fs::create_directories(elsewhere);
    // The wrong quill writes no log line and exits with 42, so choosing it would show in both the
    // calls and the exit code.
    writeExecutable(elsewhere / "quill", "#!/bin/sh\necho wrong quill >&2\nexit 42\n");
    workspace.setPathVariable(elsewhere.string() + ":/usr/bin:/bin");
    workspace.setPlan({"quill 0"});

    const ProcessResult result = workspace.run({"hello.pas"});

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(workspace.calls(), std::vector<std::string>{quillFirst});
}

TEST(Script, ProgramsOnPathWhenNoneAreBeside) {
    Workspace workspace;
    const fs::path tools = workspace.work() / "tools";
    fs::create_directories(tools);
    // bin/ holds nothing but marlune, so the search beside the script fails and PATH has to supply
    // the editor.
    workspace.addStandIn("quill", "", tools);
    workspace.setPathVariable(tools.string() + ":/usr/bin:/bin");
    workspace.setPlan({"quill 0"});

    const ProcessResult result = workspace.run({"edit", "hello.pas"});

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(workspace.calls(), std::vector<std::string>{"quill [hello.pas] in [$W/work]"});
}

TEST(Script, StartedByNameFromPathItFindsTheProgramsBesideItself) {
    Workspace workspace;
    workspace.addAllStandIns();
    // A decoy quill comes first on PATH; the one beside marlune must win.
    const fs::path decoys = workspace.work() / "decoys";
    fs::create_directories(decoys);
    writeExecutable(decoys / "quill", "#!/bin/sh\necho wrong quill >&2\nexit 42\n");
    // bin/ is on PATH only so that the shell can find marlune. The decoys come before it, so a
    // search for quill along PATH would take the wrong one.
    workspace.setPathVariable(decoys.string() + ":" + workspace.bin().string() + ":/usr/bin:/bin");
    workspace.setPlan({"quill 0"});

    // A shell looks the name up on PATH, as when a user types it.
    const ProcessResult result = workspace.run({"-c", "marlune edit hello.pas"}, "", "/bin/sh");

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(workspace.calls(), std::vector<std::string>{"quill [hello.pas] in [$W/work]"});
}

TEST(Script, StartedThroughALinkItFindsTheProgramsBesideItsRealSelf) {
    Workspace workspace;
    workspace.addAllStandIns();
    const fs::path links = workspace.work() / "links";
    fs::create_directories(links);
    // The link's folder has no quill and PATH does not include bin/, so the editor can be found
    // only by following the link to the script's real place.
    fs::create_symlink(workspace.bin() / "marlune", links / "marlune");
    workspace.setPlan({"quill 0"});

    const ProcessResult result = workspace.run({"edit", "hello.pas"}, "", links / "marlune");

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(workspace.calls(), std::vector<std::string>{"quill [hello.pas] in [$W/work]"});
}

} // namespace
} // namespace marlune::workbench
