// The programs of the user documentation, run for real: every ```pascal block of the language
// guide and the README must compile, and a block followed by an ```output block (after an
// optional ```input block) must write exactly that output.
#include "Process.h"
#include "Tools.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>

namespace marlune::workbench {
namespace {

namespace fs = std::filesystem;

// One test case, filled by collectPrograms. Source, input and output have passed through
// withDosLineEnds, so they can be fed to the tools and compared as they stand.
struct DocumentedProgram {
    std::string name;  // document and program name, for the test's name
    std::string source;
    // Kept apart from output so that an empty output block still demands that nothing is written,
    // while a program without such a block is only compiled.
    bool hasOutput = false;
    std::string input;
    std::string output;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// struct's raw bytes.
void PrintTo(const DocumentedProgram& program, std::ostream* stream) { *stream << program.name; }

// The kind is all that follows the three backticks on the opening line, and collectPrograms
// compares it whole. The kind "(prose)" marks text between blocks.
struct Fence {
    std::string kind;
    std::string text;
};

// Reads line by line, with open holding the block being collected. Only a closing fence stores a
// block, so one still open at the end of the document is dropped.
std::vector<Fence> readFences(const fs::path& document) {
    std::vector<Fence> fences;
    std::istringstream lines(readFile(document));
    std::optional<Fence> open;
    bool textBetween = false;
    for (std::string line; std::getline(lines, line);) {
        if (open) {
            if (line.rfind("```", 0) == 0) {
                fences.push_back(*open);
                open.reset();
                // The flag covers only the text since the last closed block; lines inside a block
                // never set it.
                textBetween = false;
                continue;
            }
            open->text += line + "\n";
            continue;
        }
        if (line.rfind("```", 0) == 0) {
            // Prose between two blocks parts them: an output block belongs to the program only
            // when nothing but blank lines stands between them.
            if (textBetween) {
                // The marker takes the slot right after the program, where collectPrograms looks
                // for input or output, and so ends the pairing.
                fences.push_back(Fence{"(prose)", ""});
            }
            open = Fence{line.substr(3), ""};
            continue;
        }
        // A carriage return counts as blank, so an empty line ending in CR LF is not taken for
        // prose.
        if (line.find_first_not_of(" \r") != std::string::npos) {
            textBetween = true;
        }
    }
    return fences;
}

std::vector<DocumentedProgram> collectPrograms(const std::vector<fs::path>& documents) {
    std::vector<DocumentedProgram> programs;
    const std::regex heading(R"(PROGRAM\s+(\w+))", std::regex::icase);
    for (const fs::path& document : documents) {
        const auto fences = readFences(document);
        for (std::size_t i = 0; i < fences.size(); ++i) {
            if (fences[i].kind != "pascal") {
                continue;
            }
            DocumentedProgram program;
            std::smatch match;
            const std::string stem = document.stem().string();
            // Without a PROGRAM heading the block's index serves as the name. Markers and other
            // blocks count too: the BEGIN block in the test below is fence 8 and becomes guide_8.
            // GoogleTest needs the names to be unique.
            program.name = stem + "_" +
                           (std::regex_search(fences[i].text, match, heading) ? match[1].str()
                                                                              : std::to_string(i));
            program.source = withDosLineEnds(fences[i].text);
            std::size_t next = i + 1;
            // Input must come before output; next moves on only when an input block is there, so
            // output is found with or without it.
            if (next < fences.size() && fences[next].kind == "input") {
                program.input = withDosLineEnds(fences[next].text);
                ++next;
            }
            if (next < fences.size() && fences[next].kind == "output") {
                program.hasOutput = true;
                program.output = withDosLineEnds(fences[next].text);
            }
            programs.push_back(program);
        }
    }
    return programs;
}

class DocumentationTest : public ::testing::TestWithParam<DocumentedProgram> {};

TEST_P(DocumentationTest, CompilesAndWritesTheOutputShown) {
    const DocumentedProgram& program = GetParam();
    TemporaryFolder folder;
    ProcessOptions options;
    options.workingDirectory = folder.path();
    options.environment = {{"XDG_RUNTIME_DIR", folder.path().string()}};
    options.input = program.source;

    const ProcessResult compiled = runProcess({forgeProgram.string()}, options);
    ASSERT_EQ(compiled.exitCode, 0) << compiled.errors;
    if (!program.hasOutput) {
        return;
    }
    writeFile(folder.path() / "PROGRAM.COM", compiled.output);
    // The same options serve both runs, so standard input must change from the source text to the
    // program's own input.
    options.input = program.input;
    const ProcessResult run = runProcess({comrunProgram.string(), "./PROGRAM.COM"}, options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, program.output);
}

// The documents are read while the tests are registered, before the first one runs.
INSTANTIATE_TEST_SUITE_P(Documentation, DocumentationTest, ::testing::ValuesIn(collectPrograms({sourceTree / "docs" / "language.md",
                                                                      sourceTree / "README.md"})),
                         [](const auto& info) { return info.param.name; });

// How blocks pair up: input and output belong to the program right above them, and prose
// between two blocks parts them.
TEST(Documentation, OutputBelongsToTheProgramRightAboveIt) {
    TemporaryFolder folder;
    const fs::path document = folder.path() / "guide.md";
    writeFile(document, "Text.\n\n"
                        "```pascal\nPROGRAM One;\n```\n\n"
                        "```input\n7\n```\n"
                        "```output\nseven\n```\n"
                        "```pascal\nPROGRAM Two;\n```\n"
                        "Some prose.\n"
                        "```output\nnot Two's\n```\n"
                        "```sh\nmarlune x\n```\n"
                        "```pascal\nBEGIN\n```\n");

    const auto programs = collectPrograms({document});

    ASSERT_EQ(programs.size(), 3u);
    EXPECT_EQ(programs[0].name, "guide_One");
    EXPECT_EQ(programs[0].source, "PROGRAM One;\r\n");
    EXPECT_EQ(programs[0].input, "7\r\n");
    EXPECT_TRUE(programs[0].hasOutput);
    EXPECT_EQ(programs[0].output, "seven\r\n");
    EXPECT_EQ(programs[1].name, "guide_Two");
    // The fences here run pascal, (prose), output, so the slot after Two holds the marker and the
    // output stays unclaimed.
    EXPECT_FALSE(programs[1].hasOutput);
    EXPECT_EQ(programs[2].source, "BEGIN\r\n");
    EXPECT_FALSE(programs[2].hasOutput);
}

} // namespace
} // namespace marlune::workbench
