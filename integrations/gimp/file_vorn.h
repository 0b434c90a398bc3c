/* The GIMP file plug-in for VORN images: what its parts share. */
#ifndef VORN_GIMP_FILE_VORN_H
#define VORN_GIMP_FILE_VORN_H

#include <libgimp/gimp.h>

#define VORN_LOAD_PROC "file-vorn-load"
#define VORN_LOAD_THUMB_PROC "file-vorn-load-thumb"
#define VORN_SAVE_PROC "file-vorn-save"

/* Opens filename as an indexed image, one layer per VORN layer, front on
   top; -1 with error set when it cannot. */
gint32 vorn_gimp_load(const gchar* filename, GError** error);

/* A one-layer image of the flattened picture, for the open dialog's
   preview; width and height are the picture's. */
gint32 vorn_gimp_load_thumbnail(const gchar* filename, gint* width, gint* height, GError** error);

/* Writes image as a VORN file, one VORN layer per visible GIMP layer. */
gboolean vorn_gimp_save(gint32 image, const gchar* filename, GError** error);

#endif
