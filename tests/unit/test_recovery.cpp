// Recovery files: beside the ledger, or in the fallback folder when its
// folder refuses them, and named once at the next start whatever the names hold.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "LedgerTestFiles.h"
#include "ToolTestFiles.h"
#include "ledger/LedgerRecovery.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

namespace fs = std::filesystem;

class RecoveryFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "XDG_STATE_HOME", "HOME" }) {
            const char* old = std::getenv(name);
            m_old.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
        entry.reason = "La sesión terminó antes de que la entrada pudiera guardarse.";
        entry.entry.Concepto = "Pendiente";
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_old) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    TempDir dir;
    RecoveredEntry entry;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_old;
};

TEST_F(RecoveryFiles, TheFallbackFolderFollowsTheStateHome)
{
    EXPECT_EQ(RecoveryFallbackFolder(), dir.file("state") + "/vandrel/recovered");
    ::setenv("XDG_STATE_HOME", "relative/state", 1);
    ::setenv("HOME", dir.file("home").c_str(), 1);
    EXPECT_EQ(RecoveryFallbackFolder(), dir.file("home") + "/.local/state/vandrel/recovered");
}

// The ledger's folder takes no file: here a path under a regular file, which
// refuses even root, as a read-only or full folder refuses a user.
TEST_F(RecoveryFiles, AFolderThatRefusesSendsTheFileToTheFallbackNamedNextStart)
{
    WriteBytes(dir.file("not-a-folder"), "x");
    const std::string ledger = dir.file("not-a-folder") + "/vdr.db";
    const std::string written = WriteRecoveryFile(ledger, entry, 1700000000);
    EXPECT_EQ(fs::path(written).parent_path(), fs::path(dir.file("state") + "/vandrel/recovered"));
    EXPECT_TRUE(fs::path(written).filename().string().starts_with("vdr.db."));
    EXPECT_NE(ReadBytes(written).find("Pendiente"), std::string::npos);
    EXPECT_EQ(fs::status(fs::path(written).parent_path()).permissions() & fs::perms::all,
        fs::perms::owner_all);

    // Another ledger of the same name elsewhere has none of it.
    fs::create_directory(dir.file("other"));
    EXPECT_TRUE(UnannouncedRecoveryFiles(dir.file("other") + "/vdr.db").empty());

    const std::vector<std::string> files = UnannouncedRecoveryFiles(ledger);
    ASSERT_EQ(files, std::vector<std::string> { written });
    MarkRecoveryFilesAnnounced(ledger, files);
    EXPECT_TRUE(UnannouncedRecoveryFiles(ledger).empty());
    EXPECT_TRUE(fs::exists(written));
}

TEST_F(RecoveryFiles, AnyNameIsAnnouncedOnce)
{
    const std::string names[] = { "dos\nlíneas.db", "barra\\n.db", "\n", "vdr.db" };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string ledger = dir.file(name);
        const std::string written = WriteRecoveryFile(ledger, entry, 1700000000);
        EXPECT_EQ(fs::path(written).parent_path(), dir.path());
        const std::vector<std::string> files = UnannouncedRecoveryFiles(ledger);
        ASSERT_EQ(files, std::vector<std::string> { written });
        MarkRecoveryFilesAnnounced(ledger, files);
        EXPECT_TRUE(UnannouncedRecoveryFiles(ledger).empty());
    }
}

// The list of named files cannot be written beside the ledger (here a
// folder stands under its name): it is kept in the fallback folder.
TEST_F(RecoveryFiles, AListTheLedgersFolderRefusesIsKeptInTheFallback)
{
    const std::string ledger = dir.file("vdr.db");
    const std::string written = WriteRecoveryFile(ledger, entry, 1700000000);
    fs::create_directories(dir.file(".vdr.db.recovered-announced") + "/inside");
    MarkRecoveryFilesAnnounced(ledger, UnannouncedRecoveryFiles(ledger));
    EXPECT_TRUE(UnannouncedRecoveryFiles(ledger).empty());
    // A later file is named in its turn.
    const std::string second = WriteRecoveryFile(ledger, entry, 1700000100);
    EXPECT_EQ(UnannouncedRecoveryFiles(ledger), std::vector<std::string> { second });
    EXPECT_TRUE(fs::exists(written));
}

} // namespace
