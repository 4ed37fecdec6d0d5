// The profile reader takes a file in pieces: whatever the pieces,
// a line, a CR LF, a mark or a UTF-16 pair split between two reads, or a
// line longer than a read, gives the same lookups and edits as the whole
// file read at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/formats/profile_file.h"

using namespace std::string_literals;

namespace {

// The source hands out at most `piece` bytes a call and 0 at the end: with pieces of 2, "[S]\n"
// comes as "[S", "]\n", then nothing. The lambda owns its copy of the bytes and its position, so a
// source can be read through once.
profile::ProfileSource InPieces(const std::string& bytes, size_t piece)
{
    size_t at = 0;
    return [bytes, piece, at](char* buffer, size_t size) mutable -> long {
        size_t length = std::min({piece, size, bytes.size() - at});
        std::memcpy(buffer, bytes.data() + at, length);
        at += length;
        return static_cast<long>(length);
    };
}

// Keeps the output in memory, where an edit's exact bytes can be compared without a file system.
class TextWriter : public profile::ProfileWriter {
public:
    bool Write(std::string_view bytes) override
    {
        text += bytes;
        return true;
    }
    // Text from `at` on moves up to make room. An offset past the end would make std::string
    // throw.
    bool Insert(std::uint64_t at, const std::string& bytes) override
    {
        text.insert(static_cast<size_t>(at), bytes);
        return true;
    }
    // Meant for shrinking: resize with a larger size would pad the text with NUL bytes.
    bool Truncate(std::uint64_t size) override
    {
        text.resize(static_cast<size_t>(size));
        return true;
    }
    std::uint64_t Size() const override { return text.size(); }
    std::string text;
};

// Every lookup and edit of the file, as one text.
std::string Results(const std::string& bytes, size_t piece)
{
    using Kind = profile::ProfileEdit::Kind;
    // Covers replacing, adding to a section found in other case, a new section, the lines before
    // any header, and both deletions.
    const std::vector<profile::ProfileEdit> edits = {
        {Kind::SetValue, "S", "k", "new"}, {Kind::SetValue, "s", "z", "1"}, {Kind::SetValue, "New", "k", "v"},
        {Kind::SetValue, "", "t", "1"},    {Kind::DeleteKey, "S", "k", ""}, {Kind::DeleteSection, "S", "", ""},
    };
    std::string out;
    for (const profile::ProfileEdit& edit : edits) {
        // A reader uses up its source, so every edit and lookup starts with a new one.
        profile::ProfileReader reader(InPieces(bytes, piece));
        TextWriter writer;
        // The outcome's number goes in too, so that two runs with equal text but different
        // outcomes still differ.
        out += std::to_string(static_cast<int>(profile::EditProfile(reader, edit, writer))) + ":" + writer.text + "|";
    }
    profile::ProfileReader forValue(InPieces(bytes, piece));
    auto value = profile::ProfileValue(forValue, "S", "k", 256);
    out += (value ? value->text : "<none>") + "|";
    profile::ProfileReader forKeys(InPieces(bytes, piece));
    for (const std::string& name : profile::ProfileKeyNames(forKeys, "S", 256)) out += name + ",";
    profile::ProfileReader forSections(InPieces(bytes, piece));
    for (const std::string& name : profile::ProfileSectionNames(forSections, 256)) out += name + ",";
    return out;
}

TEST(ProfileStream, PiecesOfAnySizeReadAsTheWholeFile)
{
    const std::vector<std::string> files = {
        "",
        "top=1\n[S]\nk=v\n\n[T]\nx=1\n\n",
        "[S]\r\nk=v\r\n\r\n \t\r\n[T]\rx=1\r\r[S]\r\nk=second\r\n",
        "[S]\rk=v\r\r\r",
        "[S]\r\nk=v",
        "\xEF\xBB\xBF",
        "\xEF\xBB\xBF[S]\r\nk=\xC3\xA9\r\nh=\xE2\x82\xAC\r\n",
        "\xFF\xFE",
        "\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\x3D\xD8\x00\xDE\r\0\n\0\x3D\xD8x"s,
        "\xFE\xFF\0[\0S\0]\0\n\0k\0=\xD8\x3D\xDE\x00\0\r"s,
        // Lines longer than a read, what decides them far apart.
        "[S" + std::string(70000, ' ') + "]\r\nk" + std::string(70000, '\t') + "= " + std::string(70000, 'v') + "\r\n",
    };
    for (const std::string& file : files) {
        // Reads of 65536 bytes take every file but the last in one go. The last one has over
        // 210000 bytes and needs several even here.
        std::string whole = Results(file, 65536);
        // Pieces of 1 split everything that can be split; 2 keeps UTF-16 units whole but parts
        // surrogate pairs; 3 and 5 shift the cuts through units, marks and CR LF.
        for (size_t piece : {1, 2, 3, 5}) EXPECT_EQ(Results(file, piece), whole) << "pieces of " << piece;
    }
}

TEST(ProfileStream, AFailedReadFailsTheEdit)
{
    size_t calls = 0;
    // The first read gives 10 bytes, a complete and valid profile, and the second fails. Section T
    // is not in those bytes, so the edit has to read on before it can add T, and meets the error.
    profile::ProfileReader reader([&calls](char* buffer, size_t) -> long {
        if (++calls > 1) return -1;
        std::memcpy(buffer, "[S]\r\nk=v\r\n", 10);
        return 10;
    });
    TextWriter writer;
    EXPECT_EQ(profile::EditProfile(reader, {profile::ProfileEdit::Kind::SetValue, "T", "k", "v"}, writer),
              profile::EditOutcome::Failed);
    // The reader keeps the failure, which tells a broken read from the plain end of the file.
    EXPECT_TRUE(reader.Failed());
}

}  // namespace
