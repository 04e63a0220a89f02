// Cairo (the PDF writer of exports, the surface SVG images are drawn on), librsvg and
// the Pango font map it draws text through, opened on their first call. Together they
// bring some thirty libraries; the first frame needs none of them.
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <glib-object.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "platform/lazy_library.h"

namespace {

// Library name handed to lazy_symbol, which keeps one handle per name. The first cairo_create
// opens the library and looks up its address; a first cairo_save then finds the handle and only
// looks up its own; a second cairo_save does neither, since the address sits in a static of the
// forwarder. The FreeType and PDF functions come from this library too. Each parameter list must
// agree with the Cairo header, or the definition conflicts with the declaration and does not
// compile. The argument list has no such guard: swapping tx and ty in cairo_translate would
// compile and move drawings wrongly.
constexpr const char* kCairo = "libcairo.so.2";
// librsvg draws into a cairo_t that cairo_create made through kCairo. That works because the
// loader maps a library of a given name once per process, so librsvg's own Cairo dependency and
// the handle opened here are the same copy, even though both are opened with local visibility.
// Failures have two forms: bad SVG data comes back from rsvg_handle_new_from_data as null with a
// GError, which the caller has to handle, while a missing library or function ends the process
// inside lazy_symbol before the forwarder can return anything.
constexpr const char* kRsvg = "librsvg-2.so.2";
// Serves the font map that text is drawn through. pango_cairo_font_map_get_type may have no
// visible call in the source: the cast macro PANGO_CAIRO_FONT_MAP expands to it, together with
// g_type_check_instance_cast below, so searching for the plain name is not enough before removing
// the forwarder. A map from pango_cairo_font_map_new_for_font_type belongs to the caller and is
// released with g_object_unref; pango_cairo_font_map_set_default takes its own reference. The new
// map is null when Pango's Cairo backend lacks the requested font type.
constexpr const char* kPangoCairo = "libpangocairo-1.0.so.0";
// Pango's fontconfig side lives in a library apart from the Cairo side. A FreeType font map
// created through kPangoCairo is also a PangoFcFontMap, which is why an object made by one library
// can be passed to pango_fc_font_map_set_config from the other. As with the Cairo map, the
// get_type forwarder is what the cast macro PANGO_FC_FONT_MAP calls.
constexpr const char* kPangoFt2 = "libpangoft2-1.0.so.0";
// Reference counting and checked casts for the objects the libraries above return: an RsvgHandle
// and a PangoFontMap are both GObjects, so g_object_unref releases either.
// g_type_check_instance_cast is reached through cast macros; it hands back the pointer it was
// given even when the type does not match, and only logs a warning, so a cast is no test of the
// type.
constexpr const char* kGObject = "libgobject-2.0.so.0";
// Needed for g_error_free alone, which releases the GError that an rsvg call fills in on failure.
// The error has to go back to the GLib that allocated it, and the single mapped copy per library
// name ensures that.
constexpr const char* kGLib = "libglib-2.0.so.0";

}  // namespace

// ---- cairo ----
KOVA_LAZY_FUNCTION(kCairo, cairo_t*, cairo_create, (cairo_surface_t * target), (target))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_destroy, (cairo_t * cr), (cr))
KOVA_LAZY_FUNCTION(kCairo, cairo_status_t, cairo_status, (cairo_t * cr), (cr))
KOVA_LAZY_FUNCTION(kCairo, const char*, cairo_status_to_string, (cairo_status_t status), (status))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_save, (cairo_t * cr), (cr))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_restore, (cairo_t * cr), (cr))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_translate, (cairo_t * cr, double tx, double ty), (cr, tx, ty))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_scale, (cairo_t * cr, double sx, double sy), (cr, sx, sy))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_rectangle, (cairo_t * cr, double x, double y, double width, double height),
                   (cr, x, y, width, height))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_fill, (cairo_t * cr), (cr))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_paint, (cairo_t * cr), (cr))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_set_fill_rule, (cairo_t * cr, cairo_fill_rule_t fill_rule), (cr, fill_rule))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_set_source_rgb, (cairo_t * cr, double red, double green, double blue),
                   (cr, red, green, blue))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_set_source_surface, (cairo_t * cr, cairo_surface_t* surface, double x, double y),
                   (cr, surface, x, y))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_show_page, (cairo_t * cr), (cr))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_tag_begin, (cairo_t * cr, const char* tag_name, const char* attributes),
                   (cr, tag_name, attributes))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_tag_end, (cairo_t * cr, const char* tag_name), (cr, tag_name))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_set_font_face, (cairo_t * cr, cairo_font_face_t* font_face), (cr, font_face))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_set_font_size, (cairo_t * cr, double size), (cr, size))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_set_font_matrix, (cairo_t * cr, const cairo_matrix_t* matrix), (cr, matrix))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_set_font_options, (cairo_t * cr, const cairo_font_options_t* options),
                   (cr, options))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_show_glyphs, (cairo_t * cr, const cairo_glyph_t* glyphs, int num_glyphs),
                   (cr, glyphs, num_glyphs))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_show_text_glyphs,
                   (cairo_t * cr, const char* utf8, int utf8_len, const cairo_glyph_t* glyphs, int num_glyphs,
                    const cairo_text_cluster_t* clusters, int num_clusters, cairo_text_cluster_flags_t cluster_flags),
                   (cr, utf8, utf8_len, glyphs, num_glyphs, clusters, num_clusters, cluster_flags))
KOVA_LAZY_FUNCTION(kCairo, cairo_font_options_t*, cairo_font_options_create, (void), ())
KOVA_LAZY_FUNCTION(kCairo, void, cairo_font_options_destroy, (cairo_font_options_t * options), (options))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_font_options_set_hint_metrics,
                   (cairo_font_options_t * options, cairo_hint_metrics_t hint_metrics), (options, hint_metrics))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_font_options_set_hint_style,
                   (cairo_font_options_t * options, cairo_hint_style_t hint_style), (options, hint_style))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_font_face_destroy, (cairo_font_face_t * font_face), (font_face))
KOVA_LAZY_FUNCTION(kCairo, cairo_status_t, cairo_font_face_status, (cairo_font_face_t * font_face), (font_face))
KOVA_LAZY_FUNCTION(kCairo, cairo_status_t, cairo_font_face_set_user_data,
                   (cairo_font_face_t * font_face, const cairo_user_data_key_t* key, void* user_data,
                    cairo_destroy_func_t destroy),
                   (font_face, key, user_data, destroy))
KOVA_LAZY_FUNCTION(kCairo, cairo_font_face_t*, cairo_ft_font_face_create_for_ft_face, (FT_Face face, int load_flags),
                   (face, load_flags))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_surface_destroy, (cairo_surface_t * surface), (surface))
KOVA_LAZY_FUNCTION(kCairo, cairo_status_t, cairo_surface_status, (cairo_surface_t * surface), (surface))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_surface_finish, (cairo_surface_t * surface), (surface))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_surface_flush, (cairo_surface_t * surface), (surface))
KOVA_LAZY_FUNCTION(kCairo, cairo_surface_t*, cairo_image_surface_create, (cairo_format_t format, int width, int height),
                   (format, width, height))
KOVA_LAZY_FUNCTION(kCairo, cairo_surface_t*, cairo_image_surface_create_from_png_stream,
                   (cairo_read_func_t read_func, void* closure), (read_func, closure))
KOVA_LAZY_FUNCTION(kCairo, unsigned char*, cairo_image_surface_get_data, (cairo_surface_t * surface), (surface))
KOVA_LAZY_FUNCTION(kCairo, int, cairo_image_surface_get_width, (cairo_surface_t * surface), (surface))
KOVA_LAZY_FUNCTION(kCairo, int, cairo_image_surface_get_height, (cairo_surface_t * surface), (surface))
KOVA_LAZY_FUNCTION(kCairo, int, cairo_image_surface_get_stride, (cairo_surface_t * surface), (surface))
KOVA_LAZY_FUNCTION(kCairo, cairo_surface_t*, cairo_pdf_surface_create_for_stream,
                   (cairo_write_func_t write_func, void* closure, double width_in_points, double height_in_points),
                   (write_func, closure, width_in_points, height_in_points))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_pdf_surface_set_size,
                   (cairo_surface_t * surface, double width_in_points, double height_in_points),
                   (surface, width_in_points, height_in_points))
KOVA_LAZY_FUNCTION(kCairo, void, cairo_pdf_surface_set_metadata,
                   (cairo_surface_t * surface, cairo_pdf_metadata_t metadata, const char* utf8),
                   (surface, metadata, utf8))
KOVA_LAZY_FUNCTION(kCairo, int, cairo_pdf_surface_add_outline,
                   (cairo_surface_t * surface, int parent_id, const char* utf8, const char* link_attribs,
                    cairo_pdf_outline_flags_t flags),
                   (surface, parent_id, utf8, link_attribs, flags))

// ---- librsvg ----
KOVA_LAZY_FUNCTION(kRsvg, RsvgHandle*, rsvg_handle_new_from_data, (const guint8* data, gsize data_len, GError** error),
                   (data, data_len, error))
KOVA_LAZY_FUNCTION(kRsvg, gboolean, rsvg_handle_render_document,
                   (RsvgHandle * handle, cairo_t* cr, const RsvgRectangle* viewport, GError** error),
                   (handle, cr, viewport, error))
KOVA_LAZY_FUNCTION(kRsvg, gboolean, rsvg_handle_get_intrinsic_size_in_pixels,
                   (RsvgHandle * handle, gdouble* out_width, gdouble* out_height), (handle, out_width, out_height))
KOVA_LAZY_FUNCTION(kRsvg, void, rsvg_handle_get_intrinsic_dimensions,
                   (RsvgHandle * handle, gboolean* out_has_width, RsvgLength* out_width, gboolean* out_has_height,
                    RsvgLength* out_height, gboolean* out_has_viewbox, RsvgRectangle* out_viewbox),
                   (handle, out_has_width, out_width, out_has_height, out_height, out_has_viewbox, out_viewbox))

// ---- Pango's font maps ----
KOVA_LAZY_FUNCTION(kPangoCairo, GType, pango_cairo_font_map_get_type, (void), ())
KOVA_LAZY_FUNCTION(kPangoCairo, PangoFontMap*, pango_cairo_font_map_new_for_font_type, (cairo_font_type_t fonttype),
                   (fonttype))
KOVA_LAZY_FUNCTION(kPangoCairo, void, pango_cairo_font_map_set_default, (PangoCairoFontMap * fontmap), (fontmap))
KOVA_LAZY_FUNCTION(kPangoFt2, GType, pango_fc_font_map_get_type, (void), ())
KOVA_LAZY_FUNCTION(kPangoFt2, void, pango_fc_font_map_set_config, (PangoFcFontMap * fcfontmap, FcConfig* fcconfig),
                   (fcfontmap, fcconfig))

// ---- GObject and GLib, for the objects above ----
KOVA_LAZY_FUNCTION(kGObject, void, g_object_unref, (gpointer object), (object))
KOVA_LAZY_FUNCTION(kGObject, GTypeInstance*, g_type_check_instance_cast, (GTypeInstance * instance, GType iface_type),
                   (instance, iface_type))
KOVA_LAZY_FUNCTION(kGLib, void, g_error_free, (GError * error), (error))
