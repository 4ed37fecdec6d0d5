/*
 * Exercises CopyTree on directories on disk: a test fills the source tree, runs the copy, then
 * checks the target's files, the messages shown, g_bAbort and the current directory. A TRUE third
 * argument keeps files already in the target; FALSE overwrites them. Two kinds of failure are told
 * apart: a directory that cannot be made is reported and the walk goes on, while a target file
 * that cannot be opened or a path that is too long sets g_bAbort and ends the walk. Several
 * expectations rest on entries being visited in name order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "copy_tree_fixture.h"
#include "platform/sys.h"

namespace {

namespace fs = std::filesystem;
using test::Exists;
using test::ReadFile;
using test::WriteFile;

using CopyTreeTest = CopyTreeFixture;

TEST_F(CopyTreeTest, EveryFileLandsAtItsPlaceAndCompressedOnesExpanded)
{
    Put("top.txt", "top");
    Put("sub/deeper/leaf.dat", "leaf");
    // The second argument of Szdd is the character that takes the place of the final underscore,
    // so packed.tx_ has to land as packed.txt.
    Put("sub/packed.tx_", test::Szdd("expanded", 't'));
    Put("dir_/inside.txt", "inside");

    CopyTree(source.c_str(), target.c_str(), FALSE);

    EXPECT_EQ(Got("top.txt"), "top");
    EXPECT_EQ(Got("sub/deeper/leaf.dat"), "leaf");
    EXPECT_EQ(Got("sub/packed.txt"), "expanded");
    EXPECT_FALSE(Has("sub/packed.tx_"));
    EXPECT_TRUE(Exists(source + "/sub/packed.tx_")) << "the source keeps its name";
    EXPECT_EQ(Got("dir_/inside.txt"), "inside") << "a directory keeps a name ending in _";
    EXPECT_FALSE(g_bAbort);
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_TRUE(CurrentDirectoryIs(dir.Text())) << "left at the source's parent";
}

TEST_F(CopyTreeTest, NamesBeginningWithADotAreSkippedAtEveryDepth)
{
    Put(".hidden", "x");
    Put(".dotdir/file.txt", "x");
    Put("sub/.hidden", "x");
    Put("sub/.dotdir/file.txt", "x");
    Put("sub/seen.txt", "seen");

    CopyTree(source.c_str(), target.c_str(), FALSE);

    EXPECT_EQ(Got("sub/seen.txt"), "seen");
    // Checking .dotdir also covers the file put inside it, which could not have landed without its
    // directory.
    for (const char* skipped : {".hidden", ".dotdir", "sub/.hidden", "sub/.dotdir"})
        EXPECT_FALSE(Has(skipped)) << skipped;
}

TEST_F(CopyTreeTest, KeepExistingLeavesExistingFilesAtEveryDepth)
{
    Put("a.txt", "new a");
    Put("sub/b.txt", "new b");
    Put("sub/c.tx_", test::Szdd("new c", 't'));
    Put("sub/d.txt", "new d");
    fs::create_directories(target + "/sub");
    WriteFile(target + "/a.txt", "old a");
    WriteFile(target + "/sub/b.txt", "old b");
    WriteFile(target + "/sub/c.txt", "old c");

    CopyTree(source.c_str(), target.c_str(), TRUE);
    EXPECT_EQ(Got("a.txt"), "old a");
    EXPECT_EQ(Got("sub/b.txt"), "old b");
    EXPECT_EQ(Got("sub/c.txt"), "old c") << "the expanded name decides";
    // d.txt has no older counterpart, so its landing shows that sub was walked even though it
    // already existed.
    EXPECT_EQ(Got("sub/d.txt"), "new d");

    // The same trees again with FALSE: now the old files give way, so it was the flag that held
    // them back.
    CopyTree(source.c_str(), target.c_str(), FALSE);
    EXPECT_EQ(Got("a.txt"), "new a");
    EXPECT_EQ(Got("sub/c.txt"), "new c");
}

TEST_F(CopyTreeTest, ACompressedFileAndItsExpandedTwinLandInEnumerationOrder)
{
    // Listed as x.txt, then x.tx_.
    Put("x.txt", "plain");
    // As bytes, _ (0x5F) sorts before t (0x74) but after T (0x54), so the order expected here fits
    // a comparison in upper case.
    Put("x.tx_", test::Szdd("expanded", 't'));
    CopyTree(source.c_str(), target.c_str(), FALSE);
    EXPECT_EQ(Got("x.txt"), "expanded");

    // Without this the second run would find x.txt from the first. From an empty start the plain
    // copy lands first and then counts as existing, which keeps the expanded one out.
    fs::remove_all(target);
    CopyTree(source.c_str(), target.c_str(), TRUE);
    EXPECT_EQ(Got("x.txt"), "plain");
}

TEST_F(CopyTreeTest, AMissingSourceCreatesAndShowsNothing)
{
    // A known starting directory is needed, because the last check expects the call to leave it
    // unchanged.
    ASSERT_TRUE(sys::SetCurrentDirectoryA(dir.Text().c_str()));
    std::string missing = dir / "absent";
    CopyTree(missing.c_str(), target.c_str(), FALSE);
    EXPECT_FALSE(Exists(target));
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_FALSE(g_bAbort);
    EXPECT_TRUE(CurrentDirectoryIs(dir.Text()));
}

// Nothing is put into the source here. Unlike an absent source, an empty one still gets its target
// directory.
TEST_F(CopyTreeTest, ASourceWithNothingButDotsMakesTheTarget)
{
    CopyTree(source.c_str(), target.c_str(), FALSE);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(CopyTreeTest, ATargetWhoseParentIsMissingIsReportedAndTheCallerGoesOn)
{
    Put("a.txt", "a");
    std::string orphan = dir / "no/parent";
    CopyTree(source.c_str(), orphan.c_str(), FALSE);
    // The target is named just as it was passed, forward slash included; names below it are joined
    // with a backslash, as in the tests that follow.
    EXPECT_EQ(capture.Messages(), std::vector<std::string>{"Could not create target directory " + orphan + "."});
    EXPECT_FALSE(g_bAbort);
    EXPECT_FALSE(Exists(orphan));
    EXPECT_TRUE(CurrentDirectoryIs(dir.Text()));
}

TEST_F(CopyTreeTest, AFileWhereASubdirectoryWouldGoCountsAsPresent)
{
    Put("a/one.txt", "1");
    Put("b/two.txt", "2");
    fs::create_directories(target);
    WriteFile(target + "/a", "a file where the directory would go");

    CopyTree(source.c_str(), target.c_str(), FALSE);

    auto messages = capture.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so whatever follows the
    // path in the message is left unchecked.
    EXPECT_EQ(messages[0].rfind("Could not open target file " + target + "\\a\\one.txt", 0), 0u) << messages[0];
    EXPECT_TRUE(g_bAbort);
    EXPECT_FALSE(Has("b"));
    EXPECT_EQ(Got("a"), "a file where the directory would go");
}

TEST_F(CopyTreeTest, ATargetThatIsAFileFailsEachSubdirectoryThenAbortsAtTheFirstFile)
{
    Put("a/one.txt", "1");
    Put("b/two.txt", "2");
    Put("c.txt", "3");
    WriteFile(target, "a file");

    CopyTree(source.c_str(), target.c_str(), FALSE);

    auto messages = capture.Messages();
    // The target exists, though as a file, so it gets no message itself; a and b fail and are
    // passed over, then c.txt aborts.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "Could not create target directory " + target + "\\a.");
    EXPECT_EQ(messages[1], "Could not create target directory " + target + "\\b.");
    EXPECT_EQ(messages[2].rfind("Could not open target file " + target + "\\c.txt", 0), 0u) << messages[2];
    EXPECT_TRUE(g_bAbort);
    EXPECT_EQ(ReadFile(target), "a file");
}

TEST_F(CopyTreeTest, AFailureDeepInTheTreeStopsEveryLevel)
{
    Put("a.txt", "a");
    Put("m/n/b1.txt", "b1");
    Put("m/n/b2.txt", "b2");
    Put("m/n/b3.txt", "b3");
    Put("m/z.txt", "z");
    Put("z.txt", "z");
    fs::create_directories(target + "/m/n/b2.txt");  // cannot be opened as a file

    CopyTree(source.c_str(), target.c_str(), FALSE);

    EXPECT_TRUE(g_bAbort);
    EXPECT_TRUE(fs::is_directory(target + "/m/n/b2.txt"));
    EXPECT_TRUE(fs::is_empty(target + "/m/n/b2.txt"));
    // The outer levels add no message of their own while they unwind, and files copied before the
    // failure stay.
    EXPECT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(Got("a.txt"), "a");
    EXPECT_EQ(Got("m/n/b1.txt"), "b1");
    for (const char* later : {"m/n/b3.txt", "m/z.txt", "z.txt"}) EXPECT_FALSE(Has(later)) << later;
    EXPECT_TRUE(CurrentDirectoryIs(source + "/m/n")) << "no level moves back after an abort";
}

TEST_F(CopyTreeTest, AnEntryPathLongerThanTheLimitStopsTheUpdate)
{
    // The source path still fits where Windows makes files; the target's not.
    std::string longName(257 - (source.size() + 1), 'n');
    // The name has 256 - source.size() characters, so this holds as long as target is at most one
    // character shorter than source.
    ASSERT_GT((target + "\\" + longName).size(), 255u);
    Put("a.txt", "a");
    Put(longName, "long");
    Put("z.txt", "z");
    CopyTree(source.c_str(), target.c_str(), FALSE);
    EXPECT_TRUE(g_bAbort);
    auto messages = capture.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Path too long: ", 0), 0u) << messages[0];
    EXPECT_LE(messages[0].size(), 255u);
    EXPECT_EQ(Got("a.txt"), "a");
    EXPECT_FALSE(Has("z.txt"));
    EXPECT_FALSE(Has(longName));
}

// Lengths are checked only for a tree that is there to copy: an absent
// source stops nothing, whatever the length of its path or its target's.
TEST_F(CopyTreeTest, LongPathsOfAnAbsentTreeStopNothing)
{
    // Two such names take a path past 400 characters; the first call has the long source, the
    // second the long target.
    std::string longName(200, 'x');
    std::string absent = source + "/" + longName + "/" + longName;
    std::string longTarget = target + "/" + longName + "/" + longName;
    CopyTree(absent.c_str(), target.c_str(), FALSE);
    CopyTree((source + "/missing").c_str(), longTarget.c_str(), FALSE);
    EXPECT_FALSE(g_bAbort);
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_FALSE(Exists(target));
}

TEST_F(CopyTreeTest, ALongTargetForATreeThatIsThereStopsTheUpdate)
{
    Put("a.txt", "a");
    std::string longTarget = target + "/" + std::string(200, 'x') + "/" + std::string(200, 'y');
    CopyTree(source.c_str(), longTarget.c_str(), FALSE);
    EXPECT_TRUE(g_bAbort);
    // The prefix has 15 characters, so cutting the path to 240 gives a message of exactly 255.
    EXPECT_EQ(capture.Messages(), std::vector<std::string>{"Path too long: " + longTarget.substr(0, 240)});
}

}  // namespace
