// Decoding speed of GetPicture (memory mode) on pictures made by our writer,
// against memcpy of the output between two buffers in the cache, a fresh
// pixel block filled once (the floor of any decoder handing over fresh
// memory), the oracle that writes exactly the changed spans into a fresh
// block (bench/oracle.h), the step-by-step reference decoder, and libspng
// decoding the same flattened picture as an 8-bit paletted PNG. Also
// reports the plug-in's peak memory per decode.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spng.h>

#include <cstring>
#include <map>

#include "bench/oracle.h"
#include "bench/pictures.h"
#include "decode/decode.h"
#include "platform/platform_control.h"
#include "plugin/plugin.h"
#include "reference/reference_decoder.h"
#include "tools/picture_files.h"

namespace vorn_bench {
namespace {

using namespace vorn;

// A picture's bytes, made on first use and kept.
const std::vector<std::uint8_t>& Bytes(const BenchPicture& p) {
  static std::map<const BenchPicture*, std::vector<std::uint8_t>> made;
  auto it = made.find(&p);
  if (it == made.end()) it = made.emplace(&p, p.make()).first;
  return it->second;
}

struct Decoded {
  HLOCAL info = nullptr, pixels = nullptr;
};

Decoded Decode(const BenchPicture& p) {
  Decoded d;
  const std::vector<std::uint8_t>& vrn = Bytes(p);
  std::int32_t result =
      GetPicture(reinterpret_cast<const char*>(vrn.data()), static_cast<std::int32_t>(vrn.size()),
                 1, &d.info, &d.pixels, nullptr, 0);
  if (result != ResultOk) std::abort();
  return d;
}

void Free(Decoded& d) {
  LocalFree(d.info);
  LocalFree(d.pixels);
}

std::uint64_t OutputBytes(const BenchPicture& p) {
  return ((static_cast<std::uint64_t>(p.width) + 3) & ~3ull) * static_cast<std::uint64_t>(p.height);
}

void Report(benchmark::State& state, const BenchPicture& p) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(p.width) * p.height);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(OutputBytes(p)));
}

void Plugin(benchmark::State& state, const BenchPicture* p) {
  Bytes(*p);  // made before the timing
  PlatformResetPeak();
  const std::uint64_t before = PlatformBytesHeld();
  for (auto _ : state) {
    Decoded d = Decode(*p);
    benchmark::DoNotOptimize(d.pixels);
    Free(d);
  }
  Report(state, *p);
  state.counters["peak_MiB"] = static_cast<double>(PlatformPeakBytes() - before) / (1 << 20);
  state.counters["file_KiB"] = static_cast<double>(Bytes(*p).size()) / 1024;
}

void Memcpy(benchmark::State& state, const BenchPicture* p) {
  std::vector<std::uint8_t> from(OutputBytes(*p), 1), to(OutputBytes(*p));
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  Report(state, *p);
}

// A movable block of the pixel block's size, locked, filled once, unlocked
// and freed, through the same platform calls as the plug-in's.
void Fresh(benchmark::State& state, const BenchPicture* p) {
  const std::uint64_t size = OutputBytes(*p);
  for (auto _ : state) {
    HLOCAL block = LocalAlloc(LMEM_MOVEABLE, size ? size : 1);
    if (block == nullptr) std::abort();
    std::memset(LocalLock(block), 1, size);
    LocalUnlock(block);
    LocalFree(block);
  }
  Report(state, *p);
}

// The oracle into a fresh block; its plan is made (and its output checked
// against the plug-in's) before the timing.
void Oracle(benchmark::State& state, const BenchPicture* p) {
  const OraclePlan plan = PlanOracle(Bytes(*p));
  {
    std::vector<std::uint8_t> drawn(plan.pixel_bytes + 1);
    RunOracle(plan, drawn.data());
    Decoded d = Decode(*p);
    const bool same = std::memcmp(LocalLock(d.pixels), drawn.data(), plan.pixel_bytes) == 0;
    LocalUnlock(d.pixels);
    Free(d);
    if (!same) {
      state.SkipWithError("the oracle's output differs from the plug-in's");
      return;
    }
  }
  for (auto _ : state) {
    HLOCAL block = LocalAlloc(LMEM_MOVEABLE, plan.pixel_bytes ? plan.pixel_bytes : 1);
    if (block == nullptr) std::abort();
    RunOracle(plan, static_cast<std::uint8_t*>(LocalLock(block)));
    LocalUnlock(block);
    LocalFree(block);
  }
  Report(state, *p);
  state.counters["layers_read"] = plan.layers_read;
  state.counters["items_walked"] = static_cast<double>(plan.items_walked);
  state.counters["spans"] = static_cast<double>(plan.spans);
}

void Reference(benchmark::State& state, const BenchPicture* p) {
  for (auto _ : state) {
    vorn_reference::Picture picture = vorn_reference::Decode(Bytes(*p), 1ull << 31);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
  Report(state, *p);
}

void Spng(benchmark::State& state, const BenchPicture* p) {
  // The same flattened picture, stored as an 8-bit paletted PNG.
  Decoded d = Decode(*p);
  vorn::Bitmap bitmap;
  auto* info = static_cast<const std::uint8_t*>(LocalLock(d.info));
  bitmap.info.assign(info, info + kBitmapInfoSize);
  auto* pixels = static_cast<const std::uint8_t*>(LocalLock(d.pixels));
  bitmap.pixels.assign(pixels, pixels + OutputBytes(*p));
  Free(d);
  const std::vector<std::uint8_t> png = vorn::EncodePng(bitmap);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(p->width) * p->height);
  for (auto _ : state) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    if (spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_PNG, 0) != 0) std::abort();
    spng_ctx_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, *p);
  state.counters["png_KiB"] = static_cast<double>(png.size()) / 1024;
}

bool g_reference_bomb = false;
bool g_sweeps = false;

int Register() {
  for (const BenchPicture& p : Pictures()) {
    if (!p.family.empty() && !g_sweeps) continue;  // the sweeps are measured on the DLL
    std::string name = p.name;
    benchmark::RegisterBenchmark((name + "/plugin").c_str(), Plugin, &p)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/memcpy").c_str(), Memcpy, &p)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/fresh").c_str(), Fresh, &p)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/oracle").c_str(), Oracle, &p)
        ->Unit(benchmark::kMillisecond);
    // The step-by-step decoder takes minutes on many-layers (133 s once): it is
    // the bomb that file was made to be. Run it alone with --reference-bomb.
    if (name != "many-layers" || g_reference_bomb) {
      benchmark::RegisterBenchmark((name + "/reference").c_str(), Reference, &p)
          ->Unit(benchmark::kMillisecond);
    }
    if (p.width > 0 && p.height > 0) {  // PNG holds no empty picture
      benchmark::RegisterBenchmark((name + "/libspng").c_str(), Spng, &p)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}

}  // namespace
}  // namespace vorn_bench

int main(int argc, char** argv) {
  // Every large block fresh from the kernel, as a Windows host's large
  // blocks are: glibc would otherwise learn to keep freed blocks and hand
  // them back warm, depending on what ran before.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reference-bomb") == 0) vorn_bench::g_reference_bomb = true;
    if (std::strcmp(argv[i], "--sweeps") == 0) vorn_bench::g_sweeps = true;
  }
  vorn_bench::Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
