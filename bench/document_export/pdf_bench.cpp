// The PDF export of 2 MiB documents against shaping their text with HarfBuzz alone, in the same
// run. Texts: `cjk`, real Chinese (the zh_CN message catalogues the system installs under
// /usr/share/locale, their translations as paragraphs of about 600 bytes), and `latin`, the
// documentation corpus (bench/support). At 2 MiB both pass the 64 MiB budget of shaped pieces
// waiting for their pages (every word and every space is a piece of 256 bytes and more), so
// their figures are the time to that refusal; `latin_fits` is the first 384 KiB of the corpus,
// which is written whole. Counters: seconds of the export and of the shaping alone, their
// ratio, pages and pages per second, the PDF's size, the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <hb.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "document_export/pdf_assembly.h"
#include "document_export/pdf_pipeline.h"
#include "support/markdown_corpus.h"

namespace {

namespace de = kova::document_export;
namespace fs = std::filesystem;

constexpr size_t kBenchBytes = 2097152;
constexpr const char* kCjkFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The translations of one message catalogue (GNU .mo, little-endian).
void append_translations(const fs::path& file, std::vector<std::string>& out) {
  std::ifstream in(file, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 28 || le32(b, 0) != 0x950412de) return;
  const uint32_t n = le32(b, 8), table = le32(b, 16);
  for (uint32_t i = 0; i < n && table + 8 * i + 8 <= b.size(); ++i) {
    const uint32_t len = le32(b, table + 8 * i), at = le32(b, table + 8 * i + 4);
    if (at + len <= b.size() && len > 0) out.push_back(b.substr(at, len));
  }
}

const std::string& cjk_text() {
  static const std::string text = [] {
    std::vector<std::string> pieces;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/share/locale/zh_CN/LC_MESSAGES", ec)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) append_translations(f, pieces);
    std::string out, paragraph;
    for (size_t i = 0; !pieces.empty() && out.size() < kBenchBytes; ++i) {
      std::string piece = pieces[i % pieces.size()];
      for (char& c : piece)
        if (c == '\n' || c == '\0' || std::strchr("\\`*_[]<>!#|~^$&{}=-", c)) c = ' ';
      paragraph += piece;
      if (paragraph.size() >= 600) {
        out += paragraph + "\n\n";
        paragraph.clear();
      }
    }
    return out.substr(0, std::min(out.size(), kBenchBytes));
  }();
  return text;
}

const std::string& latin_text() {
  static const std::string text = [] {
    std::string t = kova::bench::markdown_corpus(kBenchBytes + 65536).text.substr(0, kBenchBytes);
    return t.substr(0, t.rfind('\n') + 1);
  }();
  return text;
}

const std::string& latin_fits_text() {
  static const std::string text = [] {
    std::string t = latin_text().substr(0, 393216);
    return t.substr(0, t.rfind('\n') + 1);
  }();
  return text;
}

double shape_alone(const std::string& text) {
  hb_blob_t* blob = hb_blob_create_from_file(kCjkFont);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* buffer = hb_buffer_create();
  const auto start = std::chrono::steady_clock::now();
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\n\n", at);
    if (end == std::string::npos) end = text.size();
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.data() + at, int(end - at), 0, int(end - at));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
    at = end + 2;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return seconds;
}

void run_export(benchmark::State& state, const std::string& text) {
  de::ExportRequest request;
  request.text_font_family = "Microsoft YaHei";
  request.code_font_family = "Courier New";
  double export_s = 0, shape_s = 0;
  size_t pages = 0, bytes = 0, faces = 0, probed = 0, notes_count = 0;
  bool refused = false;
  for (auto _ : state) {
    std::atomic<bool> cancel{false};
    de::ExportNotes notes;
    const de::ExportDeadline deadline{&cancel, de::Clock::now()};
    const auto start = std::chrono::steady_clock::now();
    auto document = de::build_export_document(text, deadline, notes);
    auto media = de::media::stage_document_media(*document, std::nullopt, request, deadline, notes);
    kova::pdf::PdfLayout layout(request, deadline, notes);
    auto pdf = kova::pdf::assemble_pdf_pages(layout, *document, std::move(*media), "bench.md", std::nullopt);
    export_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    refused = !pdf.ok();
    pages = layout.pages.size();
    faces = layout.fonts->faces.size();
    probed = layout.fonts->probes.size();
    notes_count = notes.size();
    bytes = pdf.ok() ? pdf->size() : 0;
    if (!pdf.ok()) state.SetLabel(pdf.message());
    state.PauseTiming();
    shape_s += shape_alone(text);
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["export_s"] = export_s / n;
  state.counters["shape_alone_s"] = shape_s / n;
  state.counters["ratio"] = export_s / shape_s;
  state.counters["pages"] = double(pages);
  state.counters["pages_per_s"] = double(pages) / (export_s / n);
  state.counters["pdf_MiB"] = double(bytes) / 1048576.0;
  state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
  state.counters["refused"] = refused ? 1 : 0;
  state.counters["faces"] = double(faces);
  state.counters["probed_faces"] = double(probed);
  state.counters["notes"] = double(notes_count);
  state.counters["text_MiB"] = double(text.size()) / 1048576.0;
}

void BM_PdfExportCjk(benchmark::State& s) { run_export(s, cjk_text()); }
void BM_PdfExportLatin(benchmark::State& s) { run_export(s, latin_text()); }
void BM_PdfExportLatinFits(benchmark::State& s) { run_export(s, latin_fits_text()); }

BENCHMARK(BM_PdfExportCjk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PdfExportLatin)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PdfExportLatinFits)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
