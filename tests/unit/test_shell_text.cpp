// Text for a shell and for a terminal: a quoted word is read back by a real
// shell as exactly itself and runs nothing; control characters from a file
// reach a terminal written out, and a file as they are; what is UTF-8 there
// is what is UTF-8 everywhere.

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "platform/base/Utf8.h"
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

// Only the well-formed sequences are UTF-8: each one the check refuses
// reaches a terminal byte by byte, each one it takes as it is.
TEST(Utf8Text, OnlyWellFormedSequencesAreUtf8)
{
    struct Case {
        std::string bytes;
        bool valid;
        std::string shown; ///< on a terminal
    };
    const Case cases[] = {
        { "", true, "" },
        // The first and last code points of each length, and those beside
        // the surrogates.
        { "\xc2\xa0 \xdf\xbf \xe0\xa0\x80 \xef\xbf\xbf", true,
            "\xc2\xa0 \xdf\xbf \xe0\xa0\x80 \xef\xbf\xbf" },
        { "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf", true, "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf" },
        { "\xed\x9f\xbf \xee\x80\x80", true, "\xed\x9f\xbf \xee\x80\x80" },
        // Overlong forms of '/', of U+07FF and of U+FFFF.
        { "\xc0\xaf", false, "\\xc0\\xaf" },
        { "\xc1\xbf", false, "\\xc1\\xbf" },
        { "\xe0\x9f\xbf", false, "\\xe0\\x9f\\xbf" },
        { "\xf0\x8f\xbf\xbf", false, "\\xf0\\x8f\\xbf\\xbf" },
        // Surrogates, the first and the last.
        { "\xed\xa0\x80", false, "\\xed\\xa0\\x80" },
        { "\xed\xbf\xbf", false, "\\xed\\xbf\\xbf" },
        // Past U+10FFFF, with F4 and with a lead byte no sequence has.
        { "\xf4\x90\x80\x80", false, "\\xf4\\x90\\x80\\x80" },
        { "\xf5\x80\x80\x80", false, "\\xf5\\x80\\x80\\x80" },
        // Cut short at the end, cut short before a plain character, and a
        // continuation byte with no lead.
        { "ab\xe2\x82", false, "ab\\xe2\\x82" },
        { "\xf0\x9f\x98x", false, "\\xf0\\x9f\\x98x" },
        { "\x80", false, "\\x80" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
        EXPECT_EQ(TerminalSafe(c.bytes), c.shown);
    }
}

} // namespace
