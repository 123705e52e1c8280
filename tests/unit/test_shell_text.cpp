// Text for a shell and for a terminal: a quoted word is read back by a real
// shell as exactly itself and runs nothing; control characters from a file
// reach a terminal written out, and a file as they are.

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "platform/shell/ShellQuote.h"
#include "platform/shell/TerminalText.h"

using namespace vandrel;

namespace {

// What /bin/sh makes of `line` as the arguments of printf '%s\0'.
std::string shellWords(const std::string& line, const std::string& folder)
{
    const std::string command = "cd '" + folder + "' && printf '%s|' " + line;
    FILE* p = ::popen(("/bin/sh -c " + ShellQuoted(command)).c_str(), "r");
    std::string out;
    char buffer[256];
    std::size_t n = 0;
    while (p && (n = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
        out.append(buffer, n);
    }
    if (p) {
        ::pclose(p);
    }
    return out;
}

TEST(ShellQuoted, AShellReadsBackExactlyTheWordAndRunsNothing)
{
    vandrel::testing::TemporaryFolder dir;
    const std::string words[] = {
        "x'$(touch PWNED)'`id`.db",
        "vdr.db",
        "",
        "'",
        "''",
        "a b\tc\nd",
        "$HOME ~ * ? [a] {b,c} ; & | < > ( ) ! # \\ \" =",
        "`touch PWNED`",
        "$(touch PWNED)",
        "-rf",
        "ñandú €",
    };
    for (const std::string& w : words) {
        SCOPED_TRACE(w);
        EXPECT_EQ(shellWords(ShellQuoted(w), dir.path()), w + "|");
    }
    EXPECT_EQ(ShellQuoted("x'$(touch PWNED)'`id`.db"), "'x'\\''$(touch PWNED)'\\''`id`.db'");
    EXPECT_FALSE(std::filesystem::exists(dir.file("PWNED")));
    EXPECT_EQ(ShellQuotedPath("-reverse.db"), "'./-reverse.db'");
    EXPECT_EQ(ShellQuotedPath("/tmp/-x"), "'/tmp/-x'");
}

TEST(TerminalText, ControlCharactersAreWrittenOutOnATerminalOnly)
{
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        { "A\x1b[31mRED", "A\\x1b[31mRED" },
        { "\x1b]0;pwned\x07\x1b[2J", "\\x1b]0;pwned\\x07\\x1b[2J" },
        { "tab\there\r\nnext", "tab\\x09here\\x0d\\x0anext" },
        { std::string("nul\0end", 7), "nul\\x00end" },
        { "del\x7f", "del\\x7f" },
        { "csi \xc2\x9b"
          "2J",
            "csi U+009B2J" },
        { "bare \x9b byte", "bare \\x9b byte" },
        { "over\xe2\x80\xaelong", "overU+202Elong" },
        { "cut \xe2\x82", "cut \\xe2\\x82" },
        { "Ñandú € 漢字 \\ ok", "Ñandú € 漢字 \\ ok" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(TerminalSafe(c.text), c.shown);
        std::ostringstream file;
        EXPECT_EQ(ShownText(file, c.text), c.text);
        std::ostringstream terminal;
        SetShownOnTerminal(terminal, true);
        EXPECT_EQ(ShownText(terminal, c.text), c.shown);
    }
    std::ostringstream terminal;
    SetShownOnTerminal(terminal, true);
    EXPECT_EQ(ShownLines(terminal, "uno\x1b\ndos\n"), "uno\\x1b\ndos\n");
}

} // namespace
