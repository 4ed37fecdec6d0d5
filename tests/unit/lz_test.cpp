// The LZ expansion functions through sys::, the same cases on both backends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/sys.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Builds the 14 bytes that open a compressed file: eight of magic, the mode, the name's stored
// last character and the expanded length, low byte first. Header(10) ends in 0A 00 00 00. The
// length is whatever the caller says, so it can be made to disagree with the data that follows.
std::string Header(std::uint32_t length, char mode = 'A', char lastChar = 0)
{
    std::string header("SZDD\x88\xF0\x27\x33", 8);
    header += mode;
    header += lastChar;
    for (int shift = 0; shift < 32; shift += 8) header += static_cast<char>((length >> shift) & 0xFF);
    return header;
}

// A match token: window position, length 3..18.
std::string Match(unsigned position, unsigned length)
{
    // The first byte holds the low eight bits of the position; the second holds the top four bits
    // above the length less 3. Match(0xFF0, 10) gives F0 F7, and Match(0, 18) gives 00 0F. The
    // braces build a two-character string, so a zero byte is kept.
    return {static_cast<char>(position & 0xFF), static_cast<char>(((position >> 4) & 0xF0) | (length - 3))};
}

// Bytes that differ from block to block, so a block written twice or left
// out shows.
std::string Varied(size_t size)
{
    std::string bytes(size, '\0');
    // The product alone repeats every 256 bytes, which would make all 64 KiB blocks equal. Adding
    // i / 65536 shifts each block by one: byte 0 is 0, byte 65536 is 1.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 65536) & 0xFF);
    return bytes;
}

#ifdef _WIN32
// The same device spelled with a drive letter. The one test that uses it skips itself where this
// cannot be opened.
const char* const kFullDevice = "Z:\\dev\\full";
#else
// On Linux this device opens normally and refuses each write as if the disk were full.
const char* const kFullDevice = "/dev/full";
#endif

// What LZCopy returned, a byte count or a negative LZERROR value, beside what the target really
// held, so a test can check that the two agree.
struct Copied {
    LONG result;
    std::string output;
};

// Gives each test a temporary folder and the steps they share: Put makes a file there, Open wraps
// the open call, and Copy runs the whole open, expand and close sequence.
class LzTest : public ::testing::Test {
protected:
    std::string Put(const std::string& name, const std::string& content)
    {
        std::string path = dir_ / name;
        test::WriteFile(path, content);
        return path;
    }

    static INT Open(const std::string& path, WORD style, OFSTRUCT* info = nullptr)
    {
        OFSTRUCT local;
        // The open call takes a pointer to writable characters, so it gets a copy and not the
        // caller's constant string. Likewise the local structure stands in when the caller has no
        // use for the details.
        std::string name = path;
        return sys::LZOpenFileA(&name[0], info ? info : &local, style);
    }

    // Opens both, copies, closes both; the target's content after.
    Copied Copy(const std::string& source, const std::string& target)
    {
        INT from = Open(source, OF_READ);
        // EXPECT and not ASSERT, since an ASSERT can only be used in a function that returns void.
        // After a failed open the copy still runs, with the negative handle.
        EXPECT_GE(from, 0) << source;
        INT to = Open(target, OF_CREATE | OF_READWRITE);
        EXPECT_GE(to, 0) << target;
        LONG result = sys::LZCopy(from, to);
        // Both handles are closed before the target is read back, so that the content compared is
        // the finished file.
        sys::LZClose(from);
        sys::LZClose(to);
        return {result, test::ReadFile(target)};
    }

    // The paths of all files and folders below the test's folder, without their contents. A set
    // makes two listings comparable whatever order the directory is walked in.
    std::set<std::string> Listing() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.Path())) names.insert(entry.path().string());
        return names;
    }

    test::TempDir dir_;
};

TEST_F(LzTest, CopiesPlainAndExpandsCompressedSources)
{
    // The result expected is the number of bytes written, for a plain source as for an expanded
    // one.
    struct Case {
        const char* what;
        std::string content;
        LONG result;
        std::string output;
    };
    // A flag byte precedes each group of tokens, lowest bit first, 1 for a literal and 0 for a
    // match. In the overlapping case 03 announces a and b, which land at 0xFF0 and 0xFF1; the
    // match then reads ten bytes from 0xFF0, among them ones it has just written, for 12 in all. A
    // match at position 0 finds the spaces the window starts with. A declared length of 4 does not
    // cut off six literals, and 13 bytes are one short of a header, so they are copied as plain
    // data.
    const Case cases[] = {
        {"plain", std::string("plain\r\n\0\x1A" "end", 12), 12, std::string("plain\r\n\0\x1A" "end", 12)},
        {"empty", "", 0, ""},
        {"plain, more than three 64 KiB blocks", Varied(200001), 200001, Varied(200001)},
        {"plain, whole blocks", Varied(131072), 131072, Varied(131072)},
        {"literals", test::Szdd("ABCDEFGHIJ"), 10, "ABCDEFGHIJ"},
        {"overlapping match", Header(12) + "\x03" "ab" + Match(0xFF0, 10), 12, "abababababab"},
        {"match into the initial window", Header(18) + std::string(1, '\0') + Match(0, 18), 18, std::string(18, ' ')},
        {"header only, length 0", Header(0), 0, ""},
        {"length shorter than the data", Header(4) + "\x3F" "abcdef", 6, "abcdef"},
        {"13 bytes: not a whole header", Header(10).substr(0, 13), 13, Header(10).substr(0, 13)},
        {"other magic", "SZDD\x88\xF0\x27\x34" + Header(3).substr(8) + "\x07" "abc", 18,
         "SZDD\x88\xF0\x27\x34" + Header(3).substr(8) + "\x07" "abc"},
    };
    int index = 0;
    for (const Case& c : cases) {
        std::string source = Put("src" + std::to_string(index) + ".bin", c.content);
        // The number goes up only here, after the source's name has used it, so source and target
        // of a case share it.
        Copied copied = Copy(source, dir_ / ("out" + std::to_string(index++) + ".bin"));
        EXPECT_EQ(copied.result, c.result) << c.what;
        EXPECT_EQ(copied.output, c.output) << c.what;
    }
}

// Where LZ32 reports success for data it did not write, we report an error.
TEST_F(LzTest, ReportsUnknownModesAndShortStreams)
{
    struct Case {
        const char* what;
        std::string content;
        LONG result;
    };
    // Only a capital A is a known mode. The other streams end before the declared length is
    // reached: FF promises eight literals and three follow, and the cut match lacks its second
    // byte. The literals are split so that a letter such as A is not read as part of the hex
    // escape before it.
    const Case cases[] = {
        {"mode B", Header(3, 'B') + "\x07" "abc", LZERROR_UNKNOWNALG},
        {"mode a", Header(3, 'a') + "\x07" "abc", LZERROR_UNKNOWNALG},
        {"cut literal run", Header(8) + "\xFF" "ABC", LZERROR_READ},
        {"cut match", Header(10) + "\x01" "A" "\xF0", LZERROR_READ},
        {"header only, length 10", Header(10), LZERROR_READ},
        {"length 0xFFFFFFFF", Header(0xFFFFFFFF) + "\x07" "abc", LZERROR_READ},
    };
    int index = 0;
    for (const Case& c : cases) {
        std::string source = Put("bad" + std::to_string(index) + ".tx_", c.content);
        EXPECT_EQ(Copy(source, dir_ / ("bad" + std::to_string(index++) + ".out")).result, c.result) << c.what;
    }
}

TEST_F(LzTest, SourcesThatCannotBeOpened)
{
    fs::create_directory(dir_.Path() / "adir");
    const std::string cases[] = {dir_ / "nope.txt", dir_ / "nodir/nope.txt", dir_ / "adir"};
    for (const std::string& path : cases) {
        OFSTRUCT info;
        // Cleared first, so that the 2 found afterwards must come from the call. A missing file, a
        // missing folder and a directory in place of a file all give 2, file not found; for a
        // target a missing folder gives 3 instead.
        info.nErrCode = 0;
        EXPECT_LT(Open(path, OF_READ, &info), 0) << path;
        EXPECT_EQ(info.nErrCode, 2) << path;
    }
}

TEST_F(LzTest, MissingSourceFallsBackToItsCompressedTwin)
{
    struct Case {
        const char* asked;
        const char* present;
    };
    // With three or more characters in the extension the last one gives way to an underscore, so
    // html becomes htm_. A shorter extension gets the underscore added, and a name without one
    // gets a dot as well. The stems differ so that no case can find the twin of another.
    const Case cases[] = {{"fb1.txt", "fb1.tx_"}, {"fb2.t", "fb2.t_"}, {"fb3", "fb3._"}, {"fb4.html", "fb4.htm_"}};
    for (const Case& c : cases) {
        Put(c.present, test::Szdd("twin content"));
        OFSTRUCT info;
        INT handle = Open(dir_ / c.asked, OF_READ, &info);
        ASSERT_GE(handle, 0) << c.asked;
        // The structure names the file that was really opened, not the one asked for.
        EXPECT_EQ(fs::path(info.szPathName).filename().string(), c.present);
        sys::LZClose(handle);
        EXPECT_EQ(Copy(dir_ / c.asked, dir_ / "twin.out").output, "twin content") << c.asked;
    }
}

TEST_F(LzTest, PlainFileWinsOverItsTwinAndOnlyTheTwinNameIsTried)
{
    Put("both.txt", "plain");
    Put("both.tx_", test::Szdd("compressed"));
    EXPECT_EQ(Copy(dir_ / "both.txt", dir_ / "both.out").output, "plain");

    // The twin of long.txt is long.tx_. A name with the underscore simply added is not looked for,
    // so this file does not help.
    Put("long.txt_", test::Szdd("compressed"));
    EXPECT_LT(Open(dir_ / "long.txt", OF_READ), 0);
}

TEST_F(LzTest, TargetIsCreatedOrEmptied)
{
    std::string existing = Put("exist.out", "old content");
    std::string compressed = Put("exist.tx_", test::Szdd("old"));
    // The compressed file is here to show that opening for creation empties the very file named,
    // whatever it holds, and a name that does not exist yet is created.
    for (const std::string& path : {existing, compressed, dir_ / "new.out"}) {
        INT handle = Open(path, OF_CREATE | OF_READWRITE);
        ASSERT_GE(handle, 0) << path;
        sys::LZClose(handle);
        EXPECT_TRUE(test::Exists(path));
        EXPECT_EQ(test::ReadFile(path), "") << path;
    }
}

// LZ32 would write into a twin ("ro.ou_", "adir._") here; we never do.
TEST_F(LzTest, RefusedTargetsCreateNoOtherFile)
{
    std::string readOnly = Put("ro.out", "keep me");
    test::MakeReadOnly(readOnly);
    fs::create_directory(dir_.Path() / "adir");
    // Taken after the read-only file and the folder are made, so that any difference at the end is
    // the work of the refused opens.
    std::set<std::string> before = Listing();

    struct Case {
        std::string path;
        WORD error;
    };
    // 5 is access denied, for a read-only file and for a directory; 3 is path not found, for a
    // folder that is missing.
    const Case cases[] = {{readOnly, 5}, {dir_ / "adir", 5}, {dir_ / "nodir/x.out", 3}};
    for (const Case& c : cases) {
        OFSTRUCT info;
        info.nErrCode = 0;
        EXPECT_LT(Open(c.path, OF_CREATE | OF_READWRITE, &info), 0) << c.path;
        EXPECT_EQ(info.nErrCode, c.error) << c.path;
    }
    EXPECT_EQ(test::ReadFile(readOnly), "keep me");
    EXPECT_EQ(Listing(), before);
}

TEST_F(LzTest, FullDiskIsAWriteError)
{
    // Tried once and closed again, so that a system without the device skips the test instead of
    // failing it.
    INT probe = Open(kFullDevice, OF_CREATE | OF_READWRITE);
    if (probe < 0) GTEST_SKIP() << kFullDevice << " cannot be opened here";
    sys::LZClose(probe);
    std::string big(200000, 'x');
    for (const std::string& source : {Put("big.txt", big), Put("big.tx_", test::Szdd(big))}) {
        // Opened by hand because Copy would read the target back, and this device supplies zero
        // bytes without end.
        INT from = Open(source, OF_READ);
        INT to = Open(kFullDevice, OF_CREATE | OF_READWRITE);
        ASSERT_GE(from, 0);
        ASSERT_GE(to, 0);
        EXPECT_EQ(sys::LZCopy(from, to), LZERROR_WRITE) << source;
        sys::LZClose(from);
        sys::LZClose(to);
    }
}

TEST_F(LzTest, TargetTakesTheSourcesLastWriteTime)
{
    for (const std::string& source : {Put("old.txt", "plain"), Put("old.tx_", test::Szdd("compressed"))}) {
        // Fifty hours back is far from the moment of the copy, so the target can match only if the
        // time was carried over after the last write. Both the plain and the expanding path are
        // checked.
        fs::file_time_type past = fs::last_write_time(source) - std::chrono::hours(50);
        fs::last_write_time(source, past);
        std::string target = dir_ / "dated.out";
        ASSERT_GE(Copy(source, target).result, 0);
        EXPECT_EQ(fs::last_write_time(target), past) << source;
    }
}

TEST_F(LzTest, CloseReleasesEveryHandle)
{
    std::string source = Put("many.tx_", test::Szdd("expanded"));
    std::string target = dir_ / "many.out";
    INT firstFrom = -1;
    INT firstTo = -1;
    // Opening and closing in the same order should hand out the same two numbers in all 40 rounds.
    // A handle that was not released would make a later round differ from the first. The 8 is the
    // length of the expanded text.
    for (int round = 0; round < 40; ++round) {
        INT from = Open(source, OF_READ);
        INT to = Open(target, OF_CREATE | OF_READWRITE);
        ASSERT_GE(from, 0);
        ASSERT_GE(to, 0);
        if (round == 0) {
            firstFrom = from;
            firstTo = to;
        }
        EXPECT_EQ(from, firstFrom) << "a closed handle is used again";
        EXPECT_EQ(to, firstTo) << "a closed handle is used again";
        ASSERT_EQ(sys::LZCopy(from, to), 8) << "round " << round;
        sys::LZClose(from);
        sys::LZClose(to);
    }
    // Nothing holds the files open any more.
    EXPECT_TRUE(sys::DeleteFileA(source.c_str()));
    EXPECT_TRUE(sys::DeleteFileA(target.c_str()));
}

TEST_F(LzTest, BadHandles)
{
    INT source = Open(Put("a.txt", "abc"), OF_READ);
    INT target = Open(dir_ / "a.out", OF_CREATE | OF_READWRITE);
    ASSERT_GE(source, 0);
    ASSERT_GE(target, 0);
    EXPECT_EQ(sys::LZCopy(-1, target), LZERROR_BADINHANDLE);
    // The sum plus 100 lies above both open handles, so it names neither of them.
    EXPECT_EQ(sys::LZCopy(source + target + 100, target), LZERROR_BADINHANDLE);
    EXPECT_EQ(sys::LZCopy(source, source + target + 100), LZERROR_BADOUTHANDLE);
    sys::LZClose(target);
    // A number that was valid a moment ago is refused once it has been closed.
    EXPECT_EQ(sys::LZCopy(source, target), LZERROR_BADOUTHANDLE);
    sys::LZClose(source);
    // Closing a second time must do no harm; the test only has to get past it.
    sys::LZClose(source);
}

class ExpandedNameTest : public LzTest {
protected:
    // GetExpandedNameA's result, or "<untouched>" when it left the buffer alone.
    std::string Expanded(const std::string& path, INT* result)
    {
        // The buffer is longer than the 256 bytes the function may use and is filled with a
        // marker. A marker still at index 256 means nothing was written there, and one at index 0
        // means the buffer was left alone, so a path under test must not begin with that
        // character.
        char out[300];
        std::memset(out, '#', sizeof out);
        std::string name = path;
        *result = sys::GetExpandedNameA(&name[0], out);
        EXPECT_EQ(out[256], '#') << "wrote past 256 bytes: " << path;
        if (out[0] == '#') return "<untouched>";
        return std::string(out, strnlen(out, 256));
    }
};

TEST_F(ExpandedNameTest, CompressedNames)
{
    fs::create_directory(dir_.Path() / "UPDIR");
    struct Case {
        const char* name;
        char stored;
        const char* expected;
    };
    // The stored character replaces the final underscore. A letter takes the case of the letter
    // before it: t becomes T after the X of UPLC.TX_, and T becomes t after the x of Mixed.Tx_.
    // Digits, control characters and E9 stay as they are. A stored 0 just drops the underscore.
    // Without an underscore at the end of an extension the name stays, except that a final dot is
    // lost.
    const Case cases[] = {
        {"UPLC.TX_", 't', "UPLC.TXT"},         {"lowuc.tx_", 'T', "lowuc.txt"},
        {"Mixed.Tx_", 'T', "Mixed.Txt"},       {"MixUp.tX_", 't', "MixUp.tXT"},
        {"zero.tx_", 0, "zero.tx"},            {"ZERO2.TX_", 0, "ZERO2.TX"},
        {"noext_", 't', "noext_"},             {"nounder.txt", 'q', "nounder.txt"},
        {"multi.dot.tx_", 'x', "multi.dot.txx"}, {"mid_.dat", 'x', "mid_.dat"},
        {"x._", 'y', "x.y"},                   {"x2.t_", 'x', "x2.tx"},
        {"x3.TT_", 'x', "x3.TTX"},             {"bs.tx_", '\\', "bs.tx\\"},
        {"dig.tx_", '9', "dig.tx9"},           {"ctl.tx_", '\x01', "ctl.tx\x01"},
        {"hi.tx_", '\xE9', "hi.tx\xE9"},       {"hiup.TX_", '\xE9', "hiup.TX\xE9"},
        {"dotend.", 'z', "dotend"},            {"UPDIR/123.45_", 'T', "UPDIR/123.45T"},
        {"UPDIR/lower.tx_", 'T', "UPDIR/lower.txt"},
    };
    for (const Case& c : cases) {
        // The body comes from another compressed text without its own 14-byte header. The 24
        // declared here does not fit that body, and the name is expected all the same.
        std::string path = Put(c.name, Header(24, 'A', c.stored) + test::Szdd("x").substr(14));
        INT result = 0;
        EXPECT_EQ(Expanded(path, &result), (dir_ / "") + c.expected) << c.name;
        EXPECT_EQ(result, 1) << c.name;
    }
}

TEST_F(ExpandedNameTest, OtherFilesKeepTheirNames)
{
    fs::create_directory(dir_.Path() / "adir_");
    struct Case {
        std::string name;
        std::string content;
        INT result;
        bool untouched;
    };
    // A file that opens but is not a mode A stream of full header length still succeeds with 1,
    // and its own name is returned. Only a path that cannot be opened as a file gives -1 and
    // leaves the buffer alone.
    const Case cases[] = {
        {"plain.tx_", "hello hello hello world\n", 1, false},
        {"modeB.tx_", Header(10, 'B', 't') + "\x07" "abc", 1, false},
        {"short.tx_", Header(10, 'A', 't').substr(0, 13), 1, false},
        {"missing.tx_", "", -1, true},
        {"adir_", "", -1, true},
    };
    for (const Case& c : cases) {
        std::string path = dir_ / c.name;
        // Empty content stands for no file here: one name is missing and the other is already a
        // directory.
        if (!c.content.empty()) test::WriteFile(path, c.content);
        INT result = 0;
        EXPECT_EQ(Expanded(path, &result), c.untouched ? "<untouched>" : path) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

// GetExpandedNameA keeps the file it opened for the open of the same name
// that follows: a relative name opened after a move of the current
// directory is the file in the new one.
TEST_F(ExpandedNameTest, TheOpenThatFollowsFindsTheNameInTheCurrentDirectory)
{
    fs::create_directory(dir_.Path() / "one");
    fs::create_directory(dir_.Path() / "two");
    test::WriteFile((dir_.Path() / "one" / "x.tx_").string(), test::Szdd("first", 't'));
    test::WriteFile((dir_.Path() / "two" / "x.tx_").string(), test::Szdd("second", 't'));
    std::string start = fs::current_path().string();
    INT result = 0;
    ASSERT_TRUE(sys::SetCurrentDirectoryA((dir_.Path() / "one").string().c_str()));
    EXPECT_EQ(Expanded("x.tx_", &result), "x.txt");
    Copied same = Copy("x.tx_", dir_ / "same.txt");
    EXPECT_EQ(Expanded("x.tx_", &result), "x.txt");
    ASSERT_TRUE(sys::SetCurrentDirectoryA((dir_.Path() / "two").string().c_str()));
    // The name was expanded in folder one, and the current directory has moved since. A kept file
    // taken by its relative name alone would give "first" here.
    Copied moved = Copy("x.tx_", dir_ / "moved.txt");
    // Moved back before the results are checked, so that a failed check does not leave the process
    // inside the temporary folder.
    ASSERT_TRUE(sys::SetCurrentDirectoryA(start.c_str()));
    EXPECT_EQ(same.output, "first");
    EXPECT_EQ(moved.output, "second");
}

TEST_F(ExpandedNameTest, LongNamesStayInTheBuffer)
{
    // A path of exactly 255 characters expands; a longer one is refused.
    std::string base = dir_ / "";
    // The folder's path is padded to 200 characters. The slash, 50 letters and the four of .tx_
    // then make 255, which with the terminator fills 256 bytes exactly. Splitting the length over
    // two levels keeps each single name short enough for the file system.
    std::string sub = base + std::string(200 - base.size(), 'd');
    fs::create_directory(sub);
    std::string name = sub + "/" + std::string(255 - sub.size() - 5, 'n') + ".tx_";
    ASSERT_EQ(name.size(), 255u);
    test::WriteFile(name, Header(24, 'A', 't') + test::Szdd("x").substr(14));
    INT result = 0;
    std::string expected = name.substr(0, 254) + "t";
    EXPECT_EQ(Expanded(name, &result), expected);
    EXPECT_EQ(result, 1);

    // 295 characters, refused before anything is put in the buffer.
    std::string tooLong = name + std::string(40, 'z');
    EXPECT_EQ(Expanded(tooLong, &result), "<untouched>");
    EXPECT_EQ(result, -1);
}

}  // namespace
