// The header parser on a small valid header and on hostile ones: huge
// counts and sizes, coder chains that loop or bind a stream twice, and
// every truncation. Each fails as damage without allocating from a claim.
#include <gtest/gtest.h>

#include <functional>

#include "archiver/formats/sevenzip/container/header_parser.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// Written by N this takes nine bytes: 2^60 is at least 2^56, so the first byte is 0xFF and all
// eight value bytes follow.
constexpr std::uint64_t kHuge = std::uint64_t{1} << 60;
// The archive length that Parse reports to the parser. The 5 packed bytes after the 32-byte start
// header fit in it easily, while a size of kHuge does not.
constexpr std::uint64_t kFileSize = 1000;

// Appends header bytes; N writes the header's variable-length number.
struct Writer {
  Bytes bytes;
  // Takes ints so that numbers and characters such as 'a' can stand in one list; each is cut to
  // its low byte.
  Writer& B(std::initializer_list<int> values) {
    for (int v : values)
      bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Writer& N(std::uint64_t value) {
    // The count of bytes after the first one. Each of them adds 7 bits of range: values to 127
    // need none, 128 to 16383 need one, and 2^56 or more need eight.
    int extra = 0;
    while (extra < 8 && value >= std::uint64_t{1} << (7 * (extra + 1)))
      ++extra;
    // With eight extra bytes the first byte has no bits left for the value, and a shift by 64
    // would be undefined, so that case is split off.
    int high = extra == 8 ? 0 : static_cast<int>(value >> (8 * extra));
    // The first byte has as many leading one bits as bytes follow, with the top bits of the value
    // below them. For 300, extra is 1, the mask is 0x80 and high is 1, giving 0x81 and then 0x2C.
    bytes.push_back(static_cast<std::uint8_t>(((0xFF00 >> extra) & 0xFF) | high));
    // The remaining bytes go out lowest first.
    for (int i = 0; i < extra; ++i)
      bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
};

// The parts of a header with one Copy folder of 5 bytes and named files;
// each test changes one part.
struct Parts {
  // Pack position 0, one packed stream, its size of 5, and the end mark. A replacement has to
  // write its own end mark, since Build adds none between the first three parts.
  std::function<void(Writer&)> pack = [](Writer& w) {
    w.B({0x06}).N(0).N(1).B({0x09}).N(5).B({0x00});
  };
  std::function<void(Writer&)> folders = [](Writer& w) {
    w.B({0x07, 0x0B}).N(1).B({0x00});
    w.N(1).B({0x01, 0x00});  // one coder: Copy
    // The unpacked size, one number for each output stream of the folder's coders.
    w.B({0x0C}).N(5).B({0x00});
  };
  std::function<void(Writer&)> substreams = [](Writer& w) {
    // Gives no stream counts, so the folder counts as one stream of its full 5 bytes, which
    // matches the single file.
    w.B({0x08, 0x00});
  };
  std::uint64_t file_count = 1;
  std::function<void(Writer&)> files = [](Writer& w) {
    // The property's size of 5 covers a zero byte before the names, 'a' as two UTF-16 bytes and a
    // two-byte terminator.
    w.B({0x11}).N(5).B({0x00, 'a', 0, 0, 0});
  };
};

// Puts the parts in the order the format wants. The fixed bytes between them open and close the
// enclosing sections, so a test can replace one part and leave the rest valid.
Bytes Build(const Parts& parts) {
  Writer w;
  w.B({0x01, 0x04});
  parts.pack(w);
  parts.folders(w);
  parts.substreams(w);
  // The zero ends the stream information and 0x05 begins the file list, whose count comes before
  // its properties.
  w.B({0x00, 0x05}).N(parts.file_count);
  parts.files(w);
  w.B({0x00, 0x00});
  return w.bytes;
}

Result Parse(const Bytes& header, sevenzip::ArchiveModel* model,
             std::string* error) {
  // ParseHeaderBlock needs somewhere to put this flag; the tests here don't look at it.
  bool encoded;
  return sevenzip::ParseHeaderBlock(header.data(), header.size(), kFileSize,
                                    model, &encoded, error);
}

TEST(HeaderParser, ReadsASmallHeader) {
  sevenzip::ArchiveModel model;
  std::string error;
  ASSERT_EQ(Parse(Build(Parts{}), &model, &error), Result::kSuccess) << error;
  ASSERT_EQ(model.files.size(), 1u);
  EXPECT_EQ(model.files[0].name, "a");
  EXPECT_EQ(model.files[0].size, 5u);
  EXPECT_EQ(model.files[0].folder, 0);
  ASSERT_EQ(model.pack_streams.size(), 1u);
  // Pack positions count from the end of the 32-byte start header, so position 0 is offset 32 in
  // the archive.
  EXPECT_EQ(model.pack_streams[0].offset, 32u);
  ASSERT_EQ(model.folders[0].coders.size(), 1u);
  EXPECT_EQ(model.folders[0].coders[0].method, sevenzip::kMethodCopy);
}

TEST(HeaderParser, SubstreamsOfSeveralFolders) {
  // Three Copy folders of 5, 0 and 9 bytes; the first holds two files,
  // the second none.
  Parts parts;
  parts.pack = [](Writer& w) {
    w.B({0x06}).N(0).N(3).B({0x09}).N(5).N(0).N(9).B({0x00});
  };
  parts.folders = [](Writer& w) {
    w.B({0x07, 0x0B}).N(3).B({0x00});
    for (int i = 0; i < 3; ++i)
      w.N(1).B({0x01, 0x00});
    w.B({0x0C}).N(5).N(0).N(9).B({0x00});
  };
  parts.substreams = [](Writer& w) {
    // Stream counts 2, 0 and 1, then sizes. The last stream of a folder has no size written, as it
    // is what remains: only the 2 is stored, the second file gets 5 - 2 = 3, and the third
    // folder's single file gets all 9.
    w.B({0x08, 0x0D}).N(2).N(0).N(1).B({0x09}).N(2).B({0x00});
  };
  parts.file_count = 3;
  parts.files = [](Writer& w) {
    // 13 is the leading zero byte plus three names of 4 bytes each.
    w.B({0x11}).N(13).B({0, 'a', 0, 0, 0, 'b', 0, 0, 0, 'c', 0, 0, 0});
  };
  sevenzip::ArchiveModel model;
  std::string error;
  ASSERT_EQ(Parse(Build(parts), &model, &error), Result::kSuccess) << error;
  ASSERT_EQ(model.substreams.size(), 3u);
  EXPECT_EQ(model.folders[0].first_substream, 0u);
  EXPECT_EQ(model.folders[2].first_substream, 2u);
  EXPECT_EQ(model.folders[2].first_file, 2u);
  // The second packed stream is empty, so the third begins right after the first one's 5 bytes.
  EXPECT_EQ(model.pack_streams[2].offset, 32u + 5);
  std::vector<std::uint64_t> sizes, folders, positions;
  for (const sevenzip::FileRecord& file : model.files) {
    sizes.push_back(file.size);
    folders.push_back(static_cast<std::uint64_t>(file.folder));
    positions.push_back(file.index_in_folder);
  }
  EXPECT_EQ(sizes, (std::vector<std::uint64_t>{2, 3, 9}));
  // The third file skips folder 1, which holds no streams, and its position within folder 2 starts
  // again at 0.
  EXPECT_EQ(folders, (std::vector<std::uint64_t>{0, 0, 2}));
  EXPECT_EQ(positions, (std::vector<std::uint64_t>{0, 1, 0}));
}

// A folder record: `coders` as {flags, id, in, out} (in/out stored only
// for complex coders), then bind pairs and packed streams as numbers.
std::function<void(Writer&)> FolderWith(std::function<void(Writer&)> record,
                                        int out_streams) {
  // Captures by value because the returned function runs in Build, long after the parameters of
  // this call are gone.
  return [=](Writer& w) {
    w.B({0x07, 0x0B}).N(1).B({0x00});
    record(w);
    w.B({0x0C});
    // One unpacked size for each output stream, so that the record stays the part under test.
    for (int i = 0; i < out_streams; ++i)
      w.N(5);
    w.B({0x00});
  };
}

TEST(HeaderParser, HostileHeadersAreDamage) {
  struct Case {
    const char* what;
    std::function<void(Parts&)> change;
  } cases[] = {
      {"2^60 files", [](Parts& p) { p.file_count = kHuge; }},
      {"more files than streams", [](Parts& p) {
         // Three well-formed names, but the folder supplies one stream and no file is marked as
         // empty.
         p.file_count = 3;
         p.files = [](Writer& w) {
           w.B({0x11}).N(13).B({0, 'a', 0, 0, 0, 'b', 0, 0, 0, 'c', 0, 0, 0});
         };
       }},
      {"2^60 pack streams", [](Parts& p) {
         p.pack = [](Writer& w) { w.B({0x06}).N(0).N(kHuge).B({0x09}); };
       }},
      {"a pack stream beyond the file", [](Parts& p) {
         p.pack = [](Writer& w) {
           w.B({0x06}).N(0).N(1).B({0x09}).N(kHuge).B({0});
         };
       }},
      {"a pack position beyond the file", [](Parts& p) {
         p.pack = [](Writer& w) {
           // Adding 32 to 2^64 - 1 wraps round to 31, and 5 more bytes end at 36, well inside the
           // 1000-byte file. A range check on the wrapped sum would let this pass.
           w.B({0x06}).N(~0ull).N(1).B({0x09}).N(5).B({0});
         };
       }},
      {"2^60 folders", [](Parts& p) {
         p.folders = [](Writer& w) { w.B({0x07, 0x0B}).N(kHuge).B({0x00}); };
       }},
      {"33 coders", [](Parts& p) {
         p.folders = FolderWith([](Writer& w) {
           w.N(33);
           for (int i = 0; i < 33; ++i)
             w.B({0x01, 0x00});
         }, 33);
       }},
      {"2^60 coder streams", [](Parts& p) {
         p.folders = FolderWith([](Writer& w) {
           // The 0x10 bit in the flags announces stream counts: here 2^60 inputs and one output.
           w.N(1).B({0x11, 0x00}).N(kHuge).N(1);
         }, 1);
       }},
      {"coder properties beyond the header", [](Parts& p) {
         p.folders = FolderWith([](Writer& w) {
           // The 0x20 bit announces properties, whose claimed size of 2^60 is followed by only a
           // few more header bytes.
           w.N(1).B({0x21, 0x00}).N(kHuge);
         }, 1);
       }},
      {"a coder feeding itself", [](Parts& p) {
         // Coder 0: in 0, out 0. Coder 1: in 1 and 2, out 1; in 1 <- out 1.
         p.folders = FolderWith([](Writer& w) {
           // The totals are 3 inputs and 2 outputs, which call for one bind pair and two packed
           // streams. Those counts and indices are all valid, so the loop is the only fault.
           w.N(2).B({0x01, 0x00}).B({0x11, 0x00}).N(2).N(1);
           w.N(1).N(1);       // bind pair
           w.N(0).N(2);       // packed streams
         }, 2);
       }},
      {"two coders feeding each other", [](Parts& p) {
         // Coder 0 (1 in, 1 out) is the top; coders 1 and 2 (2 in, 1 out
         // each) bind into one another: in 1 <- out 2, in 3 <- out 1.
         p.folders = FolderWith([](Writer& w) {
           w.N(3).B({0x01, 0x00}).B({0x11, 0x00}).N(2).N(1);
           w.B({0x11, 0x00}).N(2).N(1);
           // Two pairs, each as input then output. Output 0 stays unbound and coder 0 reads packed
           // stream 0, so a walk from the top coder alone would never come upon the loop.
           w.N(1).N(2).N(3).N(1);
           w.N(0).N(2).N(4);
         }, 3);
       }},
      {"a stream bound twice", [](Parts& p) {
         p.folders = FolderWith([](Writer& w) {
           w.N(3).B({0x01, 0x00, 0x01, 0x00, 0x01, 0x00});
           // Both pairs name input 0, fed by output 1 and then by output 2.
           w.N(0).N(1).N(0).N(2);
         }, 3);
       }},
      {"a bind pair out of range", [](Parts& p) {
         p.folders = FolderWith([](Writer& w) {
           w.N(2).B({0x01, 0x00, 0x01, 0x00}).N(0).N(7);
         }, 2);
       }},
      {"2^60 substreams", [](Parts& p) {
         p.substreams = [](Writer& w) { w.B({0x08, 0x0D}).N(kHuge).B({0x00}); };
       }},
      {"substreams larger than their folder", [](Parts& p) {
         p.substreams = [](Writer& w) {
           // The two written sizes already make 8 of the folder's 5 bytes, so the remainder for
           // the third stream would fall below zero.
           w.B({0x08, 0x0D}).N(3).B({0x09}).N(4).N(4).B({0x00});
         };
       }},
      {"an unterminated name", [](Parts& p) {
         // The size of 3 ends the property right after the 'a', before its two-byte terminator.
         p.files = [](Writer& w) { w.B({0x11}).N(3).B({0x00, 'a', 0}); };
       }},
      {"a property beyond the header", [](Parts& p) {
         p.files = [](Writer& w) { w.B({0x19}).N(kHuge); };
       }},
      {"2^60 bits of empty streams", [](Parts& p) {
         p.file_count = 1;
         p.files = [](Writer& w) { w.B({0x0E}).N(1).B({0x80, 0x0F}).N(kHuge); };
       }},
  };
  for (const Case& c : cases) {
    // Starts from valid parts and an empty model for each case, so no change carries over to the
    // next.
    Parts parts;
    c.change(parts);
    sevenzip::ArchiveModel model;
    std::string error;
    EXPECT_EQ(Parse(Build(parts), &model, &error), Result::kDamaged)
        << c.what << ": " << error;
  }
}

TEST(HeaderParser, EveryTruncationIsDamage) {
  Bytes header = Build(Parts{});
  // Stops one byte short of the full header, which is valid and would succeed. Size 0 is included,
  // so the parser also gets an empty block.
  for (std::size_t size = 0; size < header.size(); ++size) {
    sevenzip::ArchiveModel model;
    Bytes cut(header.begin(), header.begin() + size);
    std::string error;
    EXPECT_EQ(Parse(cut, &model, &error), Result::kDamaged) << size;
  }
}

TEST(HeaderParser, StartHeaderChecks) {
  Bytes start = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
  // The zeros give a next header of offset 0 and size 0, which fits an archive of just these 32
  // bytes.
  start.resize(32, 0);
  // Stores the CRC-32 of bytes 12 to 31 in bytes 8 to 11, lowest byte first. Call it after a
  // change to the covered bytes, or parsing fails on the checksum before the change is put to the
  // test.
  auto set_crc = [](Bytes& s) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (int i = 12; i < 32; ++i) {
      crc ^= s[i];
      // One step for each bit: 0 - (crc & 1) is all ones when the low bit is set, which applies
      // the polynomial, and zero otherwise.
      for (int k = 0; k < 8; ++k)
        crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i)
      s[8 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  };
  set_crc(start);
  sevenzip::ArchiveModel model;
  std::uint32_t crc;
  std::string error;
  // Captures start by reference, so each call parses the bytes as last edited.
  auto parse = [&] {
    return sevenzip::ParseStartHeader(start.data(), 32, &model, &crc, &error);
  };
  EXPECT_EQ(parse(), Result::kSuccess);
  start[12] = 1;  // a next header beyond the end of the file
  // Offset 1 after the 32-byte start header is position 33 in a 32-byte file. With the checksum
  // renewed, only that range can be at fault.
  set_crc(start);
  EXPECT_EQ(parse(), Result::kDamaged);
  EXPECT_EQ(error, "the archive is cut off");
  // Byte 9 is part of the stored checksum, which now no longer matches.
  start[9] ^= 1;
  EXPECT_EQ(parse(), Result::kDamaged);
  // The checksum is still wrong from the step above, so this also shows that the signature is
  // judged first.
  start[0] = 'P';
  EXPECT_EQ(parse(), Result::kNotArchive);
}

}  // namespace
