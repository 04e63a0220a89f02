#include "document_export/pdf_assembly.h"
#include "document_export/export_texts.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include "app/pdf_failure_texts.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "common/utf8_char.h"
#include "document_export/link_targets.h"
#include "document_export/run_colors.h"
#include "themes/color.h"

namespace kova::pdf {

namespace m = de::model;

namespace {

// The shear of a drawn slant, about 11 degrees, as common obliques lean.
constexpr double kSyntheticSlant = 0.2;

// The serialised document, refused past the output budget.
struct PdfByteSink {
  std::string bytes;
  bool over_budget = false;
};

cairo_status_t write_pdf_sink(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<PdfByteSink*>(closure);
  if (sink->bytes.size() + length > kPdfBudget) {
    sink->over_budget = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  sink->bytes.append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

struct PdfPngReader {
  std::string_view bytes;
  size_t at = 0;
};

cairo_status_t read_pdf_png_bytes(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<PdfPngReader*>(closure);
  if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes.data() + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

std::string pdf_number_text(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v));
  return buf;
}

Rgb pdf_inline_code_background(const Theme& theme) {
  return theme_rgb(color::mix_hsla(theme.document_background, theme.accent, theme.dark ? 0.12f : 0.08f));
}

void pdf_set_rgb(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0); }

// Glyph runs keep their text: one cluster per glyph cluster, in text order. A right-to-left
// piece is positioned in visual order and then written from its last glyph to its first, so
// readers meet its letters in logical order moving leftwards, as the script reads. A run whose
// clusters do not tile its text keeps it as one cluster.
void pdf_show_text_item(cairo_t* cr, const TextItem& item, double baseline) {
  struct PdfPlacedGlyph {
    cairo_glyph_t glyph;
    uint32_t start, end;
  };
  std::vector<PdfPlacedGlyph> placed;
  placed.reserve(item.glyphs.size());
  double pen = item.x;
  for (const auto& g : item.glyphs) {
    placed.push_back(
        PdfPlacedGlyph{cairo_glyph_t{g.glyph_id, pen + g.x_offset * item.size, baseline - g.y_offset * item.size}, g.start,
               g.end});
    pen += g.x_advance * item.size;
  }
  if (placed.empty()) return;
  if (item.level & 1) std::reverse(placed.begin(), placed.end());
  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(placed.size());
  for (const auto& p : placed) glyphs.push_back(p.glyph);
  std::vector<cairo_text_cluster_t> clusters;
  bool tiles = true;
  size_t expect = 0;
  for (size_t i = 0; tiles && i < placed.size();) {
    size_t j = i;
    while (j < placed.size() && placed[j].start == placed[i].start) ++j;
    const PdfPlacedGlyph& p = placed[i];
    if (p.end <= p.start || p.end > item.text.size() || p.start != expect) {
      tiles = false;
      break;
    }
    expect = p.end;
    clusters.push_back(cairo_text_cluster_t{static_cast<int>(p.end - p.start), static_cast<int>(j - i)});
    i = j;
  }
  if (!tiles || expect != item.text.size())
    clusters.assign(1, cairo_text_cluster_t{static_cast<int>(item.text.size()), static_cast<int>(glyphs.size())});
  cairo_show_text_glyphs(cr, item.text.data(), static_cast<int>(item.text.size()), glyphs.data(),
                         static_cast<int>(glyphs.size()), clusters.data(), static_cast<int>(clusters.size()),
                         cairo_text_cluster_flags_t(0));
}

void pdf_add_outline_nodes(cairo_surface_t* surface, int parent, const std::vector<OutlineNode>& nodes) {
  for (const auto& node : nodes) {
    const std::string attributes = "page=" + std::to_string(node.page + 1) + " pos=[" + pdf_number_text(kLeft) + " " +
                                   pdf_number_text(node.y) + "]";
    const int id = cairo_pdf_surface_add_outline(surface, parent, node.title.c_str(), attributes.c_str(),
                                                 CAIRO_PDF_OUTLINE_FLAG_OPEN);
    pdf_add_outline_nodes(surface, id, node.children);
  }
}

void pdf_build_outline_from(const std::vector<PdfOutlineEntry>& entries, size_t& at, uint8_t parent,
                        std::vector<OutlineNode>& out) {
  while (at < entries.size() && entries[at].level > parent) {
    const PdfOutlineEntry& entry = entries[at++];
    OutlineNode node{entry.title, entry.page, entry.y, {}};
    pdf_build_outline_from(entries, at, entry.level, node.children);
    out.push_back(std::move(node));
  }
}

// The writer spells a link's destination name as UTF-16 but files the destination under its
// UTF-8 bytes, so a name beyond ASCII would never resolve: such bytes (and "%") are written
// as %XX, which keeps distinct ids distinct.
std::string pdf_dest_name(std::string_view id) {
  return de::percent_escape(id, [](unsigned char b) { return b >= 0x80 || b == '%'; });
}

int pdf_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct PdfPageDrawer {
  cairo_t* cr;
  PdfLayout& layout;
  de::media::ExportMedia& media;
  const std::optional<std::string>& document_path;
  std::map<uint64_t, cairo_surface_t*> decoded;
  // Drawing piece by piece: a link to a heading not laid out yet names it anyway; the names
  // gather here, and the writer gives those never laid out a destination at the end.
  std::set<std::string>* forward_names = nullptr;
  // cairo keeps every named destination until the file ends, so drawing piece by piece only
  // headings a link names get one: a link to a heading on a page already drawn points at its
  // place, the other linked names gather in `forward_names` for their pages to name.
  // `drawing_page` is the number of the page being drawn.
  bool named_when_linked = false;
  uint64_t drawing_page = 0;
  // Every anchor the whole document has, when known: a link to any other stays plain text.
  const std::set<std::string>* known_targets = nullptr;
  // While a piece is still being laid out, a picture's later uses in it are not counted yet:
  // it stays decoded until the piece is done, so every use draws the same surface.
  bool hold_pictures = false;

  ~PdfPageDrawer() {
    for (auto& [index, surface] : decoded) cairo_surface_destroy(surface);
  }

  std::optional<std::string> draw_item(const PdfItem& item) {
    if (const auto* text = std::get_if<TextItem>(&item)) {
      draw_text(*text);
      return std::nullopt;
    }
    if (const auto* image = std::get_if<ImageItem>(&item)) {
      // A linked picture is its link's area, as linked words are.
      if (image->link) link(*image->link, image->x, image->y, image->width, image->height);
      else end_link();
      return draw_image(*image);
    }
    end_link();
    const auto& fill = std::get<FillItem>(item);
    fill_rect(cr, fill.x, fill.y, fill.width, fill.height, fill.color);
    return std::nullopt;
  }

  std::optional<std::string> draw_image(const ImageItem& item) {
    cairo_surface_t* image = nullptr;
    if (auto it = decoded.find(item.image); it != decoded.end()) {
      image = it->second;
    } else {
      if (item.image >= media.image_ranges.size()) return std::string(kBadImageSize);
      std::string png;
      if (auto e = de::media::read_staged_image(media, item.image, png, layout.deadline)) return e;
      PdfPngReader reader{png};
      image = cairo_image_surface_create_from_png_stream(read_pdf_png_bytes, &reader);
      if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        std::string why = cairo_status_to_string(cairo_surface_status(image));
        cairo_surface_destroy(image);
        return image_encoding_failure_text(std::move(why));
      }
      decoded.emplace(item.image, image);
    }
    if (item.image < layout.image_uses.size() && layout.image_uses[item.image] > 0) --layout.image_uses[item.image];
    const bool last_use = item.image >= layout.image_uses.size() || layout.image_uses[item.image] == 0;
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    std::optional<std::string> error;
    if (!(std::isfinite(item.width) && std::isfinite(item.height) && item.width > 0 && item.height > 0) || w <= 0 ||
        h <= 0) {
      error = kBadImageSize;
    } else {
      cairo_save(cr);
      cairo_translate(cr, item.x, item.y);
      cairo_scale(cr, item.width / w, item.height / h);
      cairo_set_source_surface(cr, image, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    }
    if (last_use && !hold_pictures) {
      cairo_surface_destroy(image);
      decoded.erase(item.image);
    }
    return error;
  }

  // Lets go of the held pictures no laid-out item uses any more.
  void release_unused_pictures() {
    for (auto it = decoded.begin(); it != decoded.end();) {
      if (it->first >= layout.image_uses.size() || layout.image_uses[it->first] == 0) {
        cairo_surface_destroy(it->second);
        it = decoded.erase(it);
      } else {
        ++it;
      }
    }
  }

  void draw_text(const TextItem& item) {
    const Theme& theme = layout.request.theme;
    Rgb text_color = theme_rgb(theme.foreground);
    if (auto c = de::run_text_rgb(item.style, theme)) text_color = *c;
    else if (item.style.fixed_color) text_color = *item.style.fixed_color;
    else if (item.style.link) text_color = theme_rgb(theme.accent);
    std::optional<Rgb> background = de::run_background_rgb(item.style, theme);
    if (!background && item.style.highlight) background = Rgb{0xFF, 0xE8, 0x7A};
    if (!background && item.style.code && !item.in_code_block) background = pdf_inline_code_background(theme);
    if (background) fill_rect(cr, item.x, item.y, item.width, item.height, *background);
    const double baseline = item.y + 0.78 * item.height - 0.28 * item.style.vertical * item.size;
    if (item.face < layout.fonts->faces.size() && layout.fonts->faces[item.face]->color)
      show_hidden_text(item, baseline, background.value_or(theme_rgb(theme.document_background)));
    if (item.face < layout.fonts->faces.size()) {
      pdf_set_rgb(cr, text_color);
      const pdf_fonts::PdfFace& face = *layout.fonts->faces[item.face];
      cairo_set_font_face(cr, face.font);
      cairo_set_font_size(cr, item.size);
      if (item.style.italic && !face.italic && !face.color) {
        // No italic face covers this text: slant the upright one, as a reader expects emphasis.
        const cairo_matrix_t slanted{item.size, 0, -kSyntheticSlant * item.size, item.size, 0, 0};
        cairo_set_font_matrix(cr, &slanted);
      }
      if (face.color) {
        // Only the picture: its text is already underneath.
        std::vector<cairo_glyph_t> glyphs;
        double pen = item.x;
        for (const auto& g : item.glyphs) {
          glyphs.push_back(cairo_glyph_t{g.glyph_id, pen + g.x_offset * item.size, baseline - g.y_offset * item.size});
          pen += g.x_advance * item.size;
        }
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
      } else {
        pdf_show_text_item(cr, item, baseline);
      }
    }
    if (item.style.underline || item.style.link)
      fill_rect(cr, item.x, static_cast<float>(baseline + 0.12 * item.size), item.width, 0.55f, text_color);
    if (item.style.strike)
      fill_rect(cr, item.x, static_cast<float>(baseline - 0.28 * item.size), item.width, 0.55f, text_color);
    if (item.style.link) link(item);
    else end_link();
  }

  // The writer draws colour glyphs as pictures and drops their text; the text goes underneath
  // in the first outline face, one placeholder glyph per cluster in the colour behind it.
  void show_hidden_text(const TextItem& item, double baseline, const Rgb& behind) {
    const auto& faces = layout.fonts->faces;
    const auto outline = std::find_if(faces.begin(), faces.end(), [](const auto& f) { return !f->color; });
    if (outline == faces.end()) return;
    TextItem hidden = item;
    for (auto& g : hidden.glyphs) g.glyph_id = (*outline)->replacement_glyph;
    pdf_set_rgb(cr, behind);
    cairo_set_font_face(cr, (*outline)->font);
    cairo_set_font_size(cr, item.size);
    pdf_show_text_item(cr, hidden, baseline);
  }

  void link(const TextItem& item) { link(*item.style.link, item.x, item.y, item.width, item.height); }

  void link(const std::string& address, float x, float y, float width, float height) {
    struct Box {
      float x, y, width, height;
    } item{x, y, width, height};
    auto target = de::resolve_link_target(address, document_path, layout.request.output_folder);
    if (!target) return end_link();
    std::string destination;
    if (target->starts_with('#')) {
      const std::string name = percent_decode_lossy(std::string_view(*target).substr(1));
      const auto anchor = layout.anchors.find(name);
      if (anchor == layout.anchors.end() && (known_targets ? !known_targets->contains(name) : !forward_names))
        return end_link();
      if (named_when_linked && anchor != layout.anchors.end() && anchor->second.page < drawing_page) {
        destination = "page=" + std::to_string(anchor->second.page + 1) + " pos=[" + pdf_number_text(kLeft) + " " +
                      pdf_number_text(anchor->second.y) + "]";
      } else {
        if (anchor == layout.anchors.end() || named_when_linked) {
          if (!forward_names) return end_link();
          forward_names->insert(name);
        }
        destination = "dest='" + tag_attribute_text(pdf_dest_name(name)) + "'";
      }
    } else {
      destination = "uri='" + tag_attribute_text(*target) + "'";
    }
    if (!(std::isfinite(item.x) && std::isfinite(item.y) && std::isfinite(item.width) && std::isfinite(item.height) &&
          item.height >= 0))
      return end_link();
    // cairo keeps a record of every link tag until the file is finished (about 180 bytes with
    // its attributes), so one tag holds a link's run on the page: the words of one line share
    // one area (the next word starts where the last ended and overlaps it in height), each
    // further line adds an area.
    const float right = item.x + std::max(item.width, 0.1f);
    if (open_link && open_link->destination == destination) {
      LinkArea& last = open_link->areas.back();
      if (std::fabs(item.x - open_link->pen) < 0.01f && item.y <= last.bottom && item.y + item.height >= last.top) {
        last.right = std::max(last.right, right);
        last.top = std::min(last.top, item.y);
        last.bottom = std::max(last.bottom, item.y + item.height);
      } else {
        open_link->areas.push_back(LinkArea{item.x, right, item.y, item.y + item.height});
      }
      open_link->pen = item.x + item.width;
      return;
    }
    end_link();
    open_link = OpenLink{std::move(destination), {LinkArea{item.x, right, item.y, item.y + item.height}},
                         item.x + item.width};
  }

  // Writes the link being gathered; called before anything else is drawn and at each page's
  // end. The areas are written to a tenth of a point, rounded outwards, which keeps the
  // attributes cairo holds short.
  void end_link() {
    if (!open_link) return;
    std::string attributes = "rect=[";
    char number[96];
    for (const LinkArea& a : open_link->areas) {
      const double left = std::floor(a.left * 10.0) / 10.0, top = std::floor(a.top * 10.0) / 10.0;
      const double right = std::ceil(a.right * 10.0) / 10.0, bottom = std::ceil(a.bottom * 10.0) / 10.0;
      std::snprintf(number, sizeof number, "%.1f %.1f %.1f %.1f ", left, top, right - left, bottom - top);
      attributes += number;
    }
    attributes.back() = ']';
    attributes += ' ';
    attributes += open_link->destination;
    open_link.reset();
    cairo_tag_begin(cr, CAIRO_TAG_LINK, attributes.c_str());
    cairo_tag_end(cr, CAIRO_TAG_LINK);
  }

  struct LinkArea {
    float left, right, top, bottom;
  };
  struct OpenLink {
    std::string destination;
    std::vector<LinkArea> areas;
    float pen;  // where the last word ended
  };
  std::optional<OpenLink> open_link;
};

}  // namespace

size_t free_unwritten_objects(std::string& pdf) {
  const size_t start = pdf.rfind("startxref");
  if (start == std::string::npos) return 0;
  size_t table = 0;
  for (size_t i = start + 9; i < pdf.size() && (pdf[i] == '\n' || pdf[i] == '\r' || pdf[i] == ' '); ++i) table = i + 1;
  size_t at = table;
  size_t xref = 0;
  while (at < pdf.size() && pdf[at] >= '0' && pdf[at] <= '9') xref = xref * 10 + size_t(pdf[at++] - '0');
  if (xref + 5 > pdf.size() || pdf.compare(xref, 4, "xref") != 0) return 0;
  at = xref + 4;
  while (at < pdf.size() && (pdf[at] == '\n' || pdf[at] == '\r')) ++at;
  size_t first = 0, count = 0;
  if (std::sscanf(pdf.c_str() + at, "%zu %zu", &first, &count) != 2) return 0;
  at = pdf.find('\n', at);
  if (at == std::string::npos) return 0;
  ++at;
  size_t freed = 0;
  for (size_t i = 0; i < count && at + 20 <= pdf.size(); ++i, at += 20) {
    if (pdf[at + 17] != 'n') continue;
    const size_t offset = std::strtoull(pdf.c_str() + at, nullptr, 10);
    const std::string header = std::to_string(first + i) + " 0 obj";
    if (offset < pdf.size() && pdf.compare(offset, header.size(), header) == 0) continue;
    pdf.replace(at, 18, "0000000000 00000 f");
    ++freed;
  }
  return freed;
}

namespace {

constexpr std::string_view kXObjectKey = "/XObject <<";

// Blanks the repeated entries of the dictionary that starts at `at` (its "/XObject <<");
// a dictionary that does not read as cairo writes it, or ends past the text, stays.
size_t blank_repeated_keys_at(std::string& pdf, size_t at) {
  std::vector<std::string_view> seen;
  std::vector<std::pair<size_t, size_t>> repeats;
  size_t i = at + kXObjectKey.size();
  const auto space = [&](size_t k) { return k < pdf.size() && (pdf[k] == ' ' || pdf[k] == '\n' || pdf[k] == '\r'); };
  const auto digits = [&](size_t& k) {
    const size_t from = k;
    while (k < pdf.size() && pdf[k] >= '0' && pdf[k] <= '9') ++k;
    return k > from;
  };
  for (;;) {
    const size_t entry = i;
    while (space(i)) ++i;
    if (i + 1 >= pdf.size()) return 0;
    if (pdf[i] == '>' && pdf[i + 1] == '>') break;
    if (pdf[i] != '/') return 0;
    const size_t name = i++;
    while (i < pdf.size() && !space(i) && pdf[i] != '/' && pdf[i] != '>') ++i;
    const std::string_view key(pdf.data() + name, i - name);
    if (!space(i)) return 0;
    while (space(i)) ++i;
    if (!digits(i) || !space(i)) return 0;
    while (space(i)) ++i;
    if (!digits(i) || !space(i)) return 0;
    while (space(i)) ++i;
    if (i >= pdf.size() || pdf[i] != 'R') return 0;
    ++i;
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) repeats.emplace_back(entry, i);
    else seen.push_back(key);
  }
  for (const auto& [from, to] : repeats) std::fill(pdf.begin() + long(from), pdf.begin() + long(to), ' ');
  return repeats.size();
}

}  // namespace

size_t blank_repeated_xobject_keys(std::string& pdf) {
  size_t blanked = 0;
  for (size_t at = pdf.find(kXObjectKey); at != std::string::npos; at = pdf.find(kXObjectKey, at + 1))
    blanked += blank_repeated_keys_at(pdf, at);
  return blanked;
}

// A second, read-only open of the export's file, which is open for writing only.
struct ExportFileReader {
  int fd = -1;
  explicit ExportFileReader(int writer)
      : fd(::open(("/proc/self/fd/" + std::to_string(writer)).c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ExportFileReader() {
    if (fd >= 0) ::close(fd);
  }
  ExportFileReader(const ExportFileReader&) = delete;
  ExportFileReader& operator=(const ExportFileReader&) = delete;
  // Reads up to `length` bytes at `at` into `out`; true when all of them were there.
  bool read_at(uint64_t at, size_t length, std::string& out) const {
    out.assign(length, '\0');
    size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd, out.data() + done, length - done, off_t(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    out.resize(done);
    return done == length;
  }
};

std::optional<std::string> blank_repeated_xobject_keys_in_file(int fd) {
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) return std::string(std::strerror(errno));
  const ExportFileReader reader(fd);
  if (reader.fd < 0) return std::string(std::strerror(errno));
  // Windows overlap by more than any page's dictionary, so each one is read whole once: from
  // the window where its key starts.
  constexpr uint64_t kStep = 4u << 20, kOverlap = 256u << 10;
  std::string window;
  for (uint64_t from = 0; from < uint64_t(size); from += kStep) {
    const size_t length = size_t(std::min<uint64_t>(kStep + kOverlap, uint64_t(size) - from));
    reader.read_at(from, length, window);
    const std::string before = window;
    bool changed = false;
    for (size_t at = window.find(kXObjectKey); at != std::string::npos && at < kStep;
         at = window.find(kXObjectKey, at + 1))
      changed = blank_repeated_keys_at(window, at) > 0 || changed;
    if (!changed) continue;
    // Only the bytes that changed go back, so the overlap is never written twice.
    for (size_t i = 0; i < window.size();) {
      if (window[i] == before[i]) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < window.size() && window[j] != before[j]) ++j;
      for (size_t k = i; k < j;) {
        const ssize_t w = ::pwrite(fd, window.data() + k, j - k, off_t(from + k));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return std::string(std::strerror(errno));
        k += size_t(w);
      }
      i = j;
    }
  }
  return std::nullopt;
}

void fill_rect(cairo_t* page, float x, float y, float width, float height, const Rgb& color) {
  if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height)) || width < 0 ||
      height < 0)
    return;
  pdf_set_rgb(page, color);
  cairo_set_fill_rule(page, CAIRO_FILL_RULE_WINDING);
  cairo_rectangle(page, x, y, width, height);
  cairo_fill(page);
}

std::vector<OutlineNode> build_outline(const std::vector<PdfOutlineEntry>& entries) {
  std::vector<OutlineNode> out;
  size_t at = 0;
  while (at < entries.size()) {
    pdf_build_outline_from(entries, at, 0, out);
    if (at < entries.size() && entries[at].level == 0) ++at;  // a level-0 entry has no place
  }
  return out;
}

std::string percent_decode_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int hi = i + 1 < text.size() ? pdf_hex_value(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? pdf_hex_value(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::string(text);
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (!utf8::is_valid(out)) return std::string(text);
  return out;
}

std::string tag_attribute_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

namespace {
std::optional<std::string> layout_footnote_section(PdfLayout& layout, const m::ExportDocument& document);
}

std::optional<std::string> layout_document(PdfLayout& layout, const m::ExportDocument& document) {
  if (auto e = layout_blocks(layout, document.blocks)) return e;
  return layout_footnote_section(layout, document);
}

namespace {
std::optional<std::string> layout_footnote_section(PdfLayout& layout, const m::ExportDocument& document) {
  if (document.footnotes.empty()) return std::nullopt;
  de::push_notice(layout.notes, kFootnotesNote);
  m::Paragraph heading;
  heading.heading_level = 2;
  heading.runs.push_back(m::ExportRun{
      {}, m::TextContent{de::export_texts::text(layout.request.language, "export.footnotesHeading")}});
  if (auto e = layout_paragraph(layout, heading)) return e;
  for (const auto& [label, blocks] : document.footnotes) {
    m::Paragraph head;
    head.heading_id = "kova-footnote-" + label;
    head.runs.push_back(m::ExportRun{{}, m::TextContent{"[" + label + "]"}});
    if (auto e = layout_paragraph(layout, head)) return e;
    for (const auto& block : blocks) {
      if (auto e = layout_block(layout, block)) return e;
      if (layout.draw_filled_pages)
        if (auto e = layout.draw_filled_pages()) return e;
    }
  }
  return std::nullopt;
}
}  // namespace

Expected<std::string> assemble_pdf_pages(m::ExportDocument& document, de::media::ExportMedia media,
                                         const std::string& document_name, const de::ExportRequest& request,
                                         const std::optional<std::filesystem::path>& document_path,
                                         const de::ExportDeadline& deadline, de::ExportNotes& notes) {
  PdfLayout layout(request, deadline, notes, media.items, media.image_ranges.size());
  return assemble_pdf_pages(layout, document, std::move(media), document_name, document_path);
}

Expected<std::string> assemble_pdf_pages(PdfLayout& layout, m::ExportDocument& document,
                                         de::media::ExportMedia media, const std::string& document_name,
                                         const std::optional<std::filesystem::path>& document_path) {
  using R = Expected<std::string>;
  if (layout.image_uses.size() < media.image_ranges.size()) layout.image_uses.resize(media.image_ranges.size(), 0);
  if (layout.staged_media.empty()) layout.staged_media = media.items;
  if (auto e = layout_document(layout, document)) return R::fail(*e);
  if (auto e = de::check_export_deadline(layout.deadline)) return R::fail(*e);

  PdfByteSink sink;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write_pdf_sink, &sink, kPageWidth, kPageHeight);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, document_name.c_str());
  pdf_add_outline_nodes(surface, CAIRO_PDF_OUTLINE_ROOT, build_outline(layout.outline_entries));
  cairo_t* cr = cairo_create(surface);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);

  // Headings are destinations where they are drawn; links name them, since a link to a page
  // not drawn yet would get no destination.
  std::vector<std::vector<std::pair<std::string, float>>> destinations(layout.pages.size());
  for (const auto& [name, anchor] : layout.anchors)
    if (anchor.page < destinations.size()) destinations[anchor.page].emplace_back(name, anchor.y);

  const std::optional<std::string> path_text =
      document_path ? std::optional<std::string>(document_path->string()) : std::nullopt;
  std::optional<std::string> error;
  {
    PdfPageDrawer drawer{cr, layout, media, path_text, {}};
    const Rgb page_color = theme_rgb(layout.request.theme.document_background);
    for (size_t p = 0; p < layout.pages.size() && !error; ++p) {
      if ((error = de::check_export_deadline(layout.deadline))) break;
      if (p > 0) cairo_show_page(cr);
      cairo_pdf_surface_set_size(surface, kPageWidth, kPageHeight);
      fill_rect(cr, 0, 0, kPageWidth, kPageHeight, page_color);
      for (const auto& [name, y] : destinations[p]) {
        const std::string attributes =
            "name='" + tag_attribute_text(pdf_dest_name(name)) + "' x=" + pdf_number_text(kLeft) + " y=" + pdf_number_text(y);
        cairo_tag_begin(cr, CAIRO_TAG_DEST, attributes.c_str());
        cairo_tag_end(cr, CAIRO_TAG_DEST);
      }
      for (const auto& item : layout.pages[p]) {
        if ((error = de::check_export_deadline(layout.deadline))) break;
        if ((error = drawer.draw_item(item))) break;
      }
      drawer.end_link();
    }
  }
  if (!error) error = de::check_export_deadline(layout.deadline);
  media = {};
  const cairo_status_t drawing = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = drawing != CAIRO_STATUS_SUCCESS ? drawing : cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (error) return R::fail(*error);
  if (sink.over_budget) return R::fail(kPdfTooLarge);
  if (status != CAIRO_STATUS_SUCCESS) return R::fail(wrap_failure_text(cairo_status_to_string(status)));
  free_unwritten_objects(sink.bytes);
  blank_repeated_xobject_keys(sink.bytes);
  if (auto e = de::check_export_deadline(layout.deadline)) return R::fail(*e);
  return std::move(sink.bytes);
}

namespace {

struct PdfFileSink {
  int fd = -1;
  std::string error;
};

cairo_status_t write_pdf_file(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<PdfFileSink*>(closure);
  if (auto s = platform::write_all(sink->fd, std::string_view(reinterpret_cast<const char*>(data), length)); !s) {
    sink->error = s.error().message;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

// A piece's pictures join the export's: their bytes go to the one spool, their numbers after
// the pieces' before.
std::optional<std::string> adopt_media(de::media::ExportMedia& all, PdfLayout& layout, m::ExportDocument& document,
                                       const de::media::ExportMedia& media) {
  const uint64_t item_offset = all.items.size(), image_offset = all.image_ranges.size();
  for (const auto& [first, end] : media.image_ranges) {
    const uint64_t at = all.spool.size();
    std::string window;
    for (uint64_t p = first; p < end; p += kExportPiece) {
      window.clear();
      if (auto e = media.spool.read(p, std::min<uint64_t>(kExportPiece, end - p), window)) return e;
      if (auto e = all.spool.append(window)) return e;
    }
    all.image_ranges.emplace_back(at, all.spool.size());
  }
  for (auto item : media.items) {
    item.image += image_offset;
    all.items.push_back(item);
    layout.staged_media.push_back(std::move(item));
  }
  layout.image_uses.resize(all.image_ranges.size(), 0);
  if (item_offset == 0) return std::nullopt;
  auto shift = [&](std::vector<m::ExportRun>& runs) {
    for (auto& run : runs)
      if (auto* staged = std::get_if<m::StagedImageContent>(&run.content)) staged->index += item_offset;
  };
  auto shift_blocks = [&](std::vector<m::ExportBlock>& blocks) {
    for (auto& block : blocks) {
      if (auto* p = std::get_if<m::Paragraph>(&block)) shift(p->runs);
      else if (auto* t = std::get_if<m::Table>(&block))
        for (auto& cell : t->cells) shift(cell.runs);
    }
  };
  shift_blocks(document.blocks);
  for (auto& [label, blocks] : document.footnotes) shift_blocks(blocks);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> write_pdf_pieces(int fd, const NextPdfPiece& next, const std::string& document_name,
                                            const de::ExportRequest& request,
                                            const std::optional<std::filesystem::path>& document_path,
                                            const de::ExportDeadline& deadline, de::ExportNotes& notes,
                                            const std::set<std::string>* known_targets) {
  PdfLayout layout(request, deadline, notes);
  de::media::ExportMedia all_media;
  m::ExportDocument footnotes;  // the footnote definitions of every piece, first of a label holding

  PdfFileSink sink{fd, {}};
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write_pdf_file, &sink, kPageWidth, kPageHeight);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, document_name.c_str());
  cairo_t* cr = cairo_create(surface);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);

  const std::optional<std::string> path_text =
      document_path ? std::optional<std::string>(document_path->string()) : std::nullopt;
  std::optional<std::string> error;
  {
    std::set<std::string> forward_names;
    PdfPageDrawer drawer{cr, layout, all_media, path_text, {}, &forward_names};
    drawer.named_when_linked = true;
    drawer.known_targets = known_targets;
    const Rgb page_color = theme_rgb(layout.request.theme.document_background);
    bool first_page = true;
    // Draws the first `count` held pages and lets them go.
    auto draw_pages = [&](size_t count) -> std::optional<std::string> {
      std::map<uint64_t, std::vector<std::pair<std::string, float>>> destinations;
      const uint64_t last = layout.page_base + count;
      std::vector<std::pair<std::string, Anchor>> later;
      for (auto& [name, anchor] : layout.fresh_anchors) {
        if (anchor.page < last) destinations[anchor.page].emplace_back(std::move(name), anchor.y);
        else later.emplace_back(std::move(name), anchor);
      }
      layout.fresh_anchors = std::move(later);
      for (size_t p = 0; p < count; ++p) {
        if (auto e = de::check_export_deadline(layout.deadline)) return e;
        if (!first_page) cairo_show_page(cr);
        first_page = false;
        cairo_pdf_surface_set_size(surface, kPageWidth, kPageHeight);
        fill_rect(cr, 0, 0, kPageWidth, kPageHeight, page_color);
        drawer.drawing_page = layout.page_base + p;
        for (const auto& item : layout.pages[p]) {
          if (auto e = drawer.draw_item(item)) return e;
        }
        drawer.end_link();
        // After the page's links, which may name its headings.
        for (const auto& [name, y] : destinations[layout.page_base + p]) {
          if (!forward_names.contains(name)) continue;
          const std::string attributes = "name='" + tag_attribute_text(pdf_dest_name(name)) +
                                         "' x=" + pdf_number_text(kLeft) + " y=" + pdf_number_text(y);
          cairo_tag_begin(cr, CAIRO_TAG_DEST, attributes.c_str());
          cairo_tag_end(cr, CAIRO_TAG_DEST);
        }
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return std::nullopt;  // reported below
      }
      forget_pages(layout, count);
      return std::nullopt;
    };
    // A long block (the notes, a table set as paragraphs) draws the pages it fills as it goes.
    layout.draw_filled_pages = [&]() -> std::optional<std::string> {
      return layout.pages.size() > 1 ? draw_pages(layout.pages.size() - 1) : std::nullopt;
    };
    PdfPiece piece;
    for (;;) {
      auto more = next(piece);
      if (!more) {
        error = more.message();
        break;
      }
      if (!*more) break;
      if ((error = adopt_media(all_media, layout, piece.document, piece.media))) break;
      piece.media = {};
      // Pages are drawn as soon as a block has filled them, so a piece's finished pages and
      // their glyph runs are not all held at once.
      drawer.hold_pictures = true;
      for (const auto& block : piece.document.blocks) {
        if ((error = layout_block(layout, block))) break;
        if (layout.pages.size() > 1 && (error = draw_pages(layout.pages.size() - 1))) break;
      }
      drawer.hold_pictures = false;
      if (error) break;
      drawer.release_unused_pictures();
      for (auto& [label, blocks] : piece.document.footnotes)
        if (!footnotes.footnotes.contains(label)) footnotes.footnotes.emplace(label, std::move(blocks));
      piece.document = {};
      // The page being filled stays for the next piece.
      if (layout.pages.size() > 1 && (error = draw_pages(layout.pages.size() - 1))) break;
      // The piece's tree and pages are gone, but what the writer keeps to the end (its link
      // records) lies between their freed pages, which would stay resident.
      platform::release_free_memory();
    }
    if (!error) error = layout_footnote_section(layout, footnotes);
    if (!error) {
      // A link whose heading never came points to the top of the last page, as cairo needs
      // every destination it was given.
      const uint64_t last = layout.page_base + layout.pages.size() - 1;
      for (const auto& name : forward_names)
        if (!layout.anchors.count(name)) layout.fresh_anchors.emplace_back(name, Anchor{last, kTop});
      error = draw_pages(layout.pages.size());
    }
    layout.draw_filled_pages = {};
  }
  if (!error) pdf_add_outline_nodes(surface, CAIRO_PDF_OUTLINE_ROOT, build_outline(layout.outline_entries));
  if (!error) error = de::check_export_deadline(layout.deadline);
  // Finishing embeds the font subsets, the writer's largest step, with every link record
  // still held: what only the drawing needed goes first.
  layout.anchors = {};
  layout.fresh_anchors = {};
  layout.outline_entries = {};
  footnotes = {};
  all_media = {};
  platform::release_free_memory();
  const cairo_status_t drawing = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = drawing != CAIRO_STATUS_SUCCESS ? drawing : cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (error) return error;
  if (!sink.error.empty()) return sink.error;
  if (status != CAIRO_STATUS_SUCCESS) return wrap_failure_text(cairo_status_to_string(status));
  if (auto e = free_unwritten_objects_in_file(fd)) return e;
  if (auto e = blank_repeated_xobject_keys_in_file(fd)) return e;
  return de::check_export_deadline(layout.deadline);
}

std::optional<std::string> free_unwritten_objects_in_file(int fd) {
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) return std::string(std::strerror(errno));
  const ExportFileReader file(fd);
  if (file.fd < 0) return std::string(std::strerror(errno));
  auto read_at = [&](uint64_t at, size_t length, std::string& out) { return file.read_at(at, length, out); };
  // The trailer names where the cross-reference table starts; the table is mended as
  // free_unwritten_objects mends it and written back in place (same length).
  std::string tail;
  const uint64_t tail_at = uint64_t(size) > 1024 ? uint64_t(size) - 1024 : 0;
  if (!read_at(tail_at, size_t(uint64_t(size) - tail_at), tail)) return std::nullopt;
  const size_t start = tail.rfind("startxref");
  if (start == std::string::npos) return std::nullopt;
  const uint64_t xref = std::strtoull(tail.c_str() + start + 9, nullptr, 10);
  if (xref >= uint64_t(size)) return std::nullopt;
  // The table's head names its first object and entry count; the entries are then mended a
  // window at a time, so a file of millions of objects never holds its whole table.
  std::string head;
  if (!read_at(xref, size_t(std::min<uint64_t>(uint64_t(size) - xref, 128)), head) || !head.starts_with("xref")) return std::nullopt;
  size_t at = 4;
  while (at < head.size() && (head[at] == '\n' || head[at] == '\r')) ++at;
  size_t first = 0, count = 0;
  if (std::sscanf(head.c_str() + at, "%zu %zu", &first, &count) != 2) return std::nullopt;
  at = head.find('\n', at);
  if (at == std::string::npos) return std::nullopt;
  const uint64_t entries = xref + at + 1;
  const uint64_t available = uint64_t(size) > entries ? (uint64_t(size) - entries) / 20 : 0;
  count = size_t(std::min<uint64_t>(count, available));
  constexpr size_t kWindow = 16384;  // entries
  std::string window, header;
  for (size_t done = 0; done < count; done += kWindow) {
    const size_t n = std::min(kWindow, count - done);
    const uint64_t window_at = entries + uint64_t(done) * 20;
    if (!read_at(window_at, n * 20, window)) return std::nullopt;
    bool changed = false;
    for (size_t i = 0; i < n; ++i) {
      const size_t e = i * 20;
      if (window[e + 17] != 'n') continue;
      const uint64_t offset = std::strtoull(window.c_str() + e, nullptr, 10);
      const std::string want = std::to_string(first + done + i) + " 0 obj";
      if (offset < uint64_t(size) && read_at(offset, want.size(), header) && header == want) continue;
      window.replace(e, 18, "0000000000 00000 f");
      changed = true;
    }
    if (!changed) continue;
    size_t written = 0;
    while (written < window.size()) {
      const ssize_t w = ::pwrite(fd, window.data() + written, window.size() - written, off_t(window_at + written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return std::string(std::strerror(errno));
      written += size_t(w);
    }
  }
  return std::nullopt;
}

}  // namespace kova::pdf
