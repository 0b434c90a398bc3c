// Viewers decode thumbnails on worker threads, several at once. Eight
// threads call every export that reads a picture, over several pictures,
// and each answer must be the one a single thread gets. Under the tsan
// preset ThreadSanitizer watches every access.
#include <atomic>
#include <thread>

#include "tests/test_support.h"
#include "tools/samples.h"

namespace vorn_test {
namespace {

// Everything one call sequence learns about one picture, compared field by field in Same.
struct Answers {
  std::int32_t memory_result, file_result, info_result, supported;
  std::uint64_t memory_hash, file_hash;
  Bytes record;
};

// Tripling the pixel hash keeps equal info and pixel bytes from cancelling to zero in the xor.
std::uint64_t Hash(const Decoded& d) { return Fnv1a(d.info) ^ (Fnv1a(d.pixels) * 3); }

Answers Ask(const Bytes& image, const TempFile& file) {
  Answers a{};
  const Decoded memory = DecodeMemory(image);
  const Decoded from_file = DecodeFile(file.path());
  a.memory_result = memory.result;
  a.file_result = from_file.result;
  a.memory_hash = Hash(memory);
  a.file_hash = Hash(from_file);
  // Bytes GetPictureInfo leaves unwritten stay 0xCC in every run, so only bytes it writes can
  // differ.
  a.record.assign(kPictureInfoRecordSize, 0xCC);
  a.info_result = GetPictureInfo(file.path(), 0, 0, a.record.data());
  // IsSupported is given the open file's handle as an integer, with a null first argument.
  HANDLE handle =
      CreateFileA(file.path(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  a.supported = IsSupported(nullptr, reinterpret_cast<std::uintptr_t>(handle));
  CloseHandle(handle);
  return a;
}

bool Same(const Answers& a, const Answers& b) {
  return a.memory_result == b.memory_result && a.file_result == b.file_result &&
         a.info_result == b.info_result && a.supported == b.supported &&
         a.memory_hash == b.memory_hash && a.file_hash == b.file_hash && a.record == b.record;
}

using Threads = PlatformTest;

TEST_F(Threads, EightThreadsAnswerAsOne) {
  std::vector<Bytes> images;
  for (const auto& [name, bytes] : vorn::MakeSamples()) images.push_back(bytes);
  for (const auto& [name, bytes] : vorn::MakeFixtures()) {
    if (name == "costly-width-3-split.vrn" || name == "runs-out-of-order.vrn" ||
        name == "truncated-landscape.vrn" || name == "huge-runs.vrn" || name == "not-vorn.vrn") {
      images.push_back(bytes);
    }
  }
  std::vector<std::unique_ptr<TempFile>> files;
  std::vector<Answers> expected;
  for (const Bytes& image : images) {
    files.push_back(std::make_unique<TempFile>(image));
    // The expected answers are computed on this thread before any worker starts, so the workers
    // only read them.
    expected.push_back(Ask(image, *files.back()));
  }
  std::atomic<int> differences{0}, answers{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 12; ++round) {
        // Each thread starts at its own picture and moves one on each round, so threads mostly
        // decode different pictures at the same moment.
        const std::size_t i = static_cast<std::size_t>(t + round) % images.size();
        if (!Same(Ask(images[i], *files[i]), expected[i])) ++differences;
        ++answers;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 8 threads of 12 rounds each.
  EXPECT_EQ(answers.load(), 96);
  EXPECT_EQ(differences.load(), 0);
}

}  // namespace
}  // namespace vorn_test
