// Viewers decode thumbnails on worker threads. Eight threads call
// GetPicture (from memory and from a file), GetPictureInfo and IsSupported
// through the DLL at once, over several pictures, and every answer must be
// the one a single thread got.
#include <cstring>

#include "tests/win32/host.h"

namespace {

// One picture: its bytes for calls from memory and the path of a scratch copy for calls by file
// name.
struct Job {
  std::string path;
  Bytes bytes;
};

// Everything Ask gathers for one picture; operator== compares all five parts, so any differing
// answer counts once.
struct Answer {
  std::string memory, file;
  std::int32_t info_result = -100, supported = -100;
  Bytes record;
  bool operator==(const Answer& o) const {
    return memory == o.memory && file == o.file && info_result == o.info_result &&
           supported == o.supported && record == o.record;
  }
};

Answer Ask(const Plugin& p, const Job& job) {
  Answer a;
  HLOCAL info = nullptr, pixels = nullptr;
  std::int32_t result =
      p.get_picture(reinterpret_cast<const char*>(job.bytes.data()),
                    static_cast<std::int32_t>(job.bytes.size()), 1, &info, &pixels, nullptr, 0);
  a.memory = Summary(result, info, pixels);
  // The blocks are freed only on success. info and pixels are reset so that the file call's
  // Summary cannot see the memory call's handles.
  if (result == 0) LocalFree(info), LocalFree(pixels);
  info = pixels = nullptr;
  result = p.get_picture(job.path.c_str(), 0, 0, &info, &pixels, nullptr, 0);
  a.file = Summary(result, info, pixels);
  if (result == 0) LocalFree(info), LocalFree(pixels);
  // Prefilled with 0xCC so bytes GetPictureInfo leaves alone still compare equal between threads.
  a.record.assign(26, 0xCC);
  a.info_result = p.get_picture_info(job.path.c_str(), 0, 0, a.record.data());
  // FILE_SHARE_READ lets several threads hold the same file open at once. The handle travels as a
  // 32-bit DWORD.
  HANDLE h = CreateFileA(job.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  a.supported = p.is_supported(job.path.c_str(), reinterpret_cast<DWORD>(h));
  CloseHandle(h);
  return a;
}

// answers and differences are written only by the worker's own thread and are read only after
// every thread has finished.
struct Worker {
  const Plugin* plugin;
  const std::vector<Job>* jobs;
  const std::vector<Answer>* expected;
  int first;
  int answers = 0, differences = 0;
};

DWORD WINAPI Work(void* argument) {
  Worker& w = *static_cast<Worker*>(argument);
  for (int round = 0; round < 20; ++round) {
    // Worker t in round r takes job (t + r) mod 8, so over 20 rounds each thread visits every job
    // and the eight threads start on different pictures.
    const std::size_t i = static_cast<std::size_t>(w.first + round) % w.jobs->size();
    if (!(Ask(*w.plugin, (*w.jobs)[i]) == (*w.expected)[i])) ++w.differences;
    ++w.answers;
  }
  return 0;
}

}  // namespace

void CheckThreads(const Plugin& p, const std::string& source, const std::string& scratch) {
  const char* names[] = {"samples\\landscape.vrn",
                         "samples\\odd-width.vrn",
                         "samples\\tiny.vrn",
                         "tests\\fixtures\\costly-width-3-split.vrn",
                         "tests\\fixtures\\huge-runs.vrn",
                         "tests\\fixtures\\runs-out-of-order.vrn",
                         "tests\\fixtures\\truncated-landscape.vrn",
                         "tests\\fixtures\\not-vorn.vrn"};
  std::vector<Job> jobs;
  for (const char* name : names) {
    Job job;
    Check(ReadAll(source + "\\" + name, &job.bytes), std::string("read ") + name);
    // Each picture is copied to its own scratch file. DeleteFileA at the end succeeds only if no
    // handle left open blocks deletion.
    job.path = scratch + "\\thread-" + std::to_string(jobs.size()) + ".vrn";
    Check(WriteAll(job.path, job.bytes), "write " + job.path);
    jobs.push_back(job);
  }
  std::vector<Answer> expected;
  // The single-thread answers are taken before any worker starts.
  for (const Job& job : jobs) expected.push_back(Ask(p, job));
  Worker workers[8];
  HANDLE threads[8];
  for (int t = 0; t < 8; ++t) {
    workers[t] = Worker{&p, &jobs, &expected, t};
    threads[t] = CreateThread(nullptr, 0, Work, &workers[t], 0, nullptr);
    Check(threads[t] != nullptr, "start thread " + std::to_string(t));
  }
  WaitForMultipleObjects(8, threads, TRUE, INFINITE);
  int answers = 0, differences = 0;
  for (int t = 0; t < 8; ++t) {
    CloseHandle(threads[t]);
    answers += workers[t].answers;
    differences += workers[t].differences;
  }
  // 8 threads times 20 rounds gives the 160 answers expected.
  Check(answers == 160 && differences == 0,
        "8 threads at once answer as one thread: " + std::to_string(differences) + " of " +
            std::to_string(answers) + " answers differ");
  for (const Job& job : jobs) Check(DeleteFileA(job.path.c_str()) != 0, "closed " + job.path);
}
