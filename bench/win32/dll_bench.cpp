// Times GetPicture through vorn.spi as a Windows host calls it (memory mode,
// both blocks freed after), on the benchmark's pictures, beside baselines
// measured in the same process:
//   memcpy     the pixel block copied into memory already touched;
//   fresh      the floor of any decoder handing over fresh memory: a movable
//              block of the pixel block's size allocated, locked, filled
//              once, unlocked and freed;
//   oracle     a decoder that knows in advance which spans change
//              (bench/oracle.h), planned once outside the timing: it
//              draws layer 0 into a fresh block and copies or fills exactly
//              the changed spans of the later layers it walks, the floor
//              of a merge; its output is checked against the plug-in's;
//   allocations the call's own blocks (bitmap info, pixel block, working
//              buffer) and three run tables for each layer a merge reads,
//              allocated, locked where the plug-in locks them, and freed in
//              the plug-in's order, nothing else: the floor of a picture
//              of many layers over few pixels;
//   reference  the step-by-step decoder, which also gets fresh memory each
//              time, checked once against the plug-in's output.
// Each figure is the fastest of up to --runs runs (fewer when they take
// over two seconds), the plug-in and the baselines but the reference timed
// by turns. --summary leaves out the sweeps.
//
//   vorn_dll_bench vorn.spi [--runs N] [--filter TEXT] [--json FILE] [--no-reference]
//                  [--summary] [--plugin-only]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/oracle.h"
#include "bench/pictures.h"
#include "reference/reference_decoder.h"

namespace {

typedef std::int32_t(__stdcall* GetPictureFn)(const char*, std::int32_t, std::uint32_t, HLOCAL*,
                                              HLOCAL*, void*, std::int32_t);

double Now() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(t.QuadPart) * 1e6 / static_cast<double>(f.QuadPart);
}

// The fastest of up to runs timings of each of count functions, in
// microseconds, timed by turns; stops early as Fastest does.
void FastestByTurns(int runs, const std::function<void()>* fns, double* const* best, int count) {
  double spent = 0;
  for (int k = 0; k < count; ++k) *best[k] = 1e300;
  for (int i = 0; i < runs && (i < 3 || spent < 2e6 * count); ++i) {
    for (int k = 0; k < count; ++k) {
      const double start = Now();
      fns[k]();
      const double took = Now() - start;
      spent += took;
      if (took < *best[k]) *best[k] = took;
    }
  }
}

// Fastest of up to runs timings of fn, in microseconds; stops early once
// the runs have taken two seconds (three runs at least).
template <class Fn>
double Fastest(int runs, Fn fn) {
  double best = 1e300, spent = 0;
  for (int i = 0; i < runs && (i < 3 || spent < 2e6); ++i) {
    const double start = Now();
    fn();
    const double took = Now() - start;
    spent += took;
    if (took < best) best = took;
  }
  return best;
}

std::uint64_t PixelBytes(const vorn_bench::BenchPicture& p) {
  return ((static_cast<std::uint64_t>(p.width) + 3) & ~3ull) * static_cast<std::uint64_t>(p.height);
}

struct Row {
  const vorn_bench::BenchPicture* picture;
  double plugin, fresh, memcpy_us, reference;  // reference < 0: not run
  double oracle, allocations;
  bool exact, oracle_exact;
  std::size_t layers, file_bytes;
  std::uint32_t layers_read;  // by any merge: reached while a pixel is transparent
  std::uint64_t items_walked, spans, pixels_changed;
};

// (plug-in - fresh) / (oracle - fresh): what the plug-in spends above the
// fresh block against what a merge that knew the changed spans spends; -1
// where the oracle's part is within the timer's step or the fresh block's
// own spread (nothing to divide by).
double AboveFresh(const Row& r) {
  const double oracle_part = r.oracle - r.fresh;
  return oracle_part > 0.1 && oracle_part > 0.05 * r.fresh ? (r.plugin - r.fresh) / oracle_part
                                                           : -1;
}

// The plug-in's pixel block for vrn, empty when it fails.
std::vector<unsigned char> PluginPixels(GetPictureFn get_picture,
                                        const std::vector<std::uint8_t>& vrn, std::size_t size) {
  HLOCAL info = nullptr, pixels = nullptr;
  if (get_picture(reinterpret_cast<const char*>(vrn.data()), static_cast<std::int32_t>(vrn.size()),
                  1, &info, &pixels, nullptr, 0) != 0) {
    return {};
  }
  const auto* rows = static_cast<const unsigned char*>(LocalLock(pixels));
  std::vector<unsigned char> out(rows, rows + size);
  LocalUnlock(pixels);
  LocalFree(info);
  LocalFree(pixels);
  return out;
}

bool SameAsReference(GetPictureFn get_picture, const std::vector<std::uint8_t>& vrn,
                     const vorn_reference::Picture& expected) {
  HLOCAL info = nullptr, pixels = nullptr;
  if (get_picture(reinterpret_cast<const char*>(vrn.data()), static_cast<std::int32_t>(vrn.size()),
                  1, &info, &pixels, nullptr, 0) != 0) {
    return false;
  }
  const auto* head = static_cast<const unsigned char*>(LocalLock(info));
  const auto* rows = static_cast<const unsigned char*>(LocalLock(pixels));
  const bool same = expected.result == 0 && std::memcmp(head, expected.info.data(), 1064) == 0 &&
                    (expected.pixels.empty() ||
                     std::memcmp(rows, expected.pixels.data(), expected.pixels.size()) == 0);
  LocalUnlock(info);
  LocalUnlock(pixels);
  LocalFree(info);
  LocalFree(pixels);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: vorn_dll_bench vorn.spi [--runs N] [--filter TEXT] [--json FILE] "
                 "[--no-reference] [--summary] [--plugin-only]\n");
    return 2;
  }
  int runs = 15;
  std::string filter, json;
  bool reference = true;
  bool plugin_only = false;  // for a profiler: the plug-in's runs alone
  bool summary = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc)
      runs = std::atoi(argv[++i]);
    else if (arg == "--filter" && i + 1 < argc)
      filter = argv[++i];
    else if (arg == "--json" && i + 1 < argc)
      json = argv[++i];
    else if (arg == "--no-reference")
      reference = false;
    else if (arg == "--summary")
      summary = true;
    else if (arg == "--plugin-only")
      plugin_only = true;
  }
  if (runs < 1) {
    std::fprintf(stderr, "vorn_dll_bench: --runs takes a count of 1 or more\n");
    return 2;
  }
  HMODULE module = LoadLibraryA(argv[1]);
  auto get_picture = module ? reinterpret_cast<GetPictureFn>(
                                  reinterpret_cast<void*>(GetProcAddress(module, "GetPicture")))
                            : nullptr;
  if (get_picture == nullptr) {
    std::fprintf(stderr, "vorn_dll_bench: cannot load GetPicture from %s\n", argv[1]);
    return 1;
  }

  std::vector<Row> rows;
  bool all_exact = true;
  for (const vorn_bench::BenchPicture& p : vorn_bench::Pictures()) {
    if (!filter.empty() && p.name.find(filter) == std::string::npos) continue;
    if (summary && !p.family.empty()) continue;
    Row row{&p, 0, 0, 0, -1, 0, 0, true, true, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> vrn = p.make();
    row.layers = vorn_bench::LayerCount(vrn);
    row.file_bytes = vrn.size();
    const auto* bytes = reinterpret_cast<const char*>(vrn.data());
    const auto length = static_cast<std::int32_t>(vrn.size());
    const auto plugin = [&] {
      HLOCAL info = nullptr, pixels = nullptr;
      if (get_picture(bytes, length, 1, &info, &pixels, nullptr, 0) != 0) std::abort();
      LocalFree(info);
      LocalFree(pixels);
    };
    const std::size_t size = static_cast<std::size_t>(PixelBytes(p));
    if (plugin_only) {
      row.plugin = Fastest(runs, plugin);
      rows.push_back(row);
      continue;
    }
    const vorn_bench::OraclePlan plan = vorn_bench::PlanOracle(vrn);
    row.layers_read = plan.layers_read;
    row.items_walked = plan.items_walked;
    row.spans = plan.spans;
    row.pixels_changed = plan.pixels_changed;
    {
      std::vector<unsigned char> drawn(size + 1);
      vorn_bench::RunOracle(plan, drawn.data());
      drawn.resize(size);
      row.oracle_exact = drawn == PluginPixels(get_picture, vrn, size);
      all_exact = all_exact && row.oracle_exact;
    }
    const auto oracle = [&] {
      HLOCAL block = LocalAlloc(LMEM_MOVEABLE, size ? size : 1);
      if (block == nullptr) std::abort();
      vorn_bench::RunOracle(plan, static_cast<std::uint8_t*>(LocalLock(block)));
      LocalUnlock(block);
      LocalFree(block);
    };
    const auto allocations = [&] {
      HLOCAL info = LocalAlloc(LMEM_MOVEABLE, 1064);
      HLOCAL pixels = LocalAlloc(LMEM_MOVEABLE, size ? size : 1);
      HLOCAL work = LocalAlloc(LMEM_MOVEABLE, plan.capacity);
      if (info == nullptr || pixels == nullptr || work == nullptr) std::abort();
      asm volatile(""
                   :
                   : "r"(LocalLock(info)), "r"(LocalLock(pixels)), "r"(LocalLock(work))
                   : "memory");
      for (std::uint32_t n : plan.run_counts) {
        HLOCAL positions = LocalAlloc(LMEM_MOVEABLE, std::size_t{4} * n);
        HLOCAL lengths = LocalAlloc(LMEM_MOVEABLE, std::size_t{4} * n);
        HLOCAL values = LocalAlloc(LMEM_MOVEABLE, n);
        LocalFree(values);
        LocalFree(lengths);
        LocalFree(positions);
      }
      LocalUnlock(info);
      LocalUnlock(pixels);
      LocalUnlock(work);
      LocalFree(work);
      LocalFree(info);
      LocalFree(pixels);
    };
    const auto fresh = [&] {
      HLOCAL block = LocalAlloc(LMEM_MOVEABLE, size ? size : 1);
      if (block == nullptr) std::abort();
      std::memset(LocalLock(block), 1, size);
      LocalUnlock(block);
      LocalFree(block);
    };
    std::vector<unsigned char> from(size + 1, 1), to(size + 1, 2);
    const auto copy = [&] {
      std::memcpy(to.data(), from.data(), size);
      asm volatile("" : : "r"(to.data()) : "memory");
    };
    // By turns, so that a burst of load on a shared machine falls on a run
    // of each rather than on all the runs of one.
    double* const figures[] = {&row.plugin, &row.fresh, &row.oracle, &row.allocations,
                               &row.memcpy_us};
    const std::function<void()> kinds[] = {plugin, fresh, oracle, allocations, copy};
    FastestByTurns(runs, kinds, figures, 5);
    // The step-by-step decoder takes minutes on many-layers, the file made
    // to be its worst case.
    if (reference && (p.family.empty() || p.family == "scattered" || p.family == "items") &&
        p.name != "many-layers") {
      row.reference = Fastest(runs, [&] {
        vorn_reference::Picture picture = vorn_reference::Decode(vrn, 1ull << 31);
        asm volatile("" : : "r"(picture.pixels.data()) : "memory");
      });
      row.exact = SameAsReference(get_picture, vrn, vorn_reference::Decode(vrn, 1ull << 31));
      all_exact = all_exact && row.exact;
    }
    rows.push_back(row);
    std::fprintf(stderr, ".");
  }
  std::fprintf(stderr, "\n");

  // A further layer's cost is what the decode takes beyond the floor of
  // its fresh pixel block, shared among the layers after the first that a
  // merge reads (the others are never looked at), over a memcpy of the
  // pixel block between two buffers that stay in the cache.
  std::printf(
      "| picture | size | layers (read) | plug-in µs | fresh block µs | oracle µs | memcpy µs | "
      "allocations µs | reference µs | plug-in / fresh | above fresh: plug-in / oracle | "
      "further layer read / memcpy | reference / plug-in |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    const vorn_bench::BenchPicture& p = *r.picture;
    if (!p.family.empty()) continue;  // sweeps go to the JSON output
    char reference_text[32] = "—", ratio[32] = "—";
    if (r.reference >= 0) {
      std::snprintf(reference_text, sizeof reference_text, "%.1f", r.reference);
      std::snprintf(ratio, sizeof ratio, "%.1f", r.reference / r.plugin);
    }
    char further[32] = "—", above[32] = "—";
    if (r.layers_read > 1 && r.memcpy_us > 0) {
      std::snprintf(further, sizeof further, "%.2f",
                    (r.plugin - r.fresh) / static_cast<double>(r.layers_read - 1) / r.memcpy_us);
    }
    if (AboveFresh(r) >= 0) std::snprintf(above, sizeof above, "%.2f", AboveFresh(r));
    std::printf(
        "| %s | %d × %d | %u (%u) | %.1f | %.1f | %.1f | %.1f | %.1f | %s | %.2f | %s | %s | "
        "%s%s%s |\n",
        p.name.c_str(), p.width, p.height, static_cast<unsigned>(r.layers),
        static_cast<unsigned>(r.layers_read), r.plugin, r.fresh, r.oracle, r.memcpy_us,
        r.allocations, reference_text, r.fresh > 0 ? r.plugin / r.fresh : 0.0, above, further,
        ratio, r.exact ? "" : " (OUTPUT DIFFERS)", r.oracle_exact ? "" : " (ORACLE DIFFERS)");
  }
  // The shapes that cost the merge most for their pixels or bytes, each
  // against the step-by-step decoder: the closest of each family.
  for (const char* family : {"scattered", "items"}) {
    double closest = 1e300;
    std::string closest_name;
    for (const Row& r : rows) {
      if (r.picture->family != family || r.reference < 0) continue;
      if (r.reference / r.plugin < closest) {
        closest = r.reference / r.plugin;
        closest_name = r.picture->name;
      }
    }
    if (!closest_name.empty()) {
      std::printf("\n%s family: %s is the closest to the reference, %.1f times faster\n", family,
                  closest_name.c_str(), closest);
    }
  }
  if (!json.empty()) {
    std::FILE* out = std::fopen(json.c_str(), "w");
    if (out == nullptr) {
      std::fprintf(stderr, "vorn_dll_bench: cannot write %s\n", json.c_str());
      return 1;
    }
    std::fprintf(out, "[\n");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      const vorn_bench::BenchPicture& p = *r.picture;
      std::fprintf(
          out,
          "  {\"name\": \"%s\", \"family\": \"%s\", \"x\": %g, \"width\": %d, "
          "\"height\": %d, \"layers\": %u, \"file_bytes\": %u, \"plugin_us\": %.3f, "
          "\"fresh_us\": %.3f, \"memcpy_us\": %.3f, \"reference_us\": %.3f, "
          "\"oracle_us\": %.3f, \"allocations_us\": %.3f, \"layers_read\": %u, \"items_walked\": "
          "%llu, "
          "\"spans\": %llu, \"pixels_changed\": %llu}%s\n",
          p.name.c_str(), p.family.c_str(), p.x, p.width, p.height, static_cast<unsigned>(r.layers),
          static_cast<unsigned>(r.file_bytes), r.plugin, r.fresh, r.memcpy_us, r.reference,
          r.oracle, r.allocations, static_cast<unsigned>(r.layers_read),
          static_cast<unsigned long long>(r.items_walked), static_cast<unsigned long long>(r.spans),
          static_cast<unsigned long long>(r.pixels_changed), i + 1 < rows.size() ? "," : "");
    }
    std::fprintf(out, "]\n");
    std::fclose(out);
  }
  if (!all_exact) {
    std::fprintf(stderr,
                 "vorn_dll_bench: the plug-in's output differs from the reference or the oracle\n");
    return 1;
  }
  return 0;
}
