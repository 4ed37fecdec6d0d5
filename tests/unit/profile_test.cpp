// Profile files through sys::, the same cases on both backends: on Windows
// they reach KERNEL32's own functions, so every expectation here is also
// checked against the real thing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/failure.h"
#include "platform/profile_values.h"
#include "platform/sys.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

// Both are compared because the return value leaves out the final NUL: "v1" writes three bytes and
// returns 2.
struct Result {
    std::string written;  // every byte the call wrote, in order
    DWORD ret;
};

// The call twice, over buffers of two fillings: a byte that either run
// changed was written. The buffer is larger than `size` so that a write
// past it shows.
Result Read(const std::string& file, LPCSTR section, LPCSTR key, LPCSTR fallback, DWORD size = 256)
{
    // A byte written with the value of one filling still differs from the other, so no written
    // byte can hide. The 32 bytes past `size` catch an overrun.
    std::vector<char> first(size + 32, '\xCC');
    std::vector<char> second(size + 32, '\x33');
    DWORD ret = sys::GetPrivateProfileStringA(section, key, fallback, first.data(), size, file.c_str());
    sys::GetPrivateProfileStringA(section, key, fallback, second.data(), size, file.c_str());
    size_t touched = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        // Ends as one past the last changed byte. For "v1" the indexes 0 to 2 differ, which gives
        // 3 and the text "v1\0".
        if (first[i] != '\xCC' || second[i] != '\x33') touched = i + 1;
    }
    // Built with a length, since lists hold NUL bytes inside.
    return {std::string(first.data(), touched), ret};
}

// What a lookup gives, "<none>" for the default.
std::string Value(const std::string& file, const char* section, const char* key)
{
    // Values of more than 255 characters come back cut, which the test of long written values
    // relies on.
    char buffer[256];
    sys::GetPrivateProfileStringA(section, key, "<none>", buffer, sizeof buffer, file.c_str());
    return buffer;
}

std::string Printable(const std::string& bytes)
{
    std::string out;
    // Read as unsigned: with a signed char, the byte E9 would be negative and print as FFFFFFE9,
    // not E9.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// A null key asks for the section's key names, and a null section for the section names. `written`
// includes the closing NUL bytes; `ret` leaves out the last one.
struct ReadCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    const char* fallback;
    DWORD size;
    std::string written;
    DWORD ret;
};

class ProfileTest : public ::testing::Test {
protected:
    // An existing file of that name is overwritten. A name such as "sub/x.ini" needs its directory
    // made beforehand.
    std::string File(const std::string& name, const std::string& content)
    {
        std::string path = dir / name;
        test::WriteFile(path, content);
        return path;
    }

    // The names in the test directory, where no staged file may stay.
    std::set<std::string> Names() const
    {
        // A set, since the order in which a directory lists its files is not fixed.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    void ExpectReads(const std::vector<ReadCase>& cases)
    {
        for (const ReadCase& c : cases) {
            // The file is written anew for each row, even where the content is the same as before.
            Result result = Read(File("case.ini", c.file), c.section, c.key, c.fallback, c.size);
            // Escaped on both sides, so that a failure message shows NUL and control bytes instead
            // of breaking off at them.
            EXPECT_EQ(Printable(result.written), Printable(c.written)) << c.name;
            EXPECT_EQ(result.ret, c.ret) << c.name;
        }
    }

    test::TempDir dir;
};

// Most sections hold a k whose value tells where it stands, so a lookup that ends up in the wrong
// section shows which one it hit. "[Unclosed" has no closing bracket and so is no header: the k2
// after it still belongs to "a]b".
const std::string kSections =
    "; comment before any section\r\n"
    "top=before headers\r\n"
    "[Case]\r\nMixedKey=mixed value\r\n"
    "[  Padded  ]\r\nk=padded header\r\n"
    "   [Indented] trailing text\r\nk=indented\r\n"
    "[a]b]\r\nk=last bracket\r\n"
    "[Unclosed\r\nk2=belongs to a]b\r\n"
    "[]\r\nk=under empty header\r\n"
    "[Dup]\r\nk=first\r\nk=second\r\nK=third\r\n"
    "[dup]\r\nonly_in_second=x\r\n"
    "[S\xC4]\r\nk=high\r\n";

// One key for each trimming or quoting rule. The names are part of the test too: some have blanks
// around them, some start with ';' or '#', one is empty, and "bare line" has no '='.
const std::string kValues =
    "[V]\r\n"
    "  spaced = v1  \r\n"
    "tabs=\t\x0B v2 \x0C\x1A\r\n"
    "inner=a  b\tc\r\n"
    "kept=\x01x\xA0\r\n"
    "eq=a=b\r\n"
    "dq=\"double\"\r\n"
    "sq='single'\r\n"
    "dq_padded=  \"  in  \"  \r\n"
    "mixed=\"a'\r\n"
    "lone=\"\r\n"
    "empty_quotes=\"\"\r\n"
    "inner_quote=\"a\"b\"\r\n"
    "short=\"abc\"\r\n"
    "; semi=found by lookups\r\n"
    "# hash=a key\r\n"
    "inline=1 ; not a comment\r\n"
    "bare line\r\n"
    "=nameless\r\n"
    "empty=\r\n"
    "blanks=   \r\n";

TEST_F(ProfileTest, LookupsFindSectionsAndKeys)
{
    // A header's name runs to its last ']', so "[a]b]" is "a]b" and not "a". The empty section
    // name means the lines before the first header, which leaves "[]" out of reach. Case is folded
    // for ASCII letters but not for C4 and E4. Only the first section of a name is searched, so
    // only_in_second gives the default.
    ExpectReads({
        {"exact", kSections, "Case", "MixedKey", "NONE", 256, "mixed value\0"s, 11},
        {"other case", kSections, "CASE", "mixedkey", "NONE", 256, "mixed value\0"s, 11},
        {"query trimmed", kSections, " Case\t", "\tMixedKey ", "NONE", 256, "mixed value\0"s, 11},
        {"header trimmed", kSections, "Padded", "k", "NONE", 256, "padded header\0"s, 13},
        {"text after header", kSections, "Indented", "k", "NONE", 256, "indented\0"s, 8},
        {"last bracket", kSections, "a]b", "k", "NONE", 256, "last bracket\0"s, 12},
        {"first bracket", kSections, "a", "k", "NONE", 256, "NONE\0"s, 4},
        {"unclosed header", kSections, "a]b", "k2", "NONE", 256, "belongs to a]b\0"s, 14},
        {"top section", kSections, "", "top", "NONE", 256, "before headers\0"s, 14},
        {"[] unreachable", kSections, "", "k", "NONE", 256, "NONE\0"s, 4},
        {"first duplicate key", kSections, "Dup", "K", "NONE", 256, "first\0"s, 5},
        {"second section", kSections, "Dup", "only_in_second", "NONE", 256, "NONE\0"s, 4},
        {"high bit exact", kSections, "S\xC4", "k", "NONE", 256, "high\0"s, 4},
        {"high bit folded", kSections, "s\xE4", "k", "NONE", 256, "NONE\0"s, 4},
        {"missing section", kSections, "Nope", "k", "NONE", 256, "NONE\0"s, 4},
    });
}

TEST_F(ProfileTest, ValuesAreTrimmedAndUnquoted)
{
    // Blank, tab, VT, FF and ^Z are trimmed from the ends; 01 and A0 are not. One pair of like
    // quotes goes after that, and blanks inside it stay. For the three sizes at the end, drop the
    // opening quote first, which leaves the four characters abc". Size 3 copies ab and is done.
    // From size 4 on the last copied character is dropped: size 4 copies abc and keeps ab, size 5
    // copies abc" and keeps abc.
    ExpectReads({
        {"blanks", kValues, "V", "spaced", "NONE", 256, "v1\0"s, 2},
        {"tab VT FF ^Z", kValues, "V", "tabs", "NONE", 256, "v2\0"s, 2},
        {"inner blanks", kValues, "V", "inner", "NONE", 256, "a  b\tc\0"s, 6},
        {"control, NBSP kept", kValues, "V", "kept", "NONE", 256, "\x01x\xA0\0"s, 3},
        {"first '='", kValues, "V", "eq", "NONE", 256, "a=b\0"s, 3},
        {"double quotes", kValues, "V", "dq", "NONE", 256, "double\0"s, 6},
        {"single quotes", kValues, "V", "sq", "NONE", 256, "single\0"s, 6},
        {"quotes after trim", kValues, "V", "dq_padded", "NONE", 256, "  in  \0"s, 6},
        {"unlike quotes", kValues, "V", "mixed", "NONE", 256, "\"a'\0"s, 3},
        {"lone quote", kValues, "V", "lone", "NONE", 256, "\"\0"s, 1},
        {"empty quotes", kValues, "V", "empty_quotes", "NONE", 256, "\0"s, 0},
        {"inner quote", kValues, "V", "inner_quote", "NONE", 256, "a\"b\0"s, 3},
        {"';' line", kValues, "V", "; semi", "NONE", 256, "found by lookups\0"s, 16},
        {"'#' line", kValues, "V", "# hash", "NONE", 256, "a key\0"s, 5},
        {"inline ';'", kValues, "V", "inline", "NONE", 256, "1 ; not a comment\0"s, 17},
        {"no '='", kValues, "V", "bare line", "NONE", 256, "NONE\0"s, 4},
        {"empty name", kValues, "V", "", "NONE", 256, "nameless\0"s, 8},
        {"empty value", kValues, "V", "empty", "NONE", 256, "\0"s, 0},
        {"blank value", kValues, "V", "blanks", "NONE", 256, "\0"s, 0},
        // The closing quote is dropped only when the buffer held it.
        {"quoted size 3", kValues, "V", "short", "NONE", 3, "ab\0"s, 2},
        {"quoted size 4", kValues, "V", "short", "NONE", 4, "ab\0"s, 2},
        {"quoted size 5", kValues, "V", "short", "NONE", 5, "abc\0"s, 3},
    });
}

TEST_F(ProfileTest, DefaultsAndBufferSizes)
{
    const std::string file = "[S]\r\nk=value\r\n";
    // The default is treated a little differently from a value in the file: trailing blanks go,
    // while leading blanks and a trailing tab stay. Size 0 writes nothing at all, and size 1 just
    // the NUL. The five characters of "value" need size 6.
    ExpectReads({
        {"null default", file, "S", "x", nullptr, 256, "\0"s, 0},
        {"trailing blanks go", file, "S", "x", "NONE  ", 256, "NONE\0"s, 4},
        {"leading blanks stay", file, "S", "x", "  NONE", 256, "  NONE\0"s, 6},
        {"trailing tab stays", file, "S", "x", "NONE\t", 256, "NONE\t\0"s, 5},
        {"quotes go", file, "S", "x", "\"NONE\"", 256, "NONE\0"s, 4},
        {"size 0", file, "S", "k", "NONE", 0, ""s, 0},
        {"size 1", file, "S", "k", "NONE", 1, "\0"s, 0},
        {"size 3", file, "S", "k", "NONE", 3, "va\0"s, 2},
        {"exact fit", file, "S", "k", "NONE", 6, "value\0"s, 5},
        {"default cut", file, "S", "x", "NONE", 3, "NO\0"s, 2},
    });
}

TEST_F(ProfileTest, LongValuesAreCutAt255)
{
    // After its opening quote q254 has 255 characters left, q255 has 256 and q256 has 257. A
    // buffer of 256 takes 255 of them, and the last copied one is dropped while the rest is no
    // longer than 256. So q254 loses its quote and gives 254 characters, q255 loses a real
    // character and gives 254, and q256 loses none and gives 255.
    std::string file = "[L]\r\nl255=" + std::string(255, 'b') + "\r\nl300=" + std::string(300, 'c') + "\r\nq254=\"" +
                       std::string(254, 'd') + "\"\r\nq255=\"" + std::string(255, 'e') + "\"\r\nq256=\"" +
                       std::string(256, 'f') + "\"\r\n";
    // The row for the long default holds a pointer into a temporary string. That string lives
    // until the end of this statement, so the call can still read it.
    ExpectReads({
        {"255", file, "L", "l255", "", 256, std::string(255, 'b') + '\0', 255},
        {"300", file, "L", "l300", "", 256, std::string(255, 'c') + '\0', 255},
        {"quoted 254", file, "L", "q254", "", 256, std::string(254, 'd') + '\0', 254},
        {"quoted 255", file, "L", "q255", "", 256, std::string(254, 'e') + '\0', 254},
        {"quoted 256", file, "L", "q256", "", 256, std::string(255, 'f') + '\0', 255},
        {"long default", file, "L", "x", std::string(300, 'g').c_str(), 256, std::string(255, 'g') + '\0', 255},
    });
}

TEST_F(ProfileTest, FileFormsAndOddFiles)
{
    // A mark decides the encoding. Without one C3 A9 80 comes back as the same three bytes; after
    // the UTF-8 mark C3 A9 and E2 82 AC become E9 and 80. In UTF-16LE, E9 00 and AC 20 give the
    // same two bytes. A file of nothing but a mark has no sections, and a line holding just ^Z
    // counts as blank.
    ExpectReads({
        {"LF", "[S]\nk=a\nk2=b\n", "S", "k2", "NONE", 256, "b\0"s, 1},
        {"CR", "[S]\rk=a\rk2=b\r", "S", "k2", "NONE", 256, "b\0"s, 1},
        {"mixed", "[S]\r\nk=a\nk2=b\rk3=c", "S", "k3", "NONE", 256, "c\0"s, 1},
        {"blank and ^Z lines", "\r\n  \r\n[S]\r\n\t\r\n\x1A\r\nk=a\r\n", "S", "k", "NONE", 256, "a\0"s, 1},
        {"no mark: bytes as they are", "[S]\r\nk=\xC3\xA9\x80\r\n", "S", "k", "NONE", 256, "\xC3\xA9\x80\0"s, 3},
        {"UTF-8 mark", "\xEF\xBB\xBF[S]\r\nk=\xC3\xA9\xE2\x82\xAC\r\n", "S", "k", "NONE", 256, "\xE9\x80\0"s, 2},
        {"UTF-16LE mark", "\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xE9\0\xAC\x20"s, "S", "k", "NONE", 256, "\xE9\x80\0"s, 2},
        {"only a mark", "\xEF\xBB\xBF", "S", "k", "NONE", 256, "NONE\0"s, 4},
        {"NUL ends a value", "[S]\r\nk=a\0b\r\nk2=c\r\n"s, "S", "k", "NONE", 256, "a\0"s, 1},
        {"NUL ends only its line's value", "[S]\r\nk=a\0b\r\nk2=c\r\n"s, "S", "k2", "NONE", 256, "c\0"s, 1},
        {"empty file", "", "S", "k", "NONE", 256, "NONE\0"s, 4},
    });
}

TEST_F(ProfileTest, KeyAndSectionLists)
{
    // Lists differ from lookups: a line starting with ';' and one without '=' are not listed,
    // though a lookup can find the first kind. The second [Keys] shows that a key list stops at
    // the first section of the name, while the section list names both.
    const std::string file =
        "[Keys]\r\na=1\r\nbb=2\r\n; c=3\r\nbare\r\nccc=3\r\n"
        "[Dup]\r\nk=1\r\nK=2\r\n"
        "[Hole]\r\nx=1\r\n=2\r\ny=3\r\n"
        "[HoleFirst]\r\n=1\r\ny=2\r\n"
        "[Comments]\r\n;k=v\r\n"
        "[Keys]\r\nd=4\r\n"
        "[]\r\n";
    // The whole key list takes ten bytes and fits from size 11 on. At size 10 nine bytes are
    // written and 8 is returned, at size 8 seven and 6: a cut list returns the size less two. Size
    // 2 leaves no room for a name, so the default takes over and is cut to "N". A list that would
    // start with an empty name counts as empty and gives the default too. A list of sections that
    // finds none is empty instead: the default plays no part there.
    ExpectReads({
        {"keys", file, "Keys", nullptr, "", 256, "a\0bb\0ccc\0\0"s, 9},
        {"duplicates listed", file, "dup", nullptr, "", 256, "k\0K\0\0"s, 4},
        {"empty name", file, "Hole", nullptr, "", 256, "x\0\0y\0\0"s, 5},
        {"empty name first: default", file, "HoleFirst", nullptr, "NONE", 256, "NONE\0"s, 4},
        {"nothing listed: default", file, "Comments", nullptr, "NONE", 256, "NONE\0"s, 4},
        {"missing section: default", file, "Nope", nullptr, "NONE", 256, "NONE\0"s, 4},
        {"default cut", file, "Nope", nullptr, "NONE", 3, "NO\0"s, 2},
        {"fits exactly", file, "Keys", nullptr, "", 11, "a\0bb\0ccc\0\0"s, 9},
        // One byte short: the last name is cut and the final NUL is not written.
        {"cut at the end", file, "Keys", nullptr, "", 10, "a\0bb\0ccc\0"s, 8},
        {"cut in a name", file, "Keys", nullptr, "", 8, "a\0bb\0c\0"s, 6},
        {"cut to nothing", file, "Keys", nullptr, "NONE", 2, "N\0"s, 1},
        {"size 1", file, "Keys", nullptr, "NONE", 1, "\0"s, 0},
        {"size 0", file, "Keys", nullptr, "NONE", 0, ""s, 0},
        {"sections", file, nullptr, nullptr, "NONE", 256, "Keys\0Dup\0Hole\0HoleFirst\0Comments\0Keys\0\0"s, 38},
        {"sections cut", file, nullptr, nullptr, "", 12, "Keys\0Dup\0H\0"s, 10},
        {"no sections", "k=v\r\n", nullptr, nullptr, "NONE", 256, "\0"s, 0},
    });
}

TEST_F(ProfileTest, MissingFilesGiveTheDefault)
{
    std::string missing = dir / "missing.ini";
    // The backslash separates directories on both platforms here, so this names a file in a
    // directory that does not exist.
    std::string inMissingDirectory = dir / "nodir\\missing.ini";
    EXPECT_EQ(Read(missing, "S", "k", "NONE  ").written, "NONE\0"s);
    EXPECT_EQ(Read(inMissingDirectory, "S", "k", "NONE").written, "NONE\0"s);
    EXPECT_EQ(Read(missing, "S", nullptr, "NONE").written, "NONE\0"s);
    // With no section given the answer is an empty list, not the default, just as for a file
    // without headers.
    EXPECT_EQ(Read(missing, nullptr, nullptr, "NONE").written, "\0"s);
    // The directory itself stands in for the file and gives the default as a missing file does.
    EXPECT_EQ(Read(dir.Text(), "S", "k", "NONE").written, "NONE\0"s);
}

// Changes the current directory and, on POSIX, an environment variable. Both belong to the whole
// process, so TearDown has to put them back for the tests that follow.
class ProfilePathTest : public ProfileTest {
protected:
    void SetUp() override
    {
#ifndef _WIN32
        // The text is copied before setenv runs, because setenv may invalidate the pointer that
        // getenv returned.
        const char* previous = std::getenv("WENDRAKE_WINDOWS_DIR");
        savedWindowsDir = previous ? previous : "";
        // Keeps "not set" apart from "set to nothing", so that TearDown can restore either one
        // exactly.
        hadWindowsDir = previous != nullptr;
        setenv("WENDRAKE_WINDOWS_DIR", (dir / "windows").c_str(), 1);
        std::filesystem::create_directory(dir / "windows");
#endif
        char buffer[260];
        // The call returns the length of the path, or the size it would need if the buffer is too
        // small, so a result below the buffer's size means the path fitted.
        ASSERT_LT(sys::GetWindowsDirectoryA(buffer, sizeof buffer), sizeof buffer);
        windows = buffer;
        // Must be saved before the change below, or TearDown would have nowhere to return to.
        start = std::filesystem::current_path().string();
        ASSERT_TRUE(sys::SetCurrentDirectoryA(dir.Text().c_str()));
    }

    void TearDown() override
    {
        // The fixture's directory is removed after TearDown, and Windows does not delete a
        // directory that is some process's current one.
        sys::SetCurrentDirectoryA(start.c_str());
        // On Windows this is the machine's real Windows directory, where the test file must not
        // stay behind.
        std::remove((windows + "/" + kBare).c_str());
#ifndef _WIN32
        if (hadWindowsDir)
            setenv("WENDRAKE_WINDOWS_DIR", savedWindowsDir.c_str(), 1);
        else
            unsetenv("WENDRAKE_WINDOWS_DIR");
#endif
    }

    // No directory part, which is what sends the lookup to the Windows directory.
    static constexpr const char* kBare = "wendrake_profile_test.ini";
    std::string windows;
    std::string start;
    std::string savedWindowsDir;
    bool hadWindowsDir = false;
};

TEST_F(ProfilePathTest, BareNamesMeanTheWindowsDirectory)
{
    // The same name in both places with different values, so the value read tells which file was
    // opened.
    test::WriteFile((windows + "/" + kBare), "[S]\r\nk=windows\r\n");
    File(kBare, "[S]\r\nk=current\r\n");
    std::filesystem::create_directory(dir.Path() / "sub");
    File("sub/x.ini", "[S]\r\nk=sub\r\n");
    EXPECT_EQ(Value(kBare, "S", "k"), "windows");
    // A leading ".\" is directory enough to make the name relative to the current one.
    EXPECT_EQ(Value(std::string(".\\") + kBare, "S", "k"), "current");
    // Either kind of slash counts as a directory part, so both spellings reach the same file.
    EXPECT_EQ(Value("sub\\x.ini", "S", "k"), "sub");
    EXPECT_EQ(Value("sub/x.ini", "S", "k"), "sub");
}

TEST_F(ProfilePathTest, BareNamesAreWrittenInTheWindowsDirectory)
{
    // Starts without the file, so that the exact bytes below are those of a newly created one.
    std::remove((windows + "/" + kBare).c_str());
    ASSERT_TRUE(sys::WritePrivateProfileStringA("S", "k", "v", kBare));
    EXPECT_EQ(test::ReadFile(windows + "/" + kBare), "[S]\r\nk=v\r\n");
    // The current directory is the fixture's, so a bare name taken as relative would have left its
    // file here.
    EXPECT_FALSE(test::Exists(dir / kBare));
}

// Writes are checked by reading back: Wine rewrites the whole file, so only
// the POSIX tests compare bytes.
TEST_F(ProfileTest, WritesCreateReplaceAndDelete)
{
    std::string path = dir / "w.ini";
    ASSERT_TRUE(sys::WritePrivateProfileStringA("Sec", "Key", "Value", path.c_str()));
    EXPECT_EQ(test::ReadFile(path), "[Sec]\r\nKey=Value\r\n");
    EXPECT_TRUE(sys::WritePrivateProfileStringA("Other", "o", "1", path.c_str()));
    EXPECT_TRUE(sys::WritePrivateProfileStringA("Sec", "Key2", "2", path.c_str()));
    // Names are trimmed and compared without regard to case, so this replaces Key instead of
    // adding a second key or section.
    EXPECT_TRUE(sys::WritePrivateProfileStringA(" SEC ", "KEY", "new", path.c_str()));
    // The replaced key keeps its place and the file's own spelling, "Key" rather than "KEY".
    EXPECT_EQ(Read(path, "Sec", nullptr, "").written, "Key\0Key2\0\0"s);
    EXPECT_EQ(Read(path, nullptr, nullptr, "").written, "Sec\0Other\0\0"s);
    EXPECT_EQ(Value(path, "Sec", "Key"), "new");

    EXPECT_TRUE(sys::WritePrivateProfileStringA("Sec", "Key2", nullptr, path.c_str()));
    EXPECT_EQ(Value(path, "Sec", "Key2"), "<none>");
    EXPECT_EQ(Value(path, "Sec", "Key"), "new");
    // Deleting a key that is not there counts as success.
    EXPECT_TRUE(sys::WritePrivateProfileStringA("Sec", "nokey", nullptr, path.c_str()));
    EXPECT_TRUE(sys::WritePrivateProfileStringA("Other", nullptr, nullptr, path.c_str()));
    EXPECT_EQ(Read(path, nullptr, nullptr, "").written, "Sec\0\0"s);
    // Without a section there is nowhere to put the key, and the call fails.
    EXPECT_FALSE(sys::WritePrivateProfileStringA(nullptr, "k", "v", path.c_str()));
}

TEST_F(ProfileTest, WrittenValuesReadBack)
{
    // A null readBack stands for the first 255 characters of l300, the most that the buffer in
    // Value() can take.
    struct Case {
        const char* value;
        const char* readBack;
    };
    const std::string l300(300, 'x');
    const std::vector<Case> cases = {
        {"  padded  ", "padded"}, {"\"quoted\"", "quoted"}, {"", ""}, {"a=b;c", "a=b;c"}, {l300.c_str(), nullptr},
    };
    std::string path = dir / "values.ini";
    for (const Case& c : cases) {
        ASSERT_TRUE(sys::WritePrivateProfileStringA("S", "k", c.value, path.c_str())) << c.value;
        // Padding and outer quotes are lost by the time a value is read back, so those two cases
        // expect less than was passed in.
        EXPECT_EQ(Value(path, "S", "k"), c.readBack ? c.readBack : l300.substr(0, 255)) << c.value;
    }
    // Line breaks are written as they are and make lines of their own.
    ASSERT_TRUE(sys::WritePrivateProfileStringA("S", "nl", "a\r\nb=c", path.c_str()));
    // The text "nl=a\r\nb=c" lands as two lines, so nl ends at the break and b is found as a key
    // of S.
    EXPECT_EQ(Value(path, "S", "nl"), "a");
    EXPECT_EQ(Value(path, "S", "b"), "c");
}

TEST_F(ProfileTest, WritesFollowLookups)
{
    // `after` lists what lookups must give once the write is done, the new value and also older
    // ones that must have survived it.
    struct Case {
        const char* name;
        const char* start;
        const char* section;
        const char* key;
        const char* value;
        std::vector<std::vector<const char*>> after;  // {section, key, value}
    };
    const std::vector<Case> cases = {
        {"first duplicate key", "[S]\r\nk=1\r\nk=2\r\n", "S", "K", "new", {{"S", "k", "new"}}},
        {"first duplicate section", "[S]\r\na=1\r\n[T]\r\n[s]\r\nb=2\r\n", "S", "b", "new", {{"S", "b", "new"}}},
        {"line without '='", "[S]\r\nbare\r\nk=v\r\n", "S", "bare", "now", {{"S", "bare", "now"}, {"S", "k", "v"}}},
        {"';' line", "[S]\r\n;k=1\r\n", "S", ";k", "2", {{"S", ";k", "2"}}},
        {"top section", "t=1\r\n[S]\r\nk=v\r\n", "", "t2", "2", {{"", "t2", "2"}, {"", "t", "1"}, {"S", "k", "v"}}},
        {"file without final line end", "[S]\r\nk=v", "S", "k2", "v2", {{"S", "k", "v"}, {"S", "k2", "v2"}}},
        {"LF file, new section", "[S]\nk=v\n", "T", "k", "t", {{"S", "k", "v"}, {"T", "k", "t"}}},
        {"UTF-8 file", "\xEF\xBB\xBF[S]\r\nk=old\r\n", "S", "h", "\xE9", {{"S", "h", "\xE9"}, {"S", "k", "old"}}},
    };
    for (const Case& c : cases) {
        std::string path = File("follow.ini", c.start);
        ASSERT_TRUE(sys::WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str())) << c.name;
        for (const auto& expected : c.after) {
            EXPECT_EQ(Value(path, expected[0], expected[1]), expected[2]) << c.name << ": " << expected[1];
        }
    }
}

TEST_F(ProfileTest, UnchangedValueLeavesTheFileAlone)
{
    // A rewrite would show here: replacing a value drops the blanks after it, and this one has
    // two.
    const std::string content = "; note\n[S]\n  k = v  \n\n";
    std::string path = File("same.ini", content);
    EXPECT_TRUE(sys::WritePrivateProfileStringA("S", "k", "v", path.c_str()));
    // Leading blanks are dropped from the argument before the comparison, so "  v" equals the
    // stored value.
    EXPECT_TRUE(sys::WritePrivateProfileStringA("S", "k", "  v", path.c_str()));
    EXPECT_TRUE(sys::WritePrivateProfileStringA("S", "missing", nullptr, path.c_str()));
    EXPECT_EQ(test::ReadFile(path), content);

    std::string absent = dir / "absent.ini";
    // Deleting from a file that does not exist has nothing to do. It succeeds and must not create
    // the file.
    EXPECT_TRUE(sys::WritePrivateProfileStringA("S", "k", nullptr, absent.c_str()));
    EXPECT_TRUE(sys::WritePrivateProfileStringA("S", nullptr, nullptr, absent.c_str()));
    EXPECT_FALSE(test::Exists(absent));
    // No staged file either, although several calls went through the writer.
    EXPECT_EQ(Names(), (std::set<std::string>{"same.ini"}));
}

TEST_F(ProfileTest, FailedWritesChangeNothing)
{
    // The writer does not create missing directories; the check below makes sure none appeared.
    std::string inMissing = dir / "nodir\\x.ini";
    EXPECT_FALSE(sys::WritePrivateProfileStringA("S", "k", "v", inMissing.c_str()));
    EXPECT_FALSE(test::Exists(dir / "nodir"));

    // A directory cannot be written as a profile.
    EXPECT_FALSE(sys::WritePrivateProfileStringA("S", "k", "v", dir.Text().c_str()));

    std::string readOnly = File("ro.ini", "[S]\r\nk=old\r\n");
    test::MakeReadOnly(readOnly);
    EXPECT_FALSE(sys::WritePrivateProfileStringA("S", "k", "new", readOnly.c_str()));
    // On a writable file, storing the value it already has succeeds. A read-only file refuses it
    // even so, hence permission counts before the question whether anything changes.
    EXPECT_FALSE(sys::WritePrivateProfileStringA("S", "k", "old", readOnly.c_str()));
    EXPECT_FALSE(sys::WritePrivateProfileStringA("S", "k", nullptr, readOnly.c_str()));
    EXPECT_EQ(test::ReadFile(readOnly), "[S]\r\nk=old\r\n");
    // The refusal must not have cleared the read-only state on the way.
    EXPECT_TRUE(test::IsReadOnly(readOnly));
}

// A write is made in a file staged beside the old one (.wdk~) and renamed
// into its place. The merge's pattern: a read, then one write after
// another, then reads.
TEST_F(ProfileTest, SuccessiveWritesAllLandAndLeaveNoStagedFile)
{
    std::string path = File("merge.ini", "[Terminator1]\r\nTAB=t\r\n");
    // Reading first gives a backend that remembers file contents the chance to do so, and the
    // later lookups would then show stale text.
    EXPECT_EQ(Value(path, "Terminator1", "PIPE"), "<none>");
    // The first section exists already and gains a key; the other two are appended to the file.
    const char* const sections[] = {"Terminator1", "Terminator2", "Terminator3"};
    for (const char* section : sections)
        ASSERT_TRUE(sys::WritePrivateProfileStringA(section, "PIPE", section, path.c_str())) << section;
    // Read back after the last write, so a write that lost an earlier one's result is noticed.
    for (const char* section : sections) EXPECT_EQ(Value(path, section, "PIPE"), section);
    EXPECT_EQ(Value(path, "Terminator1", "TAB"), "t");
    // Replaces a value that an earlier write in this test put there.
    ASSERT_TRUE(sys::WritePrivateProfileStringA("Terminator2", "PIPE", "again", path.c_str()));
    EXPECT_EQ(Value(path, "Terminator2", "PIPE"), "again");
    EXPECT_EQ(Names(), (std::set<std::string>{"merge.ini"}));
}

// Values written together land as the same writes made one after another
// would leave the file, in one replacement.
TEST_F(ProfileTest, ValuesWrittenTogetherLandAsWritesInTurnDo)
{
    using Writes = std::vector<profile::ValueWrite>;
    // Three keys in three sections, used both on a file that has the first section and on no file
    // at all.
    const Writes merge = {{"Terminator1", "PIPE", "|"}, {"Terminator2", "PIPE", "2"}, {"Terminator3", "PIPE", "3"}};
    // The expected bytes are not listed: the file written one value at a time serves as the model
    // for the other.
    struct Case {
        const char* name;
        const char* start;  // null: no file
        Writes writes;
    } const cases[] = {
        {"the merge", "[Terminator1]\r\nTAB=t\r\n", merge},
        {"the merge into a new file", nullptr, merge},
        {"one key twice, the later wins", "[S]\r\nk=0\r\n", {{"S", "k", "a"}, {"S", "k", "b"}, {"S", "new", "1"}}},
        {"sections ending in blank lines", "[S]\r\nk=1\r\n\r\n\r\n[T]\r\nx=1\r\n\r\n",
         {{"S", "n", "1"}, {"T", "n", "2"}, {"U", "n", "3"}}},
        {"LF lines, the last one open", "[S]\nk=1", {{"S", "k", "2"}, {"S", "j", "3"}, {"New", "k", "4"}}},
        {"one in the middle changes nothing", "[S]\r\nk=v\r\n", {{"S", "a", "1"}, {"S", "k", "v"}, {"T", "b", "2"}}},
        {"the last changes nothing", "[S]\r\nk=v\r\n", {{"S", "a", "1"}, {"S", "k", "v"}}},
        {"none changes anything", "[S]\r\nk=v\r\nj=w\r\n", {{"S", "k", "v"}, {"S", "J", "w"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string inTurn = dir / "in-turn.ini";
        std::string together = dir / "together.ini";
        // Files of the previous case are still there, and a case with a null start needs both
        // names free.
        std::filesystem::remove(inTurn);
        std::filesystem::remove(together);
        if (c.start) {
            File("in-turn.ini", c.start);
            File("together.ini", c.start);
        }
        // Makes the model, with one whole replacement of the file for each value.
        for (const profile::ValueWrite& write : c.writes)
            ASSERT_TRUE(sys::WritePrivateProfileStringA(write.section.c_str(), write.key.c_str(), write.value.c_str(),
                                                        inTurn.c_str()));
        // The values go in list order, so for a key that is named twice the later one must win: k
        // ends as b.
        ASSERT_TRUE(profile::WriteValuesTogether(c.writes, together.c_str()));
        // Whole files are compared, so blank lines, line ends and the order of new keys must
        // agree, not just the values.
        EXPECT_EQ(Printable(test::ReadFile(together)), Printable(test::ReadFile(inTurn)));
        // Neither way of writing may leave a staged file.
        EXPECT_EQ(Names(), (std::set<std::string>{"in-turn.ini", "together.ini"}));
    }
}

TEST_F(ProfileTest, ValuesThatCannotAllBeWrittenLeaveTheFileAlone)
{
    const std::string old = "[S]\r\nk=old\r\n";
    std::string readOnly = File("ro.ini", old);
    test::MakeReadOnly(readOnly);
    // The first value alone would be a change to an existing key and the second needs a new
    // section. Neither may land if the file cannot be replaced.
    EXPECT_FALSE(profile::WriteValuesTogether({{"S", "k", "new"}, {"T", "k", "2"}}, readOnly.c_str()));
    // The caller learns why from the kept reason, as the return value is just true or false.
    EXPECT_FALSE(failure::LastReason().empty());
    EXPECT_EQ(test::ReadFile(readOnly), old);

    std::string inMissing = dir / "nodir\\x.ini";
    EXPECT_FALSE(profile::WriteValuesTogether({{"S", "k", "v"}, {"T", "k", "2"}}, inMissing.c_str()));
    EXPECT_FALSE(test::Exists(dir / "nodir"));
    EXPECT_EQ(Names(), (std::set<std::string>{"ro.ini"}));
}

// The files of a directory share its staged name; Wine keeps what it read
// under a name while the file's last-write time stays the same and is old.
TEST_F(ProfileTest, FilesOfOneDirectoryKeepTheirOwnContentWhateverTheirTimes)
{
    // Same length and, after the lines below, the same last-write time, so neither can tell the
    // two files apart.
    std::string a = File("a.ini", "[S]\r\nk=a\r\n");
    std::string b = File("b.ini", "[S]\r\nk=b\r\n");
    // An hour back makes the times old enough for remembered content to be trusted.
    auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(a, old);
    std::filesystem::last_write_time(b, old);
    // Nothing to change, but the file has to be read to find that out, which may leave its content
    // remembered under the shared staged name.
    ASSERT_TRUE(sys::WritePrivateProfileStringA("S", "k", "a", a.c_str()));  // changes nothing
    ASSERT_TRUE(sys::WritePrivateProfileStringA("S", "new", "1", b.c_str()));
    // Had the content of a.ini been taken for that of b.ini, this would give "a".
    EXPECT_EQ(Value(b, "S", "k"), "b");
    EXPECT_EQ(Value(b, "S", "new"), "1");
    EXPECT_EQ(Value(a, "S", "new"), "<none>");
}

#ifndef _WIN32  // the Windows backend's names: staged_win32_test.cpp
TEST_F(ProfileTest, AStagedFileLeftByAKilledRunIsRemoved)
{
    std::string path = File("edit.ini", "[S]\r\nk=old\r\n");
    test::WriteFile(dir / ".wdk~", "[S]\r\nk=left by a killed run\r\nstale=1\r\n");
    // Read-only, so opening the leftover for writing could fail. Removing it needs permission on
    // the directory alone.
    test::MakeReadOnly(dir / ".wdk~");
    ASSERT_TRUE(sys::WritePrivateProfileStringA("S", "k", "new", path.c_str()));
    EXPECT_EQ(Value(path, "S", "k"), "new");
    // The stale key shows up if the old staged file was appended to or reused as it was.
    EXPECT_EQ(Value(path, "S", "stale"), "<none>");
    EXPECT_EQ(Names(), (std::set<std::string>{"edit.ini"}));
}
#endif

TEST_F(ProfileTest, AFailedWriteLeavesTheOldBytesAndNoStagedFile)
{
    const std::string old = "[S]\r\nk=old\r\n";
    std::string path = File("edit.ini", old);
    // A null section makes the call fail although the file itself could be written.
    EXPECT_FALSE(sys::WritePrivateProfileStringA(nullptr, "k", "new", path.c_str())) << "no section";
    EXPECT_EQ(test::ReadFile(path), old);
    EXPECT_EQ(Names(), (std::set<std::string>{"edit.ini"}));
}

// A directory at the name is no empty profile: the read gives the default
// and the system's reason for the failure.
TEST_F(ProfileTest, ADirectoryAtTheNameIsAFailureWithItsReason)
{
    std::string path = dir / "folder.ini";
    std::filesystem::create_directory(path);
    // Clears any reason kept by earlier calls, so that the text checked below must come from this
    // read.
    failure::Keep("");
    EXPECT_EQ(Value(path, "S", "k"), "<none>");
    // The wording is left open, as it comes from the system and differs between platforms.
    EXPECT_NE(failure::LastReason(), "");
}

#ifdef _WIN32
// Hidden and system files stay so once rewritten; a new file is plain.
TEST_F(ProfileTest, ARewrittenFileKeepsItsAttributes)
{
    // The rewritten file is a new one renamed over the old, and it would be plain unless the
    // attributes were carried over.
    std::string path = File("hidden.ini", "[S]\r\nk=old\r\n");
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // The archive bit is set as well but left out of the comparison, which masks with `kept`.
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), kept | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_TRUE(sys::WritePrivateProfileStringA("S", "k", "new", path.c_str()));
    std::string created = dir / "new.ini";
    ASSERT_TRUE(sys::WritePrivateProfileStringA("S", "k", "v", created.c_str()));
    EXPECT_EQ(Value(path, "S", "k"), "new");
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & kept, kept);
    // A file that did not exist before has nothing to carry over, so neither bit may be set.
    EXPECT_EQ(GetFileAttributesA(created.c_str()) & kept, 0u);
    // Leaves an ordinary file for the cleanup of the directory.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}
#endif

}  // namespace
