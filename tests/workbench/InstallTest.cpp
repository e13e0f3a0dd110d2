// The install target: cmake --install into an empty prefix puts every program, ERR.TXT, the
// documentation, the manual pages and the examples in the usual places, and the installed marlune finds its
// siblings and the error texts there from any folder.
#include "Process.h"
#include "Tools.h"

#include <gtest/gtest.h>

namespace marlune::workbench {
namespace {

namespace fs = std::filesystem;

// The manual page of each program, installed where man finds it and read with man -l without a
// warning from the formatter.
void expectManualPages(const fs::path& prefix) {
    const std::string man = MARLUNE_MAN;
    if (man.empty() || man.find("NOTFOUND") != std::string::npos) {
        ADD_FAILURE() << "man is needed to read the manual pages (scripts/setup.sh installs man-db)";
        return;
    }
    ProcessOptions options;
    options.environment = {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}};
    for (const char* program :
         {"marlune", "forge", "quill", "comrun", "lantern", "profile-listing"}) {
        const fs::path page = prefix / MARLUNE_MANDIR / "man1" / (std::string(program) + ".1");
        ASSERT_TRUE(fs::exists(page)) << page;
        const ProcessResult shown = runProcess({man, "--warnings", "-l", page.string()}, options);
        EXPECT_EQ(shown.exitCode, 0) << program << shown.errors;
        EXPECT_EQ(shown.errors, "") << program;
        EXPECT_NE(shown.output.find("SYNOPSIS"), std::string::npos) << shown.output;
        EXPECT_NE(shown.output.find("EXIT STATUS"), std::string::npos) << program;
    }
}

TEST(Install, PutsEverythingInItsPlaceAndTheInstalledWorkbenchWorks) {
    TemporaryFolder prefix;
    const ProcessResult installed = runProcess(
        {MARLUNE_CMAKE, "--install", MARLUNE_BUILD_DIR, "--prefix", prefix.path().string()}, {});
    ASSERT_EQ(installed.exitCode, 0) << installed.output << installed.errors;

    const fs::path bin = prefix.path() / MARLUNE_BINDIR;
    const fs::path documents = prefix.path() / MARLUNE_DOCDIR;
    for (const char* program :
         {"marlune", "forge", "quill", "comrun", "lantern", "profile-listing"}) {
        const auto permissions = fs::status(bin / program).permissions();
        EXPECT_NE(permissions & fs::perms::owner_exec, fs::perms::none) << program;
        EXPECT_NE(permissions & fs::perms::others_exec, fs::perms::none) << program;
    }
    const fs::path errorTexts = prefix.path() / MARLUNE_DATADIR / "marlune" / "ERR.TXT";
    ASSERT_TRUE(fs::exists(errorTexts));
    EXPECT_EQ(fs::file_size(errorTexts) % 80, 0u) << "ERR.TXT is made of 80-byte records";
    for (const fs::path& document :
         {documents / "README.md", documents / "language.md", documents / "examples" / "hello.pas",
          documents / "examples" / "picture.pas"}) {
        EXPECT_TRUE(fs::exists(document)) << document;
    }
    // Every NAME.out and NAME.in the examples' README speaks of is installed beside them.
    for (const auto& entry : fs::directory_iterator(fs::path(MARLUNE_SOURCE_DIR) / "examples")) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".out" || extension == ".in" || extension == ".pas") {
            EXPECT_TRUE(fs::exists(documents / "examples" / entry.path().filename())) << entry.path();
        }
    }

    expectManualPages(prefix.path());

    // The installed workbench from a folder of its own, with nothing of it on PATH.
    TemporaryFolder work;
    ProcessOptions options;
    options.workingDirectory = work.path();
    options.environment = {{"XDG_RUNTIME_DIR", work.path().string()}, {"PATH", "/usr/bin:/bin"}};
    fs::copy_file(documents / "examples" / "hello.pas", work.path() / "hello.pas");
    const ProcessResult run = runProcess({(bin / "marlune").string(), "run", "hello.pas"}, options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "Hello from Marlune Pascal!\r\n");

    writeFile(work.path() / "broken.pas", "PROGRAM Broken;\r\nBEGIN\r\n  x := 1\r\nEND.\r\n");
    const ProcessResult build = runProcess({(bin / "marlune").string(), "build", "broken.pas"}, options);
    EXPECT_EQ(build.exitCode, 3);
    std::string text = readFile(errorTexts).substr(80 * 29, 78);
    text.erase(text.find_last_not_of(' ') + 1);
    EXPECT_NE(build.errors.find("broken.pas:3:3: error 9: " + text + "\n"), std::string::npos)
        << "the text of error 9 from the installed ERR.TXT:\n"
        << build.errors;
}

} // namespace
} // namespace marlune::workbench
