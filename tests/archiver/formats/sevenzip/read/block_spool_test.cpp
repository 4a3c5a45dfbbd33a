// The spool between a folder's decoding thread and its readers, and the
// spools an archive's readers share, on archives that bsdtar writes at
// test time (LZMA2: one folder for all files; store: a folder per file):
// files passed over, queues of any size, a decoder stopped while it
// waits, a CRC mismatch; a folder read by turns on several threads, and
// read again from its start.
#include "archiver/formats/sevenzip/read/block_spool.h"
#include "archiver/formats/sevenzip/read/block_spools.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace sevenzip {
namespace {

namespace fs = std::filesystem;

// Each file repeats a letter of its own, so bytes given to the wrong file show up, and the tail of
// b.txt shows whether its end arrives. Together they are 440,008 bytes.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"a.txt", std::string(150000, 'a')},
    {"b.txt", std::string(90000, 'b') + "end of b"},
    {"c.txt", std::string(200000, 'c')}};

class FolderSpoolTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/folder-spool-XXXXXX";
    // mkdtemp replaces the X's in pattern with the name it chose, which is why pattern is a
    // writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    for (const auto& [name, data] : kFiles)
      std::ofstream(dir_ / name, std::ios::binary) << data;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& compression) {
    archive_ = (dir_ / (compression + ".7z")).string();
    // Changes into the directory first so that the entries are stored under their bare names,
    // which IndexOf looks up.
    std::string command = "cd " + dir_.string() + " && bsdtar -cf " +
                          archive_ + " --format 7zip --options "
                          "7zip:compression=" + compression +
                          " a.txt b.txt c.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // Opens what the last Write made, so Write has to come first, and Damage too where a test uses
  // it.
  std::unique_ptr<Reader> Open() {
    std::unique_ptr<Reader> reader;
    std::string error;
    EXPECT_EQ(Reader::Open(archive_, std::nullopt, &reader, &error),
              Result::kSuccess)
        << error;
    return reader;
  }

  static std::size_t IndexOf(const Reader& reader, const std::string& name) {
    for (std::size_t i = 0; i < reader.entries().size(); ++i)
      if (reader.entries()[i].name == name)
        return i;
    // Records the failure and returns a valid-looking index so that the caller can go on to its
    // own checks.
    ADD_FAILURE() << name;
    return 0;
  }

  template <typename Spool>
  static Result Read(Spool& spool, std::size_t file, std::string* data,
                     std::string* error) {
    return spool.ReadFile(
        file,
        [&](std::int64_t offset, const void* bytes, std::size_t size) {
          // The pieces have to arrive without gaps or overlaps, each at the count of bytes
          // gathered so far. Hence *data must be empty when Read is called.
          EXPECT_EQ(offset, static_cast<std::int64_t>(data->size()));
          data->append(static_cast<const char*>(bytes), size);
          return true;
        },
        error);
  }

  // Flips the first byte of data where the archive stores it.
  void Damage(const std::string& data) {
    std::fstream file(archive_, std::ios::in | std::ios::out |
                                    std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // Looks for the whole content as plain bytes, so it works only on an archive written with
    // "store".
    std::size_t at = bytes.find(data);
    ASSERT_NE(at, std::string::npos);
    // A file stream needs a seek between reading and writing; this one also goes to the byte to
    // change.
    file.seekp(static_cast<std::streamoff>(at));
    // Turns 'b' into 'c' for b.txt. The length stays the same, so the archive still opens and the
    // change comes to light only when the data is checked.
    file.put(static_cast<char>(data[0] ^ 1));
  }

  fs::path dir_;
  std::string archive_;
};

TEST_F(FolderSpoolTest, EveryFileInOrderWhateverTheQueueHolds) {
  Write("lzma2");
  std::unique_ptr<Reader> reader = Open();
  // A queue of one byte, one smaller than any of the files, and one of 16 MiB that could hold the
  // whole folder.
  for (std::size_t limit : {std::size_t{1}, std::size_t{4096},
                            std::size_t{1} << 24}) {
    // One spool serves all three reads, which go forward through folder 0, the only folder of an
    // LZMA2 archive here.
    FolderSpool spool(*reader, 0, limit);
    for (const auto& [name, expected] : kFiles) {
      std::string data, error;
      EXPECT_EQ(Read(spool, IndexOf(*reader, name), &data, &error),
                Result::kSuccess)
          << error;
      EXPECT_TRUE(data == expected) << name << " with a queue of " << limit
                                    << ": " << data.size() << " bytes";
    }
  }
}

TEST_F(FolderSpoolTest, FilesBeforeTheOneAskedForArePassedOver) {
  Write("lzma2");
  std::unique_ptr<Reader> reader = Open();
  FolderSpool spool(*reader, 0, 4096);
  std::string data, error;
  // The 240,008 bytes of a.txt and b.txt come first in the folder and have to be dropped on the
  // way, though the queue holds only 4096.
  ASSERT_EQ(Read(spool, IndexOf(*reader, "c.txt"), &data, &error),
            Result::kSuccess);
  // Compares inside EXPECT_TRUE so that a failure prints a length and not 200,000 characters.
  EXPECT_TRUE(data == kFiles[2].second) << data.size() << " bytes";
}

TEST_F(FolderSpoolTest, ADecoderWaitingForRoomStopsWhenTheSpoolGoes) {
  Write("lzma2");
  std::unique_ptr<Reader> reader = Open();
  // The queue is far smaller than the folder, so with no reader the decoder runs out of room.
  auto spool = std::make_unique<FolderSpool>(*reader, 0, 1024);
  std::string error;
  EXPECT_EQ(spool->Probe(&error), Result::kSuccess);
  // A decoder that went on waiting would show as a test that hangs, not as a failed check.
  spool.reset();  // returns: the decoder no longer waits
}

TEST_F(FolderSpoolTest, ACrcMismatchFailsTheFileAsDamaged) {
  Write("store");
  Damage(kFiles[1].second);
  std::unique_ptr<Reader> reader = Open();
  std::size_t b = IndexOf(*reader, "b.txt");
  // With "store" each file has its own folder, so the number comes from the entry and can't be
  // assumed to be 0.
  FolderSpool spool(*reader, reader->entries()[b].folder, 4096);
  std::string data, error;
  EXPECT_EQ(Read(spool, b, &data, &error), Result::kDamaged);
  EXPECT_NE(error.find("CRC"), std::string::npos) << error;
}

// Reads file `index` through spools and checks its data against kFiles.
void ExpectFile(FolderSpools& spools, const Reader& reader, std::size_t index) {
  const std::string& name = reader.entries()[index].name;
  std::string data, error;
  EXPECT_EQ(spools.ReadFile(
                index,
                [&](std::int64_t, const void* bytes, std::size_t size) {
                  data.append(static_cast<const char*>(bytes), size);
                  return true;
                },
                &error),
            Result::kSuccess)
      << name << ": " << error;
  // Stays empty for a name that isn't in kFiles, and the comparison then fails, as every real file
  // has data.
  std::string expected;
  for (const auto& [file, content] : kFiles)
    if (name == file)
      expected = content;
  EXPECT_TRUE(data == expected) << name << ": " << data.size() << " bytes";
}

TEST_F(FolderSpoolTest, ASolidFolderReadByTurnsOnSeveralThreads) {
  Write("lzma2");
  std::unique_ptr<Reader> reader = Open();
  FolderSpools spools(*reader);
  // Each thread is joined before the next one starts, so the reads change threads but never
  // overlap. The join also lets the lambda hold i by reference.
  for (std::size_t i = 0; i < reader->entries().size(); ++i)
    std::thread([&] { ExpectFile(spools, *reader, i); }).join();
}

TEST_F(FolderSpoolTest, AFileBeforeTheOnesReadIsDecodedFromTheStart) {
  Write("lzma2");
  std::unique_ptr<Reader> reader = Open();
  FolderSpools spools(*reader);
  // Going from 1 to 0 and from 2 to 1 steps back in the folder, so decoding has to start over
  // twice; going from 0 to 2 passes over a file.
  for (std::size_t i : {1, 0, 2, 1})
    ExpectFile(spools, *reader, i);
}

}  // namespace
}  // namespace sevenzip
