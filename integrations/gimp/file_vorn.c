/* The GIMP file plug-in for VORN images: registration and the calls GIMP
   makes (open, the open dialog's thumbnail, export). */
#include "integrations/gimp/file_vorn.h"

#include <signal.h>
#include <string.h>

static void query(void);
static void run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn_vals,
                GimpParam** return_vals);

/* GIMP calls query when it registers the plug-in and run for each procedure call; there are no
   init or quit hooks. */
const GimpPlugInInfo PLUG_IN_INFO = {NULL, NULL, query, run};

MAIN()

static void query(void) {
  /* run reads the filename from index 1, so the order of these entries must not change. */
  static const GimpParamDef load_args[] = {
      {GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
      {GIMP_PDB_STRING, "filename", "The name of the file to load"},
      {GIMP_PDB_STRING, "raw-filename", "The name entered"}};
  static const GimpParamDef load_values[] = {{GIMP_PDB_IMAGE, "image", "Output image"}};
  static const GimpParamDef thumb_args[] = {
      {GIMP_PDB_STRING, "filename", "The name of the file to load"},
      {GIMP_PDB_INT32, "thumb-size", "Preferred thumbnail size"}};
  /* run fills these from values[1] to values[3]: the image, then the full picture's width and
     height. */
  static const GimpParamDef thumb_values[] = {
      {GIMP_PDB_IMAGE, "image", "Thumbnail image"},
      {GIMP_PDB_INT32, "image-width", "Width of full-sized image"},
      {GIMP_PDB_INT32, "image-height", "Height of full-sized image"}};
  /* run reads the image from index 1 and the filename from index 3, so these entries must keep
     their order. */
  static const GimpParamDef save_args[] = {
      {GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
      {GIMP_PDB_IMAGE, "image", "Image to export"},
      {GIMP_PDB_DRAWABLE, "drawable", "Drawable to export (the image's layers are exported)"},
      {GIMP_PDB_STRING, "filename", "The name of the file to export the image in"},
      {GIMP_PDB_STRING, "raw-filename", "The name entered"}};

  gimp_install_procedure(VORN_LOAD_PROC, "Loads VORN images, one layer per VORN layer",
                         "Opens a VORN image (*.vrn) as an indexed image with its palette: one "
                         "layer per VORN layer, the front layer on top, each transparent where "
                         "it holds the transparent index.",
                         "vorn.spi maintainers", "vorn.spi maintainers", "2026", "VORN image", NULL,
                         GIMP_PLUGIN, G_N_ELEMENTS(load_args), G_N_ELEMENTS(load_values), load_args,
                         load_values);
  gimp_register_file_handler_mime(VORN_LOAD_PROC, "image/x-vorn");
  /* Matches files that start at offset 0 with VORN followed by a zero byte, the same signature the
     gdk-pixbuf loader checks. */
  gimp_register_magic_load_handler(VORN_LOAD_PROC, "vrn", "", "0,string,VORN\\0");

  gimp_install_procedure(VORN_LOAD_THUMB_PROC, "Loads a preview of a VORN image",
                         "The flattened picture of a VORN image, as one layer.",
                         "vorn.spi maintainers", "vorn.spi maintainers", "2026", NULL, NULL,
                         GIMP_PLUGIN, G_N_ELEMENTS(thumb_args), G_N_ELEMENTS(thumb_values),
                         thumb_args, thumb_values);
  /* Links the thumbnail procedure to the load procedure, so the open dialog uses it for previews. */
  gimp_register_thumbnail_loader(VORN_LOAD_PROC, VORN_LOAD_THUMB_PROC);

  /* Only the image types listed after the menu label (indexed, gray and RGB, with or without
     alpha) are offered for export. */
  gimp_install_procedure(VORN_SAVE_PROC, "Exports VORN images, one VORN layer per layer",
                         "Writes the image as a VORN image (*.vrn): one VORN layer per visible "
                         "layer, the top one in front, its transparent pixels (alpha below "
                         "half) given the transparent index. An image that is not indexed is "
                         "converted to at most 255 colours on a copy first.",
                         "vorn.spi maintainers", "vorn.spi maintainers", "2026", "VORN image",
                         "INDEXED*, GRAY*, RGB*", GIMP_PLUGIN, G_N_ELEMENTS(save_args), 0,
                         save_args, NULL);
  gimp_register_file_handler_mime(VORN_SAVE_PROC, "image/x-vorn");
  gimp_register_save_handler(VORN_SAVE_PROC, "vrn", "");
}

static void run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn_vals,
                GimpParam** return_vals) {
  /* GIMP reads the answer after run returns; the process ends with it. */
  static GimpParam values[4];
  /* If any procedure sets this, the call is reported as an execution error, even when an image
     came back. */
  GError* error = NULL;
  /* An unknown procedure name, or too few parameters, leaves this calling-error status in place. */
  GimpPDBStatusType status = GIMP_PDB_CALLING_ERROR;

  /* A file-size limit makes a write fail with EFBIG, reported as such,
     instead of ending the process with the temporary file left behind. */
  signal(SIGXFSZ, SIG_IGN);
  /* GEGL is set up on every call, before any of the three procedures runs. */
  gegl_init(NULL, NULL);
  *nreturn_vals = 1;
  *return_vals = values;

  /* At least two parameters are needed, because the filename is at index 1. */
  if (strcmp(name, VORN_LOAD_PROC) == 0 && nparams >= 2) {
    const gint32 image = vorn_gimp_load(param[1].data.d_string, &error);
    if (image != -1) {
      status = GIMP_PDB_SUCCESS;
      *nreturn_vals = 2;
      values[1].type = GIMP_PDB_IMAGE;
      values[1].data.d_image = image;
    }
  } else if (strcmp(name, VORN_LOAD_THUMB_PROC) == 0 && nparams >= 1) {
    gint width = 0;
    gint height = 0;
    /* The preferred thumbnail size in param[1] is not passed on; width and height come back as the
       full picture's. */
    const gint32 image = vorn_gimp_load_thumbnail(param[0].data.d_string, &width, &height, &error);
    if (image != -1) {
      status = GIMP_PDB_SUCCESS;
      *nreturn_vals = 4;
      values[1].type = GIMP_PDB_IMAGE;
      values[1].data.d_image = image;
      values[2].type = GIMP_PDB_INT32;
      values[2].data.d_int32 = width;
      values[3].type = GIMP_PDB_INT32;
      values[3].data.d_int32 = height;
    }
  } else if (strcmp(name, VORN_SAVE_PROC) == 0 && nparams >= 4) {
    /* At least four parameters are needed, because the filename is at index 3. */
    if (vorn_gimp_save(param[1].data.d_image, param[3].data.d_string, &error))
      status = GIMP_PDB_SUCCESS;
  }

  /* The error message replaces any image in values[1], and the count drops back to two. */
  if (error != NULL) {
    /* GIMP shows the text to the user (or prints it in batch mode). */
    status = GIMP_PDB_EXECUTION_ERROR;
    *nreturn_vals = 2;
    values[1].type = GIMP_PDB_STRING;
    values[1].data.d_string = error->message;
  }
  /* The status is always written last into values[0], whichever branch ran. */
  values[0].type = GIMP_PDB_STATUS;
  values[0].data.d_status = status;
}
