// The program's command line: what it opens, how its window shows, and the
// answers that end it before any window (help, version, usage errors).

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

// Feeds argument lists to ParseCommandLine and checks the CommandLine that comes back: what to do,
// which ledger, how the window shows, what is kept for Qt, and the text and exit code of the
// answers that end early. The last test hands that result on to CreateLedgerHint and checks the
// shell command it suggests. No program is started. The fixture gives each test a temporary
// folder, made before its body and deleted after it, for the cases that need a folder that exists.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name keeps folders apart when tests run at the same time in separate
        // processes; the seed alone would be shared.
        m_dir = fs::temp_directory_path()
            / ("vandrel-cli-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())
                + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(CommandLineTest, WithoutArgumentsRunsOnTheWorkingFoldersLedger)
{
    // ledgerFile is filled in even with no argument, so only ledgerNamed tells the default from a
    // "vdr.db" the user typed.
    const CommandLine c = ParseCommandLine({});
    EXPECT_EQ(c.action, CommandLine::Action::Run);
    EXPECT_EQ(c.ledgerFile, "vdr.db");
    EXPECT_FALSE(c.ledgerNamed);
    EXPECT_EQ(c.show, ShowState::Normal);
}

TEST_F(CommandLineTest, AFolderMeansItsVdrDbAndAFileItself)
{
    // SetUp made this folder, so the path gets "vdr.db" added. The names below do not exist in it
    // and must come back as they are.
    const CommandLine folder = ParseCommandLine({ m_dir.string() });
    EXPECT_EQ(folder.action, CommandLine::Action::Run);
    EXPECT_EQ(fs::path(folder.ledgerFile), m_dir / "vdr.db");
    EXPECT_TRUE(folder.ledgerNamed);

    // Any name: a file manager's "Open with" passes whatever the user chose,
    // and a file not there yet is the start-up's error to report.
    for (const std::string name : { "cuentas 2026.sqlite", "no-such-file.db" }) {
        const CommandLine file = ParseCommandLine({ (m_dir / name).string() });
        EXPECT_EQ(fs::path(file.ledgerFile), m_dir / name);
    }
    const CommandLine dashed = ParseCommandLine({ "--", "-raro.db" });
    EXPECT_EQ(dashed.action, CommandLine::Action::Run);
    EXPECT_EQ(dashed.ledgerFile, "-raro.db");
}

TEST_F(CommandLineTest, ShowStates)
{
    EXPECT_EQ(ParseCommandLine({ "--maximized" }).show, ShowState::Maximized);
    // The option comes first and the ledger second; both have to take effect.
    const CommandLine c = ParseCommandLine({ "--minimized", m_dir.string() });
    EXPECT_EQ(c.show, ShowState::Minimized);
    EXPECT_TRUE(c.ledgerNamed);
}

TEST_F(CommandLineTest, HelpAndVersionEndWithCodeZero)
{
    for (const std::string arg : { "--help", "-h" }) {
        // Help stands between a valid option and an unknown one: "--bogus" must not turn the
        // answer into a usage error.
        const CommandLine c = ParseCommandLine({ "--maximized", arg, "--bogus" });
        EXPECT_EQ(c.action, CommandLine::Action::Exit);
        EXPECT_EQ(c.exitCode, 0);
        EXPECT_NE(c.output.find("Usage: vandrel [OPTION]... [LEDGER]"), std::string::npos);
        EXPECT_NE(c.output.find("--minimized"), std::string::npos);
        EXPECT_TRUE(c.error.empty());
    }
    const CommandLine v = ParseCommandLine({ "--version" });
    EXPECT_EQ(v.exitCode, 0);
    // The whole text is compared, so a change of the program's version has to be made here too.
    EXPECT_EQ(v.output, "vandrel 1.0.0.12\n");
}

TEST_F(CommandLineTest, UsageErrorsEndWithCodeTwoAndSayWhy)
{
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        { { "--bogus" }, "unknown option '--bogus'" },
        { { "-x", "vdr.db" }, "unknown option '-x'" },
        { { "a.db", "b.db" }, "'b.db' is one too many" },
        { { "--maximized", "--minimized" }, "exclude each other" },
        { { "" }, "empty" },
        { { "-style" }, "'-style' needs a value" },
    };
    // `says` is only a part of the error. Whatever the case, the message must also point to --help
    // and nothing may land in output.
    for (const auto& c : cases) {
        const CommandLine r = ParseCommandLine(c.args);
        EXPECT_EQ(r.action, CommandLine::Action::Exit) << c.says;
        EXPECT_EQ(r.exitCode, 2) << c.says;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        EXPECT_NE(r.error.find("vandrel --help"), std::string::npos) << r.error;
        EXPECT_TRUE(r.output.empty());
    }
}

TEST_F(CommandLineTest, QtsOwnOptionsAreLeftToTheApplication)
{
    // "-platform" and "-session" take the next argument with them, "-reverse" does not. Were it
    // read as taking one, "x.db" would go to Qt and the ledger would fall back to the default.
    const CommandLine c
        = ParseCommandLine({ "-platform", "offscreen", "-session", "1234_5", "-reverse", "x.db" });
    EXPECT_EQ(c.action, CommandLine::Action::Run);
    EXPECT_EQ(c.ledgerFile, "x.db");
    EXPECT_EQ(c.qtArguments,
        (std::vector<std::string> { "-platform", "offscreen", "-session", "1234_5", "-reverse" }));
}

// After "--" nothing is an option, Qt's neither: the application object is
// never given what follows.
TEST_F(CommandLineTest, AfterTheEndOfOptionsEverythingIsALedger)
{
    // The same "-reverse" that goes to Qt in the test above is a file name here, and the "--"
    // itself is not passed on either.
    const CommandLine c = ParseCommandLine({ "-style", "fusion", "--", "-reverse" });
    EXPECT_EQ(c.action, CommandLine::Action::Run);
    EXPECT_EQ(c.ledgerFile, "-reverse");
    EXPECT_EQ(c.qtArguments, (std::vector<std::string> { "-style", "fusion" }));
    EXPECT_TRUE(ParseCommandLine({ "--", "-platform" }).qtArguments.empty());
    EXPECT_EQ(ParseCommandLine({ "--", "--help" }).ledgerFile, "--help");
}

TEST_F(CommandLineTest, CreateHintNamesTheLedgerLookedForByItsFullPath)
{
    const std::string here = std::filesystem::current_path().string();
    // The expected commands put `here` between single quotes unchanged, so a working folder with a
    // ' in its path would make them wrong; the test stops here and shows the path.
    ASSERT_EQ(here.find_first_of(" '"), std::string::npos) << here;
    // Inside single quotes a shell expands nothing, so $(...) and backticks stay as they are. A '
    // has to close the quotes, stand escaped and open them again: l'ana becomes 'l'\''ana'.
    // Relative names are put after the working folder and ".." is resolved.
    const struct {
        std::vector<std::string> args;
        std::string command;
    } cases[] = {
        { {}, "vandrel-table create '" + here + "/vdr.db'" },
        { { "--", "/home/ana/Documentos/cuentas.db" },
            "vandrel-table create '/home/ana/Documentos/cuentas.db'" },
        { { "--", "/home/ana/Mis cuentas.db" }, "vandrel-table create '/home/ana/Mis cuentas.db'" },
        { { "--", "/tmp/l'ana.db" }, "vandrel-table create '/tmp/l'\\''ana.db'" },
        { { "--", "/tmp/x'$(touch PWNED)'`id`.db" },
            "vandrel-table create '/tmp/x'\\''$(touch PWNED)'\\''`id`.db'" },
        { { "--", "-raro.db" }, "vandrel-table create '" + here + "/-raro.db'" },
        { { "--", "cuentas/../otras/vdr.db" }, "vandrel-table create '" + here + "/otras/vdr.db'" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            CreateLedgerHint(ParseCommandLine(c.args)), "Make one with \"" + c.command + "\"");
    }
}

} // namespace
} // namespace vandrel
